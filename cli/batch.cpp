#include "batch.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "arguments.h"
#include "cleanup.h"
#include "export/front_end.h"
#include "messages.h"
#include "stale_temporaries.h"

namespace bmptrace::tool {

namespace {

// A UTF-8 path as the standard library takes it.
std::filesystem::path PathOf(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::u8path(path);
#else
  return std::filesystem::path(path);
#endif
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathOf(path), error);
}

// The folder that holds `path` ("." for a bare name).
std::string ParentOf(std::string path) {
  while (path.size() > 1 && std::strchr(platform::kPathSeparators, path.back()) != nullptr) path.pop_back();
  const std::size_t slash = path.find_last_of(platform::kPathSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Whether a file can be created in the folder `path`: 0, or the system's
// reason. A file is made and removed at once, which says what permission
// bits alone do not (for root, on a read-only mount, in a folder of a special
// file system).
int CreationError(const std::string& path) {
#ifdef _WIN32
  static_cast<void>(path);
  return 0;
#else
  std::string probe = path + "/.bmptrace-XXXXXX";
  const int descriptor = mkstemp(&probe[0]);
  if (descriptor < 0) return errno;
  close(descriptor);
  unlink(probe.c_str());
  return 0;
#endif
}

// The output folder, created by the first worker about to write a picture
// into it: a batch none of whose inputs can be traced leaves no folder.
class LazyFolder {
 public:
  explicit LazyFolder(std::string path) : path_(std::move(path)) {}

  // Whether the folder exists or could be made (its parent must take new
  // entries); false with `reason` set when it cannot be used.
  bool Usable(std::string& reason) {
    std::error_code error;
    if (std::filesystem::exists(PathOf(path_), error)) {
      if (!IsFolder(path_)) return reason = "not a folder", false;
      const int problem = CreationError(path_);
      if (problem != 0) return reason = std::string("cannot write (") + std::strerror(problem) + ")", false;
      made_ = true;
      return true;
    }
    const std::string parent = ParentOf(path_);
    int problem = 0;
    if (!std::filesystem::exists(PathOf(parent), error)) {
      problem = ENOENT;
    } else if (!IsFolder(parent)) {
      problem = ENOTDIR;
#ifndef _WIN32
    } else if (access(parent.c_str(), W_OK | X_OK) != 0) {
      problem = errno;
#endif
    }
    if (problem == 0) return true;
    reason = std::string("cannot create folder (") + std::strerror(problem) + ")";
    return false;
  }

  // Whether it exists already (Usable says so).
  bool Exists() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

  void Make() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (made_) return;
    // Another process may create it at the same moment; a failure shows in
    // the write into it.
    std::error_code ignored;
    std::filesystem::create_directory(PathOf(path_), ignored);
    made_ = true;
  }

 private:
  std::string path_;
  std::mutex mutex_;
  bool made_ = false;
};

// One worker: its tracer, and what the tracer tells of its temporary files,
// which first makes the folder and then tells the signal handlers.
struct Worker {
  bmptrace_tracer* tracer = nullptr;
  LazyFolder* folder = nullptr;
  const platform::OutputWatch* cleanup = nullptr;
  platform::OutputWatch watch;

  ~Worker() { bmptrace_destroy(tracer); }
};

void WorkerNaming(void* context, const char* path) {
  Worker& worker = *static_cast<Worker*>(context);
  worker.folder->Make();
  if (worker.cleanup != nullptr && worker.cleanup->naming != nullptr) worker.cleanup->naming(worker.cleanup->context, path);
}

void WorkerFinished(void* context) {
  Worker& worker = *static_cast<Worker*>(context);
  if (worker.cleanup != nullptr && worker.cleanup->finished != nullptr) worker.cleanup->finished(worker.cleanup->context);
}

// One input: where it goes, or why it is not traced; and, once done, the
// message it calls for ("" when traced).
struct Job {
  std::string output;
  std::string refusal;
  std::string message;
  bool done = false;
};

// Decides, in input order, which inputs are traced where.
std::vector<Job> PlanJobs(const std::vector<std::string>& inputs, const std::string& folder) {
  std::string prefix = folder;
  if (std::strchr(platform::kPathSeparators, prefix.back()) == nullptr) prefix += '/';
  std::map<std::string, const std::string*> claimed;  // output file name -> its input
  std::vector<Job> jobs(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    Job& job = jobs[i];
    const std::string name = FileName(input);
    if (input == kStandardStream) {
      job.refusal = ProblemLine(input, "has no file name to trace under, not traced");
      continue;
    }
    if (name.empty() || name == "." || name == "..") {
      job.refusal = ProblemLine(input, "not a file name");
      continue;
    }
    const auto earlier = claimed.emplace(name, &input);
    if (!earlier.second) {
      job.refusal = ProblemLine(input, "same file name as " + ShownName(*earlier.first->second) + ", not traced");
      continue;
    }
    job.output = prefix + name;
    std::error_code error;
    if (std::filesystem::equivalent(PathOf(input), PathOf(job.output), error) && !error) {
      job.refusal = ProblemLine(input, "would be replaced by its own trace, not traced");
    }
  }
  return jobs;
}

}  // namespace

std::string FileName(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && std::strchr(platform::kPathSeparators, name.back()) != nullptr) name.pop_back();
  const std::size_t slash = name.find_last_of(platform::kPathSeparators);
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::size_t WorkerCount(unsigned jobs, std::size_t files) {
  std::size_t count = jobs != 0 ? jobs : platform::UsableProcessors();
  if (count > files) count = files;
  return count == 0 ? 1 : count;
}

unsigned ThreadsPerPicture(unsigned threads) { return threads != 0 ? threads : platform::UsableProcessors(); }

int OverwriteRule(bool force) { return force ? BMPTRACE_OVERWRITE_NOT_INPUT : BMPTRACE_OVERWRITE_NEVER; }

bool TraceIntoFolder(const std::vector<std::string>& inputs, const std::string& folder, const BatchSettings& settings,
                     ProgressLine& progress) {
  LazyFolder outputFolder(folder);
  std::string reason;
  if (!outputFolder.Usable(reason)) {
    Report(ProblemLine(folder, reason));
    return false;
  }
  std::vector<Job> jobs = PlanJobs(inputs, folder);
  if (outputFolder.Exists()) {
    std::vector<std::string> outputs;
    for (const Job& job : jobs) outputs.push_back(job.output);
    RemoveStaleTemporaries(folder, outputs);
  }

  const std::size_t count = settings.workers == 0 ? 1 : settings.workers;
  std::vector<std::unique_ptr<Worker>> workers;
  for (std::size_t w = 0; w < count; ++w) {
    auto worker = std::make_unique<Worker>();
    worker->tracer = bmptrace_create();
    if (worker->tracer == nullptr) {
      Report(std::string("bmptrace: ") + bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY) + "\n");
      return false;
    }
    bmptrace_set_overwrite(worker->tracer, OverwriteRule(settings.force));
    if (settings.threads > 1 && bmptrace_set_threads(worker->tracer, settings.threads) != BMPTRACE_OK) {
      Report(std::string("bmptrace: ") + bmptrace_message(worker->tracer) + "\n");
      return false;
    }
    bmptrace_set_limits(worker->tracer, settings.maxPixels, settings.maxMemory);
    worker->folder = &outputFolder;
    worker->cleanup = TemporaryFileWatch(w);
    worker->watch.context = worker.get();
    worker->watch.naming = WorkerNaming;
    worker->watch.finished = WorkerFinished;
    WatchOutputs(worker->tracer, &worker->watch);
    workers.push_back(std::move(worker));
  }

