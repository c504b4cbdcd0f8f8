/*
 * Gives the fuzz targets one temporary folder per process and a grey sink backed by a vector.
 * PrepareRun must come first, since RunFile builds its paths from the folder name set there. A
 * normal exit removes the folder, whereas Fail aborts, which skips exit handlers and leaves the
 * folder on disk.
 */
#include "fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/memory.h"

namespace bmptrace::fuzz {

namespace {

std::string folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void PrepareRun(std::uint64_t memoryBytes) {
  // A set name marks the process as prepared, so later calls keep the first ceiling.
  if (!folder.empty()) return;
  platform::SetMemoryCeiling(memoryBytes);
  // Each input is written and read back as a file: in memory (/dev/shm) where
  // the system has it, since a disk-backed folder costs each run a write.
  const char* base = std::getenv("BMPTRACE_FUZZ_DIR");
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bmptrace-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a temporary folder");
  folder = pattern;
  std::atexit(RemoveFolder);
}

std::string RunFile(const char* name) { return folder + "/" + name; }

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write the input file");
  const bool complete = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose flushes buffered bytes, so a full disk may show only here.
  if (std::fclose(file) != 0 || !complete) Fail("cannot write the input file");
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

RowSink GreySink(GreyCells& rows, GreyOf grey) {
  RowSink sink;
  // Only the address is kept, so rows must outlive the sink.
  sink.owner = &rows;
  sink.start = [](void* owner, std::int32_t width, std::int32_t height) {
    auto& r = *static_cast<GreyCells*>(owner);
    r.stride = static_cast<std::uint64_t>(width) + r.gap;
    // Width 5 with gap 3 gives stride 8, so 2 rows need 16 cells and are refused when most is 15.
    if (r.most != 0 && r.stride * static_cast<std::uint64_t>(height) > r.most) return false;
    r.cells.assign(r.stride * static_cast<std::uint64_t>(height), 0);
    return true;
  };
  sink.row = [](void* owner, std::int32_t y) -> void* {
    auto& r = *static_cast<GreyCells*>(owner);
    return r.cells.data() + r.stride * static_cast<std::uint64_t>(y);
  };
  sink.grey = grey;
  return sink;
}

}  // namespace bmptrace::fuzz
