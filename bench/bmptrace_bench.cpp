// bmptrace_bench [--pictures photograph,mosaic] [--side 4096] [--threads 1,2,4,8] [--reps N]
//                [--depths 1,4,8,16,24,32] [--sizes 1,4,16,64] [--stages 0|1] [--reference 0|1]
//                [--dir FOLDER] [--picture KIND FILE]
// times traces of a photograph (bench/data's astronaut scaled up) and of a
// mosaic of photographs at their own resolution, side × side pixels, 24
// bits: in memory, bmptrace_trace_memory_into against OpenCV's compute alone
// on as many threads; file to file, the tool as a whole process against the
// floor program (floor.md) and against OpenCV's pipeline with its reading
// and writing; the tool at every depth; optionally stage by stage (the fast
// stages, and the literal reference stages with --reference 1); and the cost
// a pixel in memory across sizes. Every figure is the median of its rounds,
// with the least and the most beside it; the programs compared take turns
// within each round, so that a busy moment of the shared machine falls on
// all of them alike. The outputs of every path and count of threads are
// compared byte for byte.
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
#include "bmptrace.h"
#include "mosaic.h"
#include "photograph.h"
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
    if (!LoadIntensity(state, source, Admission{}, StageForm::kFast).ok()) return false;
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
    platform::FileSinkState file;
    file.path = output;
    const platform::ByteSink sink = platform::FileSink(file);
    EdgeOutput edges;
    edges.sink = &sink;
    if (!SaveEdgeImage(state, edges, StageForm::kFast).ok()) return false;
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

// The median of several runs, stage by stage and of the whole.
Times MedianTimes(const std::vector<Times>& runs) {
  Times median{};
  auto of = [&](auto field) {
    std::vector<double> values;
    for (const Times& run : runs) values.push_back(field(run));
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values.size() % 2 == 1 ? values[values.size() / 2]
                                                          : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  };
  for (int s = 0; s < kStages; ++s) median.stage[s] = of([s](const Times& run) { return run.stage[s]; });
  median.total = of([](const Times& run) { return run.total; });
  return median;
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
  std::vector<std::string> pictures = {"photograph", "mosaic"};
  std::int32_t side = 4096;
  std::vector<int> threads = {1, 2, 4, 8};
  std::vector<int> depths = {1, 4, 8, 16, 24, 32};
  std::vector<int> sizes = {1, 4, 16, 64};  // megapixels, for the cost a pixel
  int reps = 7;
  bool stages = false;
  bool reference = false;
  std::string where = "/tmp";
};

// Writes the picture `kind` ("photograph" or "mosaic") of side × side
// pixels, 24 bits, to `path`.
bool MakePicture(const std::string& kind, std::int32_t side, const std::string& path) {
  BitmapImage picture;
  const bool built = kind == "photograph" ? BuildPhotograph(side, side, picture) : BuildMosaic(side, side, picture);
  if (!built || !picture.SaveToFile(path.c_str()).ok()) {
    std::fprintf(stderr, "bmptrace_bench: cannot build the %d × %d %s\n", side, side, kind.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> NameList(const char* text) {
  std::vector<std::string> names;
  std::string name;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!name.empty()) names.push_back(name);
      name.clear();
      if (*p == '\0') break;
    } else {
      name += *p;
    }
  }
  return names;
}

