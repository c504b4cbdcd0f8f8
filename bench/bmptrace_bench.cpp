// bmptrace_bench [--sizes 1,16,64] [--reps N] [--dir FOLDER] [--mosaic FILE]: times a trace of photographic
// mosaics stage by stage, on the literal reference stages and on the fast
// ones, the whole trace in process and as a whole process (the bmptrace
// tool, with its peak resident memory), and OpenCV's nearest pipeline
// beside them when OpenCV was found. Every figure is the minimum of several
// runs, as the machine may be busy with other work. The outputs of the two
// paths are compared byte for byte.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "export/run_trace.h"
#include "mosaic.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "trace/edge_stages.h"
#include "trace/picture_transfer.h"
#include "trace/trace_state.h"

#ifdef BMPTRACE_BENCH_OPENCV
#include "opencv_pipeline.h"
#endif

namespace {

using namespace bmptrace;
using Clock = std::chrono::steady_clock;

// The fast form runs gradients, suppression and hysteresis as one sweep
// (kEdges); the reference form runs them in turn, and its kEdges is their sum.
enum Stage { kRead, kLuminance, kSmooth, kGradients, kSuppress, kHysteresis, kEdges, kWrite, kStages };
const char* const kStageNames[kStages] = {"read BMP",   "luminance",  "smoothing",
                                          "gradients",  "suppression", "hysteresis",
                                          "edges: gradients + suppression + hysteresis", "write BMP"};

struct Times {
  double stage[kStages];
  double total;
};

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One trace through the stages of one path, each stage timed.
bool TimedTrace(bool reference, const char* input, const char* output, Times& times) {
  Clock::time_point mark = Clock::now();
  auto lap = [&](Stage stage) {
    const Clock::time_point now = Clock::now();
    times.stage[stage] = Ms(mark, now);
    mark = now;
  };
  const Clock::time_point start = mark;
  TraceState state;
  {
    BitmapImage image;
    if (!image.LoadFromFile(input).ok()) return false;
    state.width = static_cast<std::uint32_t>(image.Width());
    state.height = static_cast<std::uint32_t>(image.Height());
    state.sourceBitDepth = static_cast<std::int8_t>(image.BitDepth());
    // The fast form's sweep needs only a few rows of magnitudes and directions.
    const std::uint32_t magnitudeRows = reference ? state.height : std::min(kMagnitudeRows, state.height);
    const std::uint32_t directionRows = reference ? state.height : std::min(kDirectionRows, state.height);
    if (!state.direction.Create(state.width, directionRows) || !state.magnitude.Create(state.width, magnitudeRows)) {
      return false;
    }
    if (reference && !state.intensity.Create(state.width, state.height)) return false;
    lap(kRead);
    // The fast form turns the picture's grid into the plane in place.
    if (reference) {
      FillIntensityReference(state, image);
    } else if (!FillIntensityInPlace(state, image)) {
      return false;
    }
    lap(kLuminance);
  }
  const StageForm form = reference ? StageForm::kReference : StageForm::kFast;
  SmoothIntensity(state, form);
  lap(kSmooth);
  if (reference) {
    ComputeGradients(state, form);
    lap(kGradients);
    SuppressNonMaxima(state, form);
    lap(kSuppress);
    ApplyHysteresis(state, form);
    lap(kHysteresis);
    times.stage[kEdges] = times.stage[kGradients] + times.stage[kSuppress] + times.stage[kHysteresis];
  } else {
    MarkEdges(state, form);
    lap(kEdges);
  }
  {
    BitmapImage image;
    image.ChangeBitDepth(state.sourceBitDepth);
    if (reference) {
      if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) {
        return false;
      }
      DrawIntensityReference(state, image);
    } else {
      DrawIntensityInPlace(state, image);
    }
    if (!image.SaveToFile(output).ok()) return false;
  }
  ReleasePlanes(state);
  lap(kWrite);
  times.total = Ms(start, mark);
  return true;
}

struct Process {
  double ms = 0;
  long peakKiB = 0;
};

