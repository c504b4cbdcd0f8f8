/* Traces a BMP file through the tracer interface and says why when it cannot:
 *   edges INPUT.bmp OUTPUT.bmp */
#include <stdio.h>
#include <bmptrace.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: edges INPUT.bmp OUTPUT.bmp\n");
    return 2;
  }
  bmptrace_tracer* tracer = bmptrace_create();
  if (tracer == NULL) return 1;
  const int status = bmptrace_trace_file(tracer, argv[1], argv[2]);
  if (status != BMPTRACE_OK) fprintf(stderr, "edges: %s: %s\n", argv[1], bmptrace_message(tracer));
  bmptrace_destroy(tracer);
  return status == BMPTRACE_OK ? 0 : 1;
}
