// bmptrace_bench [--sizes 1,16,64] [--threads 1,2,4,8] [--depths 1,4,8,16,24,32] [--reps N]
//                [--reference-up-to MP] [--dir FOLDER] [--mosaic FILE]
// times traces of photographic mosaics: stage by stage on the literal
// reference stages and on the fast ones (on one thread and on the most
// threads asked for), each path's stages those of its fastest run; whole
// traces on every count of threads in process and as a whole process (the
// bmptrace tool, with its peak resident memory) beside OpenCV's nearest
// pipeline on as many threads, when OpenCV was found, and beside the floor
// program (floor.md); and, at 16 MP, the tool at every depth. Every figure
// is the fastest of several runs, as the machine may be busy with other
// work. The outputs of every path and count of threads are compared byte
// for byte.
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap_image.h"
#include "export/run_trace.h"
#include "mosaic.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"
#include "platform/workers.h"
#include "trace/edge_stages.h"
#include "trace/parallel.h"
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
// The fast form computes the luminance of each row as it reads it, and draws
// each row as it writes it: its read and write include them.
const char* const kStageNames[kStages] = {"read BMP (fast: with luminance)", "luminance", "smoothing",
                                          "gradients", "suppression", "hysteresis",
                                          "edges: gradients + suppression + hysteresis",
                                          "write BMP (with drawing)"};

