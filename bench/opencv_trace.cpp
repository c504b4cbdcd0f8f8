// opencv_trace INPUT OUTPUT: OpenCV's pipeline as a program of its own, so
// that the benchmark can time it as a whole process beside bmptrace.
#include <cstdio>

#include "opencv_pipeline.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: opencv_trace INPUT OUTPUT\n");
    return 2;
  }
  return OpenCvTrace(argv[1], argv[2]) ? 0 : 1;
}
