#include "batch.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "messages.h"

namespace bmptrace::tool {

namespace {

bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes sure `folder` exists as a folder, creating it (one level) if needed.
bool PrepareFolder(const char* folder) {
  struct stat info;
  if (stat(folder, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    ReportProblem(folder, "not a folder");
    return false;
  }
  // Another process of the same batch may create it at the same moment.
#ifdef _WIN32
  const int made = _mkdir(folder);
#else
  const int made = mkdir(folder, 0777);
#endif
  if (made == 0 || (errno == EEXIST && IsFolder(folder))) return true;
  const std::string reason = std::string("cannot create folder (") + std::strerror(errno) + ")";
  ReportProblem(folder, reason.c_str());
  return false;
}

// True when both paths name one existing file (also through links): the same
// device and file number, which Windows has no st_ino for.
bool SameFile(const char* a, const char* b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

std::string FileName(const char* path) {
#ifdef _WIN32
  const char* separators = "/\\";
#else
  const char* separators = "/";
#endif
  std::string name = path;
  while (name.size() > 1 && std::strchr(separators, name.back()) != nullptr) name.pop_back();
  const std::size_t slash = name.find_last_of(separators);
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool TraceIntoFolder(bmptrace_tracer* tracer, const std::vector<const char*>& inputs, const char* folder,
                     ProgressLine& progress) {
  if (!PrepareFolder(folder)) return false;
  std::string prefix = folder;
  if (prefix.back() != '/') prefix += '/';

  std::map<std::string, const char*> claimed;  // output file name -> its input
  std::size_t traced = 0;
  auto fail = [&](const char* file, const std::string& reason) {
    progress.Clear();
    ReportProblem(file, reason.c_str());
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const char* input = inputs[i];
    progress.Show(i + 1, inputs.size(), input);
    const std::string name = FileName(input);
    if (name.empty() || name == "." || name == "..") {
      fail(input, "not a file name");
      continue;
    }
    const auto earlier = claimed.emplace(name, input);
    if (!earlier.second) {
      fail(input, std::string("same file name as ") + earlier.first->second + ", not traced");
      continue;
    }
    const std::string output = prefix + name;
    if (SameFile(input, output.c_str())) {
      fail(input, "would be replaced by its own trace, not traced");
      continue;
    }
    progress.Clear();
    if (TraceAndReport(tracer, input, output.c_str()) != BMPTRACE_OK) continue;
    ++traced;
  }
  progress.Finish(traced, inputs.size(), folder);
  return traced == inputs.size();
}

}  // namespace bmptrace::tool
