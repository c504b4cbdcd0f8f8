// bmptrace_entry_bench --picture FILE.bmp [--side 4096] [--threads 1,8]
//                      [--reps 7] [--dir FOLDER]
//
// The entry points of the tracer interface side by side, through the public
// interface alone: the time of bmptrace_trace_pixels (the picture's pixels as
// a blue-green-red array) against bmptrace_trace_memory_into (the same
// picture as a 24-bit BMP file in memory), taken in turn in one process, and
// for the file, memory and pixel entry points the memory each trace holds
// beyond its input and output (the peak resident memory of a child process
// that traces once, less what it held before) beside the smallest memory
// limit a tracer accepts for it. The 24-bit picture FILE is scaled to side ×
// side pixels (bilinear) first.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bmptrace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The file's bytes in a block of exactly their size, taken once: no
// larger block is held on the way, which a child's peak would count.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Picture {
  int width = 0;
  int height = 0;
  Bytes bgr;  // rows top down, 3 bytes a pixel, no padding
};

// A 24-bit bottom-up BMP file's pixels.
bool Decode24(const Bytes& file, Picture& picture) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24) return false;
  picture.width = static_cast<int>(Le32(file, 18));
  picture.height = static_cast<int>(Le32(file, 22));
  const std::size_t offset = Le32(file, 10);
  const std::size_t rowSize = (3 * static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
  if (file.size() < offset + rowSize * picture.height) return false;
  picture.bgr.resize(3 * static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(&picture.bgr[3 * static_cast<std::size_t>(picture.width) * y],
                &file[offset + rowSize * static_cast<std::size_t>(picture.height - 1 - y)], 3 * picture.width);
  }
  return true;
}

