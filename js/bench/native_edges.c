/* The native library's bmptrace_trace_pixels on RGBA pixels read from a raw
 * file, on one thread: prints the milliseconds of each of REPS calls (after
 * one call to warm up). native_edges RGBA_FILE WIDTH HEIGHT REPS [EDGES_OUT] */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <bmptrace.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const int width = atoi(argv[2]), height = atoi(argv[3]), reps = atoi(argv[4]);
  const size_t size = (size_t)width * height * 4;
  unsigned char* pixels = malloc(size);
  unsigned char* edges = malloc((size_t)width * height);
  FILE* in = fopen(argv[1], "rb");
  if (pixels == NULL || edges == NULL || in == NULL || fread(pixels, 1, size, in) != size) return 1;
  fclose(in);
  bmptrace_tracer* tracer = bmptrace_create();
  if (tracer == NULL) return 1;
  for (int i = -1; i < reps; ++i) {
    const double start = now_ms();
    if (bmptrace_trace_pixels(tracer, pixels, width, height, (size_t)width * 4, BMPTRACE_RGBA32, edges, width) != 0) return 1;
    if (i >= 0) printf("%.3f\n", now_ms() - start);
  }
  if (argc > 5) {
    FILE* out = fopen(argv[5], "wb");
    if (out == NULL || fwrite(edges, 1, (size_t)width * height, out) != (size_t)width * height) return 1;
    fclose(out);
  }
  bmptrace_destroy(tracer);
  return 0;
}