  // The workers take the inputs in order; the reports follow that order.
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> nextJob{0};
  auto work = [&](Worker& worker) {
    for (std::size_t i; (i = nextJob.fetch_add(1)) < jobs.size();) {
      Job& job = jobs[i];
      std::string message = job.refusal.empty() ? TraceOne(worker.tracer, inputs[i], job.output, settings.maxPixels) : job.refusal;
      const std::lock_guard<std::mutex> lock(mutex);
      job.message = std::move(message);
      job.done = true;
      finished.notify_all();
    }
  };
  std::vector<std::thread> threads;
  if (count > 1) {
    for (auto& worker : workers) threads.emplace_back(work, std::ref(*worker));
  }

  std::size_t traced = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    progress.Show(i + 1, jobs.size(), inputs[i].c_str());
    Job& job = jobs[i];
    if (count == 1) {
      job.message = job.refusal.empty() ? TraceOne(workers[0]->tracer, inputs[i], job.output, settings.maxPixels) : job.refusal;
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return job.done; });
    }
    if (job.message.empty()) {
      ++traced;
    } else {
      progress.Clear();
      Report(job.message);
    }
  }
  for (std::thread& thread : threads) thread.join();
  progress.Finish(traced, jobs.size(), folder.c_str());
  return traced == jobs.size();
}

}  // namespace bmptrace::tool