Bytes Encode24(const Picture& picture) {
  const std::size_t rowSize = (3 * static_cast<std::size_t>(picture.width) + 3) / 4 * 4;
  Bytes file(54 + rowSize * picture.height, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(picture.width));
  Put32(file, 22, static_cast<std::uint32_t>(picture.height));
  file[26] = 1;
  file[28] = 24;
  Put32(file, 34, static_cast<std::uint32_t>(rowSize * picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(&file[54 + rowSize * static_cast<std::size_t>(picture.height - 1 - y)],
                &picture.bgr[3 * static_cast<std::size_t>(picture.width) * y], 3 * picture.width);
  }
  return file;
}

// Bilinear scaling to side × side, in whole numbers.
Picture Scale(const Picture& from, int side) {
  Picture to;
  to.width = to.height = side;
  to.bgr.resize(3 * static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    const long long fy = std::max(0LL, (2LL * y + 1) * from.height * 128 / side - 128);
    const int y0 = std::min(static_cast<int>(fy / 256), from.height - 1);
    const int y1 = std::min(y0 + 1, from.height - 1);
    const int wy = static_cast<int>(fy % 256);
    for (int x = 0; x < side; ++x) {
      const long long fx = std::max(0LL, (2LL * x + 1) * from.width * 128 / side - 128);
      const int x0 = std::min(static_cast<int>(fx / 256), from.width - 1);
      const int x1 = std::min(x0 + 1, from.width - 1);
      const int wx = static_cast<int>(fx % 256);
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int px, int py) { return from.bgr[(static_cast<std::size_t>(py) * from.width + px) * 3 + c]; };
        const int top = at(x0, y0) * (256 - wx) + at(x1, y0) * wx;
        const int bottom = at(x0, y1) * (256 - wx) + at(x1, y1) * wx;
        to.bgr[(static_cast<std::size_t>(y) * side + x) * 3 + c] =
            static_cast<std::uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
  return to;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

enum Entry { kFile, kMemory, kMemoryInto, kPixels };
const char* const kEntryNames[] = {"bmptrace_trace_file", "bmptrace_trace_memory", "bmptrace_trace_memory_into",
                                   "bmptrace_trace_pixels"};

// The buffers of one entry point's trace: its input and its output, made
// before the trace and not counted in what the trace holds.
struct Call {
  Entry entry;
  std::string input, output;  // files
  Bytes bmp;                  // the input file in memory
  Picture picture;            // the pixels
  Bytes into;                 // the caller's output block
  Bytes edges;                // the grey plane
};

int Trace(bmptrace_tracer* tracer, Call& call) {
  switch (call.entry) {
    case kFile:
      return bmptrace_trace_file(tracer, call.input.c_str(), call.output.c_str());
    case kMemory: {
      void* out = nullptr;
      std::size_t size = 0;
      const int status = bmptrace_trace_memory(tracer, call.bmp.data(), call.bmp.size(), &out, &size);
      bmptrace_free(out);
      return status;
    }
    case kMemoryInto: {
      std::size_t size = 0;
      return bmptrace_trace_memory_into(tracer, call.bmp.data(), call.bmp.size(), call.into.data(), call.into.size(),
                                        &size);
    }
    case kPixels:
      return bmptrace_trace_pixels(tracer, call.picture.bgr.data(), call.picture.width, call.picture.height,
                                   3 * static_cast<std::size_t>(call.picture.width), BMPTRACE_BGR24, call.edges.data(),
                                   static_cast<std::size_t>(call.picture.width));
  }
  return -1;
}

long MaxRssKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The child: a small trace first, so that the code and the threads are in
// place; then the call's input and output; then the trace, and what its
// peak added, in KiB, on standard output.
int Child(Entry entry, std::uint32_t threads, const std::string& folder, int side) {
  bmptrace_tracer* tracer = bmptrace_create();
  bmptrace_set_threads(tracer, threads);
  bmptrace_set_limits(tracer, 0, 0);
  {
    Call warm;
    warm.entry = entry;
    warm.input = folder + "/warm.bmp";
    warm.output = folder + "/warm-out.bmp";
    warm.bmp = ReadAll(warm.input);
    Decode24(warm.bmp, warm.picture);
    warm.into.resize(warm.bmp.size());
    warm.edges.resize(warm.bmp.size());
    if (Trace(tracer, warm) != BMPTRACE_OK) return 1;
  }
  Call call;
  call.entry = entry;
  call.input = folder + "/picture.bmp";
  call.output = folder + "/out.bmp";
  std::remove(call.output.c_str());
  if (entry == kMemory || entry == kMemoryInto) call.bmp = ReadAll(call.input);
  if (entry == kMemoryInto) call.into.assign(call.bmp.size(), 1);
  if (entry == kPixels) {
    call.picture.width = call.picture.height = side;
    call.picture.bgr = ReadAll(folder + "/picture.bgr");
    call.edges.assign(static_cast<std::size_t>(side) * side, 1);
  }
  const long before = MaxRssKiB();
  if (Trace(tracer, call) != BMPTRACE_OK) return 1;
  std::printf("%ld\n", MaxRssKiB() - before);
  bmptrace_destroy(tracer);
  return 0;
}

// The peak a child's trace adds, in bytes; < 0 on failure.
double ChildPeak(const char* self, Entry entry, std::uint32_t threads, const std::string& folder, int side) {
  const std::string command = std::string(self) + " --child " + std::to_string(entry) + " " + std::to_string(threads) +
                              " " + folder + " " + std::to_string(side);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
  return pclose(pipe) == 0 && kib >= 0 ? kib * 1024.0 : -1;
}

// The smallest memory limit under which the tracer accepts the call's
// picture, to 16 KiB.
std::uint64_t SmallestLimit(bmptrace_tracer* tracer, Call& call) {
  std::uint64_t low = 1;
  std::uint64_t high = std::uint64_t{1} << 36;
  while (high - low > (16u << 10)) {
    const std::uint64_t mid = low + (high - low) / 2;
    bmptrace_set_limits(tracer, 0, mid);
    if (Trace(tracer, call) == BMPTRACE_OK) {
      high = mid;
    } else {
      low = mid;
    }
  }
  bmptrace_set_limits(tracer, 0, 0);
  return high;
}

std::vector<std::uint32_t> NumberList(const char* text) {
  std::vector<std::uint32_t> numbers;
  for (const char* p = text; *p != '\0';) {
    numbers.push_back(static_cast<std::uint32_t>(std::strtoul(p, const_cast<char**>(&p), 10)));
    if (*p == ',') ++p;
  }
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
    return Child(static_cast<Entry>(std::atoi(argv[2])), static_cast<std::uint32_t>(std::atoi(argv[3])), argv[4],
                 std::atoi(argv[5]));
  }
  std::string picturePath;
  std::string folder = "/tmp";
  int side = 4096;
  int reps = 7;
  std::vector<std::uint32_t> threadCounts = {1, 8};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--picture") == 0) picturePath = argv[i + 1];
    if (std::strcmp(argv[i], "--side") == 0) side = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) folder = argv[i + 1];
    if (std::strcmp(argv[i], "--threads") == 0) threadCounts = NumberList(argv[i + 1]);
  }
  Picture original;
  if (picturePath.empty() || !Decode24(ReadAll(picturePath), original)) {
    std::fprintf(stderr, "bmptrace_entry_bench: --picture needs a 24-bit BMP file\n");
    return 2;
  }
  folder += "/bmptrace-entry-" + std::to_string(getpid());
  if (mkdir(folder.c_str(), 0700) != 0) return 1;
  const Picture picture = original.width == side && original.height == side ? original : Scale(original, side);
  const Bytes bmp = Encode24(picture);
  Picture warm = Scale(original, 64);
  if (!WriteAll(folder + "/picture.bmp", bmp) || !WriteAll(folder + "/picture.bgr", picture.bgr) ||
      !WriteAll(folder + "/warm.bmp", Encode24(warm))) {
    return 1;
  }
  const double pixels = static_cast<double>(side) * side;
  std::printf("%s scaled to %d x %d, 24 bits; %d runs of each, taken in turn\n\n", picturePath.c_str(), side, side,
              reps);

  // Time: bmptrace_trace_memory_into and bmptrace_trace_pixels in turn.
  std::printf("| threads | memory_into ms (fastest, median, slowest) | pixels ms (fastest, median, slowest) | "
              "pixels / memory_into (fastest; median) |\n|---|---|---|---|\n");
  for (const std::uint32_t threads : threadCounts) {
    bmptrace_tracer* tracer = bmptrace_create();
    bmptrace_set_threads(tracer, threads);
    Call into;
    into.entry = kMemoryInto;
    into.bmp = bmp;
    into.into.resize(bmp.size());
    Call array;
    array.entry = kPixels;
    array.picture = picture;
    array.edges.resize(static_cast<std::size_t>(side) * side);
    std::vector<double> a, b;
    for (int r = 0; r < reps + 1; ++r) {
      for (int which = 0; which < 2; ++which) {
        Call& call = ((r + which) % 2 == 0) ? into : array;  // the order alternates too
        const Clock::time_point start = Clock::now();
        if (Trace(tracer, call) != BMPTRACE_OK) return 1;
        const double ms = Ms(start, Clock::now());
        if (r > 0) (&call == &into ? a : b).push_back(ms);  // the first round warms up
      }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("| %u | %.1f, %.1f, %.1f | %.1f, %.1f, %.1f | %.2f×; %.2f× |\n", threads, a.front(), a[a.size() / 2],
                a.back(), b.front(), b[b.size() / 2], b.back(), b.front() / a.front(), b[b.size() / 2] / a[a.size() / 2]);
    bmptrace_destroy(tracer);
  }

  // Memory: each entry point's peak beyond its input and output, and the
  // smallest limit that admits it.
  std::printf("\n| entry point | threads | peak beyond input and output | B/px | smallest limit accepted | "
              "limit / peak |\n|---|---|---|---|---|---|\n");
  for (const Entry entry : {kFile, kMemory, kPixels}) {
    for (const std::uint32_t threads : threadCounts) {
      const double peak = ChildPeak(argv[0], entry, threads, folder, side);
      bmptrace_tracer* tracer = bmptrace_create();
      bmptrace_set_threads(tracer, threads);
      Call call;
      call.entry = entry;
      call.input = folder + "/picture.bmp";
      call.output = folder + "/out.bmp";
      if (entry == kMemory) call.bmp = bmp;
      if (entry == kPixels) {
        call.picture = picture;
        call.edges.resize(static_cast<std::size_t>(side) * side);
      }
      const std::uint64_t limit = SmallestLimit(tracer, call);
      bmptrace_destroy(tracer);
      std::printf("| %s | %u | %.1f MiB | %.2f | %.1f MiB | %.2f |\n", kEntryNames[entry], threads, peak / 1048576.0,
                  peak / pixels, limit / 1048576.0, limit / peak);
    }
  }
  for (const char* name : {"picture.bmp", "picture.bgr", "warm.bmp", "warm-out.bmp", "out.bmp"}) {
    std::remove((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
  return 0;
}
