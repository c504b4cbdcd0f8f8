// opencv_trace INPUT OUTPUT [THREADS]: OpenCV's pipeline as a program of its
// own, so that the benchmark can time it as a whole process beside bmptrace.
#include <cstdio>
#include <cstdlib>

#include "opencv_pipeline.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: opencv_trace INPUT OUTPUT [THREADS]\n");
    return 2;
  }
  return OpenCvTrace(argv[1], argv[2], nullptr, argc == 4 ? std::atoi(argv[3]) : 1) ? 0 : 1;
}
