/*
 * Runs five OpenCV steps in turn, each closed by a call of lap, which stores the time since the
 * last mark and moves the mark. The calls must therefore keep the order of the steps.
 */
#include "opencv_pipeline.h"

#include <chrono>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool OpenCvTrace(const char* inputPath, const char* outputPath, double* stageMs, int threads) {
  // This setting is global to OpenCV, and is made before the clock starts.
  cv::setNumThreads(threads);
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark = Clock::now();
  int step = 0;
  auto lap = [&] {
    const Clock::time_point now = Clock::now();
    if (stageMs != nullptr) stageMs[step] = std::chrono::duration<double, std::milli>(now - mark).count();
    ++step;
    mark = now;
  };
  const cv::Mat colour = cv::imread(inputPath, cv::IMREAD_COLOR);
  if (colour.empty()) return false;
  lap();
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  lap();
  cv::Mat blurred;
  cv::GaussianBlur(grey, blurred, cv::Size(5, 5), 1.4);
  lap();
  cv::Mat edges;
  cv::Canny(blurred, edges, 65, 80);
  lap();
  const bool written = cv::imwrite(outputPath, edges);
  lap();
  return written;
}