// The stage table of one picture: the median of each stage over the runs of
// each path, the reference (with --reference 1), the fast form on one thread
// and on the most threads asked for.
bool StageTable(const Options& options, const std::string& input, const std::string& folder, double pixels) {
  const int most = *std::max_element(options.threads.begin(), options.threads.end());
  const bool withReference = options.reference;
  const std::string fastOut = folder + "/fast.bmp";
  const std::string threadedOut = folder + "/fast-threads.bmp";
  const std::string referenceOut = folder + "/reference.bmp";
  ThreadedState one(1);
  ThreadedState many(static_cast<std::uint32_t>(most));
  std::vector<Times> fastRuns, threadedRuns, referenceRuns;
  for (int r = 0; r < options.reps; ++r) {
    Times run{};
    if (!TimedTrace(false, one.state, input.c_str(), fastOut.c_str(), run)) return false;
    fastRuns.push_back(run);
    if (!TimedTrace(false, many.state, input.c_str(), threadedOut.c_str(), run)) return false;
    threadedRuns.push_back(run);
  }
  const int referenceReps = 1;  // seconds a run
  for (int r = 0; withReference && r < referenceReps; ++r) {
    Times run{};
    if (!TimedTrace(true, one.state, input.c_str(), referenceOut.c_str(), run)) return false;
    referenceRuns.push_back(run);
  }
  const Times fast = MedianTimes(fastRuns);
  const Times threaded = MedianTimes(threadedRuns);
  const Times reference = MedianTimes(referenceRuns);
  std::printf("Stages, the median of each stage over the runs of each path (%d runs; the reference path: %d).\n\n",
              options.reps, withReference ? referenceReps : 0);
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

// Several rounds of one figure: its median, least and most.
struct Spread {
  std::vector<double> values;
  void Add(double value) { values.push_back(value); }
  double At(double fraction) const {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return 0;
    const double place = fraction * static_cast<double>(sorted.size() - 1);
    const std::size_t low = static_cast<std::size_t>(place);
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (place - static_cast<double>(low));
  }
  double Median() const { return At(0.5); }
  double Least() const { return At(0); }
  double Most() const { return At(1); }
  // "median (least–most)"
  std::string Text(const char* format = "%.1f") const {
    char median[32], least[32], most[32], text[128];
    std::snprintf(median, sizeof median, format, Median());
    std::snprintf(least, sizeof least, format, Least());
    std::snprintf(most, sizeof most, format, Most());
    std::snprintf(text, sizeof text, "%s (%s–%s)", median, least, most);
    return text;
  }
};

// The round-by-round ratios of two spreads taken side by side.
Spread Ratios(const Spread& ours, const Spread& theirs) {
  Spread ratios;
  for (std::size_t r = 0; r < ours.values.size() && r < theirs.values.size(); ++r) {
    ratios.Add(ours.values[r] / theirs.values[r]);
  }
  return ratios;
}

// A tracer of the public interface on `threads` threads.
struct Tracer {
  explicit Tracer(std::uint32_t threads) : tracer(bmptrace_create()) {
    if (tracer != nullptr) bmptrace_set_threads(tracer, threads);
  }
  ~Tracer() { bmptrace_destroy(tracer); }
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  bmptrace_tracer* tracer;
};

// The in-memory table of one picture: bmptrace_trace_memory_into against
// OpenCV's compute alone on a picture already in memory, on as many threads,
// in rounds that take every count of threads in turn.
bool MemoryTable(const Options& options, const std::string& input, double pixels, std::string& drawing) {
  const std::string bmp = FileBytes(input);
  std::size_t outputSize = 0;
  if (bmptrace_output_size(bmp.data(), bmp.size(), &outputSize) != BMPTRACE_OK) return false;
  const std::size_t counts = options.threads.size();
  std::vector<std::unique_ptr<Tracer>> tracers;
  std::vector<std::string> outputs(counts, std::string(outputSize, '\0'));
  for (const int t : options.threads) {
    tracers.push_back(std::make_unique<Tracer>(static_cast<std::uint32_t>(t)));
    if (tracers.back()->tracer == nullptr) return false;
  }
  std::vector<Spread> ours(counts), theirs(counts);
#ifdef BMPTRACE_BENCH_OPENCV
  OpenCvCompute opencv;
  if (!opencv.Load(input.c_str())) return false;
#endif
  for (int r = 0; r < options.reps; ++r) {
    for (std::size_t i = 0; i < counts; ++i) {
      std::size_t written = 0;
      const Clock::time_point start = Clock::now();
      const int status = bmptrace_trace_memory_into(tracers[i]->tracer, bmp.data(), bmp.size(), &outputs[i][0],
                                                    outputs[i].size(), &written);
      ours[i].Add(Ms(start, Clock::now()));
      if (status != BMPTRACE_OK || written != outputSize) return false;
#ifdef BMPTRACE_BENCH_OPENCV
      theirs[i].Add(opencv.Run(options.threads[i]));
#endif
    }
  }
  bool identical = true;
  for (const std::string& output : outputs) identical = identical && output == outputs[0];
  drawing = outputs[0];
  std::printf("In memory: `bmptrace_trace_memory_into` against OpenCV's compute alone (`cvtColor`, `GaussianBlur` "
              "5 × 5, `Canny(65, 80)` on matrices already in memory, outputs reused), on as many threads; median "
              "(least–most) of %d rounds, every count of threads in turn in each round. \"× OpenCV\" is the "
              "round-by-round ratio.\n\n",
              options.reps);
  std::printf("| threads | bmptrace ms | ns/px | OpenCV compute ms | × OpenCV |\n|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < counts; ++i) {
    Spread perPixel;
    for (const double ms : ours[i].values) perPixel.Add(ms * 1e6 / pixels);
#ifdef BMPTRACE_BENCH_OPENCV
    std::printf("| %d | %s | %s | %s | %s |\n", options.threads[i], ours[i].Text().c_str(),
                perPixel.Text("%.2f").c_str(), theirs[i].Text().c_str(), Ratios(ours[i], theirs[i]).Text("%.2f").c_str());
#else
    std::printf("| %d | %s | %s | — | — |\n", options.threads[i], ours[i].Text().c_str(), perPixel.Text("%.2f").c_str());
#endif
  }
  std::printf("\nOutputs on every count of threads: %s\n\n", identical ? "identical, byte for byte" : "DIFFERENT");
  return identical;
}

// The file table of one picture: the tool as a whole process against the
// floor program and against OpenCV's pipeline with its reading and writing
// as a whole process, on as many threads, in rounds that take every program
// in turn; each run writes a new output file. Peak memory is measured apart.
bool FileTable(const Options& options, const std::string& input, const std::string& folder, double pixels,
               const std::string& drawing) {
  const std::size_t counts = options.threads.size();
  std::vector<Spread> tool(counts), opencv(counts);
  Spread floorMs;
  const std::string toolOut = folder + "/tool.bmp";
  const std::string floorOut = folder + "/floor.bmp";
  const std::string opencvOut = folder + "/opencv.bmp";
  bool identical = true;
  for (int r = 0; r < options.reps; ++r) {
    Process run;
    if (!FreshProcess({BMPTRACE_FLOOR_PATH, input, floorOut}, floorOut, run)) return false;
    floorMs.Add(run.ms);
    for (std::size_t i = 0; i < counts; ++i) {
      const std::string t = std::to_string(options.threads[i]);
      if (!FreshProcess({BMPTRACE_TOOL_PATH, "-T", t, input, toolOut}, toolOut, run)) return false;
      tool[i].Add(run.ms);
      identical = identical && FileBytes(toolOut) == drawing;
#ifdef BMPTRACE_BENCH_OPENCV
      if (!FreshProcess({OPENCV_TRACE_PATH, input, opencvOut, t}, opencvOut, run)) return false;
      opencv[i].Add(run.ms);
#endif
    }
  }
  const long floorKiB = PeakKiB({BMPTRACE_FLOOR_PATH, input, floorOut}, floorOut, folder);
  std::printf("File to file, whole processes: the tool (`-T N`), the floor program (floor.md, one thread: %s ms, "
              "%.1f MiB) and OpenCV's pipeline with its BMP reading and writing (`imread`, the three steps, "
              "`imwrite` of an 8-bit file, a third of the size of ours); median (least–most) of %d rounds, every "
              "program in turn in each round. \"× floor\" and \"× OpenCV\" are round-by-round ratios.\n\n",
              floorMs.Text().c_str(), floorKiB / 1024.0, options.reps);
  std::printf("| threads | tool ms | × floor | tool peak memory | OpenCV with IO ms | × OpenCV | OpenCV peak memory |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < counts; ++i) {
    const std::string t = std::to_string(options.threads[i]);
    const long toolKiB = PeakKiB({BMPTRACE_TOOL_PATH, "-T", t, input, toolOut}, toolOut, folder);
    std::printf("| %d | %s | %s | %.1f MiB, %.2f B/px |", options.threads[i], tool[i].Text().c_str(),
                Ratios(tool[i], floorMs).Text("%.2f").c_str(), toolKiB / 1024.0, toolKiB * 1024.0 / pixels);
#ifdef BMPTRACE_BENCH_OPENCV
    const long opencvKiB = PeakKiB({OPENCV_TRACE_PATH, input, opencvOut, t}, opencvOut, folder);
    std::printf(" %s | %s | %.1f MiB |\n", opencv[i].Text().c_str(), Ratios(tool[i], opencv[i]).Text("%.2f").c_str(),
                opencvKiB / 1024.0);
#else
    std::printf(" — | — | — |\n");
#endif
  }
  std::printf("\nOutputs of the tool on every count of threads and of the trace in memory: %s\n\n",
              identical ? "identical, byte for byte" : "DIFFERENT");
  for (const std::string& path : {toolOut, floorOut, opencvOut}) std::remove(path.c_str());
  return identical;
}

// The cost a pixel across sizes: the trace in memory on one thread and on
// the most threads asked for, median (least–most) of the rounds.
bool SizeTable(const Options& options, const std::string& folder) {
  const int most = *std::max_element(options.threads.begin(), options.threads.end());
  std::printf("## ns a pixel across sizes, in memory (`bmptrace_trace_memory_into`), median (least–most) of %d "
              "rounds\n\n",
              options.reps);
  std::printf("| picture | size | 1 thread ns/px | %d threads ns/px |\n|---|---|---|---|\n", most);
  Tracer one(1);
  Tracer many(static_cast<std::uint32_t>(most));
  const std::string input = folder + "/size.bmp";
  for (const std::string& kind : options.pictures) {
    for (const int mp : options.sizes) {
      const std::int32_t side = SideOf(mp);
      if (!MakePicture(kind, side, input)) return false;
      const std::string bmp = FileBytes(input);
      std::size_t outputSize = 0;
      if (bmptrace_output_size(bmp.data(), bmp.size(), &outputSize) != BMPTRACE_OK) return false;
      std::string output(outputSize, '\0');
      const double pixels = static_cast<double>(side) * side;
      Spread single, threaded;
      for (int r = 0; r < options.reps; ++r) {
        for (Tracer* tracer : {&one, &many}) {
          std::size_t written = 0;
          const Clock::time_point start = Clock::now();
          if (bmptrace_trace_memory_into(tracer->tracer, bmp.data(), bmp.size(), &output[0], output.size(), &written) !=
              BMPTRACE_OK) {
            return false;
          }
          (tracer == &one ? single : threaded).Add(Ms(start, Clock::now()) * 1e6 / pixels);
        }
      }
      std::printf("| %s | %d × %d | %s | %s |\n", kind.c_str(), side, side, single.Text("%.2f").c_str(),
                  threaded.Text("%.2f").c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n");
  std::remove(input.c_str());
  return true;
}

// The depth table: the mosaic stored at every depth (through the writer's
// nearest palette colours at the indexed depths, 5-6-5 at 16 bits), traced
// by the tool on one thread and on the most threads asked for, against the
// 24-bit time.
bool DepthTable(const Options& options, const BitmapImage& mosaic, const std::string& folder, double pixels) {
  const int most = *std::max_element(options.threads.begin(), options.threads.end());
  const std::size_t count = options.depths.size();
  std::vector<Spread> one(count), many(count);
  std::vector<long> peak(count);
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
      one[i].Add(run.ms);
      if (!FreshProcess({BMPTRACE_TOOL_PATH, "-T", threads, inputs[i], output}, output, run)) return false;
      many[i].Add(run.ms);
    }
  }
  for (std::size_t i = 0; i < count; ++i) peak[i] = PeakKiB({BMPTRACE_TOOL_PATH, inputs[i], output}, output, folder);
  std::size_t base = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (options.depths[i] == 24) base = i;
  }
  std::printf("The tool at every depth, median (least–most) of %d rounds, against 24 bits (the ratio of the "
              "medians).\n\n",
              options.reps);
  std::printf("| depth | 1 thread ms | × 24 bits | %d threads ms | × 24 bits | peak memory, 1 thread |\n", most);
  std::printf("|---|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < count; ++i) {
    std::printf("| %d | %s |", options.depths[i], one[i].Text().c_str());
    if (base < count) {
      std::printf(" %.2f |", one[i].Median() / one[base].Median());
    } else {
      std::printf(" |");
    }
    std::printf(" %s |", many[i].Text().c_str());
    if (base < count) {
      std::printf(" %.2f |", many[i].Median() / many[base].Median());
    } else {
      std::printf(" |");
    }
    std::printf(" %.1f MiB, %.2f B/px |\n", peak[i] / 1024.0, peak[i] * 1024.0 / pixels);
  }
  std::printf("\n");
  for (const std::string& path : inputs) std::remove(path.c_str());
  std::remove(output.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string pictureKind;  // --picture KIND FILE: write that picture there, time nothing
  std::string pictureOnly;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) options.reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) options.where = argv[i + 1];
    if (std::strcmp(argv[i], "--side") == 0) options.side = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--pictures") == 0) options.pictures = NameList(argv[i + 1]);
    if (std::strcmp(argv[i], "--sizes") == 0) options.sizes = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) options.threads = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--depths") == 0) options.depths = NumberList(argv[i + 1]);
    if (std::strcmp(argv[i], "--stages") == 0) options.stages = std::atoi(argv[i + 1]) != 0;
    if (std::strcmp(argv[i], "--reference") == 0) options.reference = std::atoi(argv[i + 1]) != 0;
    if (std::strcmp(argv[i], "--picture") == 0 && i + 2 < argc) {
      pictureKind = argv[i + 1];
      pictureOnly = argv[i + 2];
      ++i;
    }
  }
  if (options.threads.empty() || options.reps < 1 || options.side < 5) return 2;
  if (!pictureOnly.empty()) return MakePicture(pictureKind, options.side, pictureOnly) ? 0 : 1;
  std::string folderName = options.where + "/bmptrace-bench-XXXXXX";
  std::vector<char> folderBuffer(folderName.begin(), folderName.end());
  folderBuffer.push_back('\0');
  if (mkdtemp(folderBuffer.data()) == nullptr) return 1;
  const std::string folder = folderBuffer.data();
  const std::string input = folder + "/picture.bmp";

  std::printf("# bmptrace_bench: fast stages in the %s form\n\n", platform::CpuFormName(platform::ActiveCpuForm()));
  const double pixels = static_cast<double>(options.side) * options.side;
  for (const std::string& kind : options.pictures) {
    if (!MakePicture(kind, options.side, input)) return 1;
    std::printf("## The %s, %d × %d (%.1f MP), 24 bits\n\n", kind.c_str(), options.side, options.side, pixels / 1e6);
    std::fflush(stdout);
    if (options.stages && !StageTable(options, input, folder, pixels)) return 1;
    std::fflush(stdout);
    std::string drawing;
    if (!MemoryTable(options, input, pixels, drawing)) return 1;
    std::fflush(stdout);
    if (!FileTable(options, input, folder, pixels, drawing)) return 1;
    std::fflush(stdout);
    if (!options.depths.empty()) {
      BitmapImage picture;
      if (!picture.LoadFromFile(input.c_str()).ok() || !DepthTable(options, picture, folder, pixels)) return 1;
    }
    std::fflush(stdout);
  }
  std::remove(input.c_str());
  if (!options.sizes.empty() && !SizeTable(options, folder)) return 1;
  rmdir(folder.c_str());
  return 0;
}
