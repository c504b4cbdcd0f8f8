/* A C program that uses the installed-style interface: the public header and
 * the shared library, nothing else. It traces argv[1] into argv[2] and checks
 * that the output exists, and says "traced" when it does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bmptrace.h"

/* ASCII paths only: enough for a test. */
static BMPTraceChar* Widen(const char* path) {
  size_t n = strlen(path);
  BMPTraceChar* wide = malloc((n + 1) * sizeof *wide);
  for (size_t i = 0; i <= n; ++i) wide[i] = (BMPTraceChar)(unsigned char)path[i];
  return wide;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  BMPTraceChar* in = Widen(argv[1]);
  BMPTraceChar* out = Widen(argv[2]);
  int32_t result = BMPTrace(in, out);
  free(in);
  free(out);
  FILE* written = fopen(argv[2], "rb");
  if (result != 0 || written == NULL) return 1;
  fclose(written);
  puts("traced");
  return 0;
}
