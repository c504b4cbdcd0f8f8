// OpenCV's pipeline nearest to a trace, as the benchmark's yardstick:
// convert to grey, 5 × 5 Gaussian blur, Canny with the thresholds 65 and 80.
#pragma once

#include <memory>

// The whole pipeline on `threads` threads with its file reading and writing:
// read a BMP file, the three steps, write a BMP file. Returns false when the
// input cannot be read or the output not written. When `stageMs` is given,
// it receives the milliseconds of the five steps: read, grey, blur, Canny,
// write.
bool OpenCvTrace(const char* inputPath, const char* outputPath, double* stageMs = nullptr, int threads = 1);

// The compute alone, on a picture already in memory: the three steps on
// matrices that stay from one run to the next, outputs included.
class OpenCvCompute {
 public:
  OpenCvCompute();
  ~OpenCvCompute();
  OpenCvCompute(const OpenCvCompute&) = delete;
  OpenCvCompute& operator=(const OpenCvCompute&) = delete;
  // Reads the picture once; false when it cannot be read.
  bool Load(const char* inputPath);
  // One run of the three steps on `threads` threads (set before the clock
  // starts), its milliseconds.
  double Run(int threads);

 private:
  struct Mats;
  std::unique_ptr<Mats> mats;
};
