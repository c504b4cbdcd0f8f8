// OpenCV's pipeline nearest to a trace, on `threads` threads: read a BMP file,
// convert to grey, 5 × 5 Gaussian blur, Canny with the thresholds 65 and 80,
// write a BMP file. Returns false when the input cannot be read or the output
// not written.
#pragma once

// When `stageMs` is given, it receives the milliseconds of the five steps:
// read, grey, blur, Canny, write.
bool OpenCvTrace(const char* inputPath, const char* outputPath, double* stageMs = nullptr, int threads = 1);
