/*
 * Times the same grey, blur and Canny steps in two ways: once from file to file with a lap after
 * each step, and repeatedly on matrices kept in memory between runs. Load has to succeed before
 * Run, because Run takes its input from the colour matrix that Load fills.
 */
#include "opencv_pipeline.h"

#include <chrono>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using Clock = std::chrono::steady_clock;

void Compute(const cv::Mat& colour, cv::Mat& grey, cv::Mat& blurred, cv::Mat& edges) {
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, blurred, cv::Size(5, 5), 1.4);
  cv::Canny(blurred, edges, 65, 80);
}

}  // namespace

bool OpenCvTrace(const char* inputPath, const char* outputPath, double* stageMs, int threads) {
  cv::setNumThreads(threads);
  Clock::time_point mark = Clock::now();
  int step = 0;
  // Stores the time since `mark` in the next slot and restarts from the same `now`, so no gap
  // opens between steps. A full run makes five calls, so the caller's array needs five slots;
  // after a failed read none is written.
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

struct OpenCvCompute::Mats {
  cv::Mat colour, grey, blurred, edges;
};

OpenCvCompute::OpenCvCompute() : mats(new Mats) {}
// Defined here, where Mats is complete, because unique_ptr needs the full type to delete it.
OpenCvCompute::~OpenCvCompute() = default;

bool OpenCvCompute::Load(const char* inputPath) {
  mats->colour = cv::imread(inputPath, cv::IMREAD_COLOR);
  if (mats->colour.empty()) return false;
  Compute(mats->colour, mats->grey, mats->blurred, mats->edges);  // the outputs take their memory once
  return true;
}

double OpenCvCompute::Run(int threads) {
  cv::setNumThreads(threads);
  const Clock::time_point start = Clock::now();
  Compute(mats->colour, mats->grey, mats->blurred, mats->edges);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