struct Times {
  double stage[kStages];
  double total;
};

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One trace through the stages of one path, each stage timed, on the
// threads of `threads` (the fast form only).
bool TimedTrace(bool reference, const TraceState& threads, const char* input, const char* output, Times& times) {
  std::remove(output);  // a new output file each run, as for the programs
  Clock::time_point mark = Clock::now();
  auto lap = [&](Stage stage) {
    const Clock::time_point now = Clock::now();
    times.stage[stage] = Ms(mark, now);
    mark = now;
  };
  const Clock::time_point start = mark;
  TraceState state;
  state.threads = threads.threads;
  state.workers = threads.workers;
  if (reference) {
    BitmapImage image;
    if (!image.LoadFromFile(input).ok()) return false;
    state.width = static_cast<std::uint32_t>(image.Width());
    state.height = static_cast<std::uint32_t>(image.Height());
    state.sourceBitDepth = static_cast<std::int8_t>(image.BitDepth());
    if (!state.direction.Create(state.width, state.height) || !state.magnitude.Create(state.width, state.height) ||
        !state.intensity.Create(state.width, state.height)) {
      return false;
    }
    lap(kRead);
    FillIntensityReference(state, image);
    lap(kLuminance);
  } else {
    // The fast form's reader puts the luminance of each row into the plane
    // as it reads it: its luminance is part of the read.
    PictureSource source;
    source.path = input;
    if (!LoadIntensity(state, source, StageForm::kFast).ok()) return false;
    lap(kRead);
    lap(kLuminance);
  }
  const StageForm form = reference ? StageForm::kReference : StageForm::kFast;
  SmoothIntensity(state, form);
  lap(kSmooth);
  if (reference) {
    ComputeGradientsReference(state);
    lap(kGradients);
    SuppressNonMaximaReference(state);
    lap(kSuppress);
    ApplyHysteresisReference(state);
    lap(kHysteresis);
    times.stage[kEdges] = times.stage[kGradients] + times.stage[kSuppress] + times.stage[kHysteresis];
  } else {
    MarkEdges(state, form);
    lap(kEdges);
  }
  if (reference) {
    BitmapImage image;
    image.ChangeBitDepth(state.sourceBitDepth);
    if (!image.Resize(static_cast<std::int32_t>(state.width), static_cast<std::int32_t>(state.height))) return false;
    DrawIntensityReference(state, image);
    if (!image.SaveToFile(output).ok()) return false;
  } else {
    // The writer stores the plane's rows as grey pixels as it writes them.
    state.outputPath = output;
    if (!SaveEdgeImage(state, StageForm::kFast).ok()) return false;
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

// Runs a program to its end; its wall time. posix_spawn, not fork: a fork
// of the benchmark copies the benchmark's page tables (its mosaic, OpenCV's
// state), which would add to every program's time, the floor program's too.
// Peak memory is taken apart, through /usr/bin/time (PeakKiB).
bool RunProcess(const std::vector<std::string>& arguments, Process& result) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  result.ms = Ms(start, Clock::now());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fastest of several runs, stages and all: every stage of one run.
void KeepFastest(Times& best, const Times& run, bool first) {
  if (first || run.total < best.total) best = run;
}


// A set of worker threads for the in-process traces on several threads.
struct ThreadedState {
  explicit ThreadedState(std::uint32_t threads) : workers(threads > 1 ? platform::CreateWorkers() : nullptr) {
    state.threads = threads;
    state.workers = workers;
  }
  ~ThreadedState() { platform::DestroyWorkers(workers); }
  ThreadedState(const ThreadedState&) = delete;
  ThreadedState& operator=(const ThreadedState&) = delete;
  platform::Workers* workers;
  TraceState state;
};

// One whole trace in process (RunTrace) on `threads`, its milliseconds; < 0 on failure.
double InProcess(const TraceState& threads, const std::string& input, const std::string& output) {
  std::remove(output.c_str());  // a new output file each run, as for the programs
  const Clock::time_point start = Clock::now();
  TraceState state;
  state.threads = threads.threads;
  state.workers = threads.workers;
  state.outputPath = output.c_str();
  PictureSource source;
  source.path = input.c_str();
  if (!RunTrace(state, source, StageForm::kFast).ok()) return -1;
  return Ms(start, Clock::now());
}

// A program run with a new output file each time, as the floor program's
// note asks: the output is removed first.
bool FreshProcess(const std::vector<std::string>& arguments, const std::string& output, Process& result) {
  std::remove(output.c_str());
  return RunProcess(arguments, result);
}

// The peak resident memory of a program, in KiB, through /usr/bin/time: the
// benchmark's own child starts as a copy of the benchmark, whose memory it
// would count as its own, but the program that time starts begins small.
// The output is removed first, as for every run.
long PeakKiB(std::vector<std::string> arguments, const std::string& output, const std::string& folder) {
  std::remove(output.c_str());
  const std::string report = folder + "/peak.txt";
  arguments.insert(arguments.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  Process run;
  if (!RunProcess(arguments, run)) return -1;
  const long kib = std::atol(FileBytes(report).c_str());
  std::remove(report.c_str());
  return kib;
}

void KeepLeast(Process& best, const Process& run, bool first) {
  if (first || run.ms < best.ms) best = run;
}

void KeepLeast(double& best, double run, bool first) {
  if (first || run < best) best = run;
}

std::vector<int> NumberList(const char* text) {
  std::vector<int> numbers;
  for (const char* p = text; *p != '\0';) {
    numbers.push_back(std::atoi(p));
    while (*p != '\0' && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return numbers;
}

// The side of a square picture of at least `mp` × 2^20 pixels, a power of two.
std::int32_t SideOf(int mp) {
  std::int32_t side = 1;
  while (static_cast<std::int64_t>(side) * side < static_cast<std::int64_t>(mp) * 1024 * 1024) side *= 2;
  return side;
}

struct Options {
  std::vector<int> megapixels = {1, 16, 64};
  std::vector<int> threads = {1, 2, 4, 8};
  std::vector<int> depths = {1, 4, 8, 16, 24, 32};
  int reps = 5;
  int referenceUpTo = 64;  // megapixels; above this the reference path is not timed
  std::string where = "/tmp";
};

// The stage table of one size: the fastest of the runs of each path, stage
// by stage as that one run went, reference, fast on one thread and fast on
// the most threads asked for.
bool StageTable(const Options& options, const std::string& input, const std::string& folder, double pixels,
                int mp) {
  const int most = *std::max_element(options.threads.begin(), options.threads.end());
  const bool withReference = mp <= options.referenceUpTo;
  const std::string fastOut = folder + "/fast.bmp";
  const std::string threadedOut = folder + "/fast-threads.bmp";
  const std::string referenceOut = folder + "/reference.bmp";
  ThreadedState one(1);
  ThreadedState many(static_cast<std::uint32_t>(most));
  Times fast{};
  Times threaded{};
  Times reference{};
  for (int r = 0; r < options.reps; ++r) {
    Times run{};
    if (!TimedTrace(false, one.state, input.c_str(), fastOut.c_str(), run)) return false;
    KeepFastest(fast, run, r == 0);
    if (!TimedTrace(false, many.state, input.c_str(), threadedOut.c_str(), run)) return false;
    KeepFastest(threaded, run, r == 0);
  }
  const int referenceReps = mp >= 16 ? 1 : options.reps;
  for (int r = 0; withReference && r < referenceReps; ++r) {
    Times run{};
    if (!TimedTrace(true, one.state, input.c_str(), referenceOut.c_str(), run)) return false;
    KeepFastest(reference, run, r == 0);
  }
  std::printf("Stages of the fastest run of each path (of %d; the reference path: of %d).\n\n", options.reps,
              withReference ? referenceReps : 0);
  std::printf("| stage | reference ms | fast ms, 1 thread | MP/s | ns/px | speed-up | fast ms, %d threads | MP/s |"
              " scaling |\n",
              most);
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (int s = 0; s <= kStages; ++s) {
    const bool total = s == kStages;
    const char* name = total ? "**whole trace**" : kStageNames[s];
    const double ref = total ? reference.total : reference.stage[s];
    const double fst = total ? fast.total : fast.stage[s];
    const double thr = total ? threaded.total : threaded.stage[s];
    if (withReference) {
      std::printf("| %s | %.1f |", name, ref);
    } else {
      std::printf("| %s | — |", name);
    }
    if (s == kGradients || s == kSuppress || s == kHysteresis || s == kLuminance) {
      std::printf(" — | | | | — | | |\n");  // one sweep, or part of the read, in the fast form
      continue;
    }
    std::printf(" %.1f | %.1f | %.2f |", fst, pixels / 1e3 / fst, fst * 1e6 / pixels);
    if (withReference) {
      std::printf(" %.1f× |", ref / fst);
    } else {
      std::printf(" |");
    }
    std::printf(" %.1f | %.1f | %.1f× |\n", thr, pixels / 1e3 / thr, fst / thr);
  }
  bool identical = FileBytes(fastOut) == FileBytes(threadedOut);
  if (withReference) identical = identical && FileBytes(fastOut) == FileBytes(referenceOut);
  std::printf("\nOutputs of the %sfast path on 1 and on %d threads: %s\n\n", withReference ? "reference path, the " : "",
              most, identical ? "identical, byte for byte" : "DIFFERENT");
  for (const std::string& path : {fastOut, threadedOut, referenceOut}) std::remove(path.c_str());
  return identical;
}

// The thread table of one size: bmptrace in process and as a whole process,
// OpenCV in process and as a whole process on the same counts of threads,
// and the floor program, their runs taken in turn so that a busy moment of
// the machine falls on all of them alike.
bool ThreadTable(const Options& options, const std::string& input, const std::string& folder, double pixels) {
  const std::size_t counts = options.threads.size();
  std::vector<double> inProcess(counts), opencvIn(counts);
  std::vector<Process> tool(counts), opencvWhole(counts);
  Process floorRun;
  const std::string inOut = folder + "/in-process.bmp";
  const std::string toolOut = folder + "/tool.bmp";
  const std::string floorOut = folder + "/floor.bmp";
  const std::string opencvOut = folder + "/opencv.bmp";
  std::vector<std::unique_ptr<ThreadedState>> states;
  for (const int t : options.threads) states.push_back(std::make_unique<ThreadedState>(static_cast<std::uint32_t>(t)));
  const std::string reference = folder + "/one-thread.bmp";
  bool identical = true;
  for (int r = 0; r < options.reps; ++r) {
    const bool first = r == 0;
    Process run;
    if (!FreshProcess({BMPTRACE_FLOOR_PATH, input, floorOut}, floorOut, run)) return false;
    KeepLeast(floorRun, run, first);
    for (std::size_t i = 0; i < counts; ++i) {
      const std::string t = std::to_string(options.threads[i]);
      const double ms = InProcess(states[i]->state, input, inOut);
      if (ms < 0) return false;
      KeepLeast(inProcess[i], ms, first);
      if (!FreshProcess({BMPTRACE_TOOL_PATH, "-T", t, input, toolOut}, toolOut, run)) return false;
      KeepLeast(tool[i], run, first);
      if (first && i == 0) std::rename(toolOut.c_str(), reference.c_str());
      identical = identical && FileBytes(inOut) == FileBytes(reference);
      if (!(first && i == 0)) identical = identical && FileBytes(toolOut) == FileBytes(reference);
#ifdef BMPTRACE_BENCH_OPENCV
      std::remove(opencvOut.c_str());
      const Clock::time_point start = Clock::now();
      if (!OpenCvTrace(input.c_str(), opencvOut.c_str(), nullptr, options.threads[i])) return false;
      KeepLeast(opencvIn[i], Ms(start, Clock::now()), first);
      if (!FreshProcess({OPENCV_TRACE_PATH, input, opencvOut, t}, opencvOut, run)) return false;
      KeepLeast(opencvWhole[i], run, first);
#endif
    }
  }
  floorRun.peakKiB = PeakKiB({BMPTRACE_FLOOR_PATH, input, floorOut}, floorOut, folder);
  for (std::size_t i = 0; i < counts; ++i) {
    const std::string t = std::to_string(options.threads[i]);
    tool[i].peakKiB = PeakKiB({BMPTRACE_TOOL_PATH, "-T", t, input, toolOut}, toolOut, folder);
#ifdef BMPTRACE_BENCH_OPENCV
    opencvWhole[i].peakKiB = PeakKiB({OPENCV_TRACE_PATH, input, opencvOut, t}, opencvOut, folder);
#endif
  }
  std::printf("Whole traces on 1 to %d threads, the fastest of %d runs each, taken in turn; the floor program "
              "(floor.md): %.1f ms, %.1f MiB. \"× floor\" is the tool's time over the floor program's, "
              "\"× OpenCV\" bmptrace's time in process over OpenCV's in process on as many threads.\n\n",
              options.threads.back(), options.reps, floorRun.ms, floorRun.peakKiB / 1024.0);
  std::printf("| threads | in process ms | ns/px | × OpenCV | tool ms | × floor | tool peak memory |"
              " OpenCV in process ms | OpenCV whole process ms | OpenCV peak memory |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < counts; ++i) {
    std::printf("| %d | %.1f | %.2f |", options.threads[i], inProcess[i], inProcess[i] * 1e6 / pixels);
#ifdef BMPTRACE_BENCH_OPENCV
    std::printf(" %.2f |", inProcess[i] / opencvIn[i]);
#else
    std::printf(" — |");
#endif
    std::printf(" %.1f | %.2f | %.1f MiB, %.2f B/px |", tool[i].ms, tool[i].ms / floorRun.ms, tool[i].peakKiB / 1024.0,
                tool[i].peakKiB * 1024.0 / pixels);
#ifdef BMPTRACE_BENCH_OPENCV
    std::printf(" %.1f | %.1f | %.1f MiB |\n", opencvIn[i], opencvWhole[i].ms, opencvWhole[i].peakKiB / 1024.0);
#else
    std::printf(" — | — | — |\n");
#endif
  }
  std::printf("\nOutputs of bmptrace on every count of threads, in process and as the tool: %s\n\n",
              identical ? "identical, byte for byte" : "DIFFERENT");
  for (const std::string& path : {inOut, toolOut, floorOut, opencvOut, reference}) std::remove(path.c_str());
  return identical;
}

// The depth table: the mosaic stored at every depth (through the writer's
// nearest palette colours at the indexed depths, 5-6-5 at 16 bits), traced
// by the tool on one thread and on the most threads asked for, against the
// 24-bit time.
bool DepthTable(const Options& options, const BitmapImage& mosaic, const std::string& folder, double pixels) {
  const int most = *std::max_element(options.threads.begin(), options.threads.end());
  const std::size_t count = options.depths.size();
  std::vector<Process> one(count), many(count);
  std::vector<std::string> inputs;
  BitmapImage copy;
  if (!copy.Resize(mosaic.Width(), mosaic.Height())) return false;
  for (std::int32_t y = 0; y < mosaic.Height(); ++y) {
    std::memcpy(copy.Row(y), mosaic.Row(y), sizeof(ColorQuad) * static_cast<std::size_t>(mosaic.Width()));
  }
  for (const int depth : options.depths) {
    inputs.push_back(folder + "/depth" + std::to_string(depth) + ".bmp");
    copy.ChangeBitDepth(depth);
    if (!copy.SaveToFile(inputs.back().c_str()).ok()) return false;
  }
  const std::string output = folder + "/depth-out.bmp";
  const std::string threads = std::to_string(most);
  for (int r = 0; r < options.reps; ++r) {
    for (std::size_t i = 0; i < count; ++i) {
      Process run;
      if (!FreshProcess({BMPTRACE_TOOL_PATH, inputs[i], output}, output, run)) return false;
      KeepLeast(one[i], run, r == 0);
      if (!FreshProcess({BMPTRACE_TOOL_PATH, "-T", threads, inputs[i], output}, output, run)) return false;
      KeepLeast(many[i], run, r == 0);
    }
  }
  for (std::size_t i = 0; i < count; ++i) one[i].peakKiB = PeakKiB({BMPTRACE_TOOL_PATH, inputs[i], output}, output, folder);
  std::size_t base = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (options.depths[i] == 24) base = i;
  }
  std::printf("The tool at every depth, the fastest of %d runs, against 24 bits.\n\n", options.reps);
  std::printf("| depth | 1 thread ms | × 24 bits | %d threads ms | × 24 bits | peak memory |\n", most);
  std::printf("|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < count; ++i) {
    std::printf("| %d | %.1f |", options.depths[i], one[i].ms);
    if (base < count) {
      std::printf(" %.2f |", one[i].ms / one[base].ms);
    } else {
      std::printf(" |");
    }
    std::printf(" %.1f |", many[i].ms);
    if (base < count) {
      std::printf(" %.2f |", many[i].ms / many[base].ms);
    } else {
      std::printf(" |");
    }
    std::printf(" %.1f MiB, %.2f B/px |\n", one[i].peakKiB / 1024.0, one[i].peakKiB * 1024.0 / pixels);
  }
  std::printf("\n");
  for (const std::string& path : inputs) std::remove(path.c_str());
  std::remove(output.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string mosaicOnly;  // --mosaic FILE: write the first size's picture there, time nothing
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) options.reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) options.where = argv[i + 1];
    if (std::strcmp(argv[i], "--mosaic") == 0) mosaicOnly = argv[i + 1];
    if (std::strcmp(argv[i], "--sizes") == 0) options.megapixels = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) options.threads = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--depths") == 0) options.depths = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--reference-up-to") == 0) options.referenceUpTo = std::atoi(argv[i + 1]);
  }
  if (options.megapixels.empty() || options.threads.empty() || options.reps < 1) return 2;
  if (!mosaicOnly.empty()) {
    const std::int32_t side = SideOf(options.megapixels[0]);
    BitmapImage mosaic;
    return BuildMosaic(side, side, mosaic) && mosaic.SaveToFile(mosaicOnly.c_str()).ok() ? 0 : 1;
  }
  std::string folderName = options.where + "/bmptrace-bench-XXXXXX";
  std::vector<char> folderBuffer(folderName.begin(), folderName.end());
  folderBuffer.push_back('\0');
  if (mkdtemp(folderBuffer.data()) == nullptr) return 1;
  const std::string folder = folderBuffer.data();
  const std::string input = folder + "/mosaic.bmp";

  std::printf("# bmptrace_bench: fast stages in the %s form\n\n", platform::CpuFormName(platform::ActiveCpuForm()));
  for (const int mp : options.megapixels) {
    const std::int32_t side = SideOf(mp);
    BitmapImage mosaic;
    if (!BuildMosaic(side, side, mosaic) || !mosaic.SaveToFile(input.c_str()).ok()) {
      std::fprintf(stderr, "bmptrace_bench: cannot build the %d × %d mosaic\n", side, side);
      return 1;
    }
    const double pixels = static_cast<double>(side) * side;
    std::printf("## %d × %d (%.1f MP), 24 bits\n\n", side, side, pixels / 1e6);
    std::fflush(stdout);
    if (!StageTable(options, input, folder, pixels, mp)) return 1;
    std::fflush(stdout);
    if (!ThreadTable(options, input, folder, pixels)) return 1;
    std::fflush(stdout);
    if (mp == 16 && !options.depths.empty() && !DepthTable(options, mosaic, folder, pixels)) return 1;
    std::fflush(stdout);
  }
  std::remove(input.c_str());
  rmdir(folder.c_str());
  return 0;
}
