#include "stale_temporaries.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "export/front_end.h"

namespace bmptrace::tool {

#ifndef _WIN32
namespace {

// A writer sets the modification time as it writes; one that has taken its
// file but not yet its lock, or that has closed it and not yet renamed it,
// did so a moment ago.
constexpr std::time_t kQuietSeconds = 60;

// The temporary name of `output` without its digits and ".tmp"
// ("folder/.cat.bmp."), empty when memory runs out.
std::string TemporaryPrefix(const std::string& output) {
  char* name = platform::TemporaryNameBeside(output.c_str(), 0);
  if (name == nullptr) return std::string();
  std::string prefix(name);
  platform::ReleaseText(name);
  return prefix.substr(0, prefix.size() - std::strlen("01234567.tmp"));
}

bool IsTemporaryOf(const std::string& path, const std::set<std::string>& prefixes) {
  constexpr std::size_t kTail = 12;  // "01234567.tmp"
  if (path.size() <= kTail || path.compare(path.size() - 4, 4, ".tmp") != 0) return false;
  for (std::size_t i = path.size() - kTail; i < path.size() - 4; ++i) {
    if (std::strchr("0123456789abcdef", path[i]) == nullptr || path[i] == '\0') return false;
  }
  return prefixes.count(path.substr(0, path.size() - kTail)) != 0;
}

void RemoveIfStale(const std::string& path) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid() ||
      named.st_nlink != 1 || named.st_mtime > std::time(nullptr) - kQuietSeconds) {
    return;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat opened;
  // Still the file looked at, and no writer holds it: it is removed while
  // this lock keeps any other cleaner away.
  if (fstat(descriptor, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
      flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
    unlink(path.c_str());
  }
  close(descriptor);
}

}  // namespace
#endif

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& outputs) {
#ifdef _WIN32
  static_cast<void>(folder);
  static_cast<void>(outputs);
#else
  std::set<std::string> prefixes;
  for (const std::string& output : outputs) {
    if (!output.empty()) prefixes.insert(TemporaryPrefix(output));
  }
  prefixes.erase(std::string());
  if (prefixes.empty()) return;
  // The outputs' temporary names begin with the folder as it was given, so
  // the entries are named the same way.
  std::string base = folder;
  if (base.back() != '/') base += '/';
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string path = base + entry->path().filename().string();
    if (IsTemporaryOf(path, prefixes)) RemoveIfStale(path);
  }
#endif
}

}  // namespace bmptrace::tool