// Runs a program to its end; its wall time and peak resident memory.
bool RunProcess(const std::vector<std::string>& arguments, Process& result) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  // fork, not posix_spawn: a child that shares the benchmark's memory until
  // it starts the program would report the benchmark's peak as its own.
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  result.ms = Ms(start, Clock::now());
  result.peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fastest of `reps` runs of a program.
bool FastestProcess(const std::vector<std::string>& arguments, int reps, Process& best) {
  for (int r = 0; r < reps; ++r) {
    Process run;
    if (!RunProcess(arguments, run)) return false;
    if (r == 0 || run.ms < best.ms) best = run;
  }
  return true;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MinInto(Times& best, const Times& run, bool first) {
  for (int s = 0; s < kStages; ++s) best.stage[s] = first || run.stage[s] < best.stage[s] ? run.stage[s] : best.stage[s];
  best.total = first || run.total < best.total ? run.total : best.total;
}

void PrintRow(const char* name, double ms, double pixels) {
  std::printf("| %s | %.1f | %.1f | %.2f |", name, ms, pixels / 1e3 / ms, ms * 1e6 / pixels);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> megapixels = {1, 16, 64};
  int reps = 5;
  std::string where = "/tmp";
  std::string mosaicOnly;  // --mosaic FILE: write the first size's picture there, time nothing
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) where = argv[i + 1];
    if (std::strcmp(argv[i], "--mosaic") == 0) mosaicOnly = argv[i + 1];
    if (std::strcmp(argv[i], "--sizes") == 0) {
      megapixels.clear();
      for (const char* p = argv[i + 1]; *p != '\0';) {
        megapixels.push_back(std::atoi(p));
        while (*p != '\0' && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    }
  }
  if (!mosaicOnly.empty()) {
    std::int32_t side = 1;
    while (static_cast<std::int64_t>(side) * side < static_cast<std::int64_t>(megapixels[0]) * 1024 * 1024) side *= 2;
    BitmapImage mosaic;
    return BuildMosaic(side, side, mosaic) && mosaic.SaveToFile(mosaicOnly.c_str()).ok() ? 0 : 1;
  }
  std::string folderName = where + "/bmptrace-bench-XXXXXX";
  std::vector<char> folderBuffer(folderName.begin(), folderName.end());
  folderBuffer.push_back('\0');
  char* folder = folderBuffer.data();
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string input = std::string(folder) + "/mosaic.bmp";
  const std::string fastOut = std::string(folder) + "/fast.bmp";
  const std::string referenceOut = std::string(folder) + "/reference.bmp";
  const std::string toolOut = std::string(folder) + "/tool.bmp";
  const std::string opencvOut = std::string(folder) + "/opencv.bmp";

  std::printf("# bmptrace_bench: minimum of %d runs (the reference path: of fewer at 16 and 64 MP); fast stages in "
              "the %s form\n\n",
              reps, platform::CpuFormName(platform::ActiveCpuForm()));
  for (const int mp : megapixels) {
    std::int32_t side = 1;
    while (static_cast<std::int64_t>(side) * side < static_cast<std::int64_t>(mp) * 1024 * 1024) side *= 2;
    {
      BitmapImage mosaic;
      if (!BuildMosaic(side, side, mosaic) || !mosaic.SaveToFile(input.c_str()).ok()) {
        std::fprintf(stderr, "bmptrace_bench: cannot build the %d × %d mosaic\n", side, side);
        return 1;
      }
    }
    const double pixels = static_cast<double>(side) * side;
    const int referenceReps = mp >= 16 ? 1 : reps;
    Times fast{};
    Times reference{};
    for (int r = 0; r < reps; ++r) {
      Times run{};
      if (!TimedTrace(false, input.c_str(), fastOut.c_str(), run)) return 1;
      MinInto(fast, run, r == 0);
    }
    for (int r = 0; r < referenceReps; ++r) {
      Times run{};
      if (!TimedTrace(true, input.c_str(), referenceOut.c_str(), run)) return 1;
      MinInto(reference, run, r == 0);
    }
    double inProcess = 0;
    for (int r = 0; r < reps; ++r) {
      const Clock::time_point start = Clock::now();
      TraceState state;
      state.outputPath = fastOut.c_str();
      PictureSource source;
      source.path = input.c_str();
      if (!RunTrace(state, source, StageForm::kFast).ok()) return 1;
      const double ms = Ms(start, Clock::now());
      inProcess = r == 0 || ms < inProcess ? ms : inProcess;
    }
    Process tool;
    if (!FastestProcess({BMPTRACE_TOOL_PATH, input, toolOut}, reps, tool)) return 1;
    const bool identical = FileBytes(fastOut) == FileBytes(referenceOut) && FileBytes(toolOut) == FileBytes(fastOut);

    std::printf("## %d × %d (%.1f MP), 24 bits\n\n", side, side, pixels / 1e6);
    std::printf("| stage | reference ms | MP/s | ns/px | fast ms | MP/s | ns/px | speed-up |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int s = 0; s <= kStages; ++s) {
      const char* name = s == kStages ? "**whole trace**" : kStageNames[s];
      const double ref = s == kStages ? reference.total : reference.stage[s];
      const double fst = s == kStages ? fast.total : fast.stage[s];
      PrintRow(name, ref, pixels);
      if (s == kGradients || s == kSuppress || s == kHysteresis) {
        std::printf(" — | | | |\n");  // one sweep in the fast form: see the edges row
        continue;
      }
      std::printf(" %.1f | %.1f | %.2f | %.1f× |\n", fst, pixels / 1e3 / fst, fst * 1e6 / pixels, ref / fst);
    }
    std::printf("\n| whole trace | ms | MP/s | ns/px | peak resident memory |\n|---|---|---|---|---|\n");
    PrintRow("fast, in process (RunTrace)", inProcess, pixels);
    std::printf(" |\n");
    PrintRow("fast, whole process (bmptrace tool)", tool.ms, pixels);
    std::printf(" %.1f MiB, %.2f B/px |\n", tool.peakKiB / 1024.0, tool.peakKiB * 1024.0 / pixels);
#ifdef BMPTRACE_BENCH_OPENCV
    double opencvStages[5] = {};
    double opencvTotal = 0;
    for (int r = 0; r < reps; ++r) {
      double stages[5];
      const Clock::time_point start = Clock::now();
      if (!OpenCvTrace(input.c_str(), opencvOut.c_str(), stages)) return 1;
      const double ms = Ms(start, Clock::now());
      for (int s = 0; s < 5; ++s) opencvStages[s] = r == 0 || stages[s] < opencvStages[s] ? stages[s] : opencvStages[s];
      opencvTotal = r == 0 || ms < opencvTotal ? ms : opencvTotal;
    }
    Process opencvProcess;
    if (!FastestProcess({OPENCV_TRACE_PATH, input, opencvOut}, reps, opencvProcess)) return 1;
    const char* const opencvNames[5] = {"OpenCV imread", "OpenCV cvtColor", "OpenCV GaussianBlur 5 × 5",
                                        "OpenCV Canny", "OpenCV imwrite"};
    for (int s = 0; s < 5; ++s) {
      PrintRow(opencvNames[s], opencvStages[s], pixels);
      std::printf(" |\n");
    }
    PrintRow("OpenCV, in process (one thread)", opencvTotal, pixels);
    std::printf(" |\n");
    PrintRow("OpenCV, whole process (one thread)", opencvProcess.ms, pixels);
    std::printf(" %.1f MiB, %.2f B/px |\n", opencvProcess.peakKiB / 1024.0, opencvProcess.peakKiB * 1024.0 / pixels);
#endif
    std::printf("\nOutputs of the reference path, the fast path and the tool: %s\n\n",
                identical ? "identical, byte for byte" : "DIFFERENT");
    std::fflush(stdout);
    if (!identical) return 1;
  }
  for (const std::string& path : {input, fastOut, referenceOut, toolOut, opencvOut}) std::remove(path.c_str());
  rmdir(folder);
  return 0;
}
