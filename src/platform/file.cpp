// The part of the file layer that is the same on every system: plain C
// streams, with positions and sizes through file_position.h, and blocks of
// memory that read and write like files.
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_position.h"
#include "platform/output_file.h"

namespace bmptrace::platform {

namespace {

#ifdef BMPTRACE_TEST_HOOKS
// The test hook's settings and counts, one of each for every kind of call.
struct FaultPlan {
  std::atomic<std::uint64_t> failAt{0};  // 0: no fault
  std::atomic<std::uint64_t> made{0};
  std::atomic<int> error{0};
};
FaultPlan faultPlans[kFileCallKinds];

// Counts a call of the kind `call`; true, with errno set, when it is the one
// that must fail.
bool FaultDue(FileCall call) {
  FaultPlan& plan = faultPlans[static_cast<int>(call)];
  // Each call gets its own number from the atomic increment, so of several threads only one can
  // match failAt. Counting starts at 1, which is why a failAt of 0 matches nothing.
  const std::uint64_t made = ++plan.made;
  if (plan.failAt.load() != made) return false;
  errno = plan.error.load();
  return true;
}
#else
// Without the test hook no call is made to fail.
constexpr bool FaultDue(FileCall) { return false; }
#endif

// One read of the stream, with its failure recorded: fread reports a failed
// read and the end of the file alike with a short count.
std::size_t ReadStream(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  // A recorded failure is final: reading on could pass off bytes from beyond a gap as the ones
  // that follow.
  if (file->readError != 0) return 0;
  if (FaultDue(FileCall::kRead)) {
    file->readError = errno;
    return 0;
  }
  // Cleared so that an older code is not taken for this read's; EIO stands in where the library
  // sets none, since a readError of 0 would mean no failure.
  errno = 0;
  const std::size_t got = std::fread(buffer, itemSize, itemCount, file->stream);
  if (got < itemCount && std::ferror(file->stream) != 0) file->readError = errno != 0 ? errno : EIO;
  return got;
}

// An injected fault skips SeekFile altogether, so the position stays where it was, as SkipBytes
// needs for its fallback to reading.
bool Seek(std::FILE* stream, std::uint64_t offset) { return !FaultDue(FileCall::kSeek) && SeekFile(stream, offset); }

bool SeekEnd(std::FILE* stream) { return !FaultDue(FileCall::kSeek) && SeekFileEnd(stream); }

bool Flush(File* file) {
  if (FaultDue(FileCall::kFlush)) {
    file->failed = true;
    return false;
  }
  // The flush comes first, so buffered bytes still go out after an earlier failed write, though
  // the result is then false.
  return FlushStream(file->stream) && !file->failed;
}

File* WrapStream(std::FILE* stream) {
  if (stream == nullptr) return nullptr;
  File* file = new (std::nothrow) File;
  if (file == nullptr) {
    // The stream belongs to this function from the call on, so it is closed here when no File can
    // hold it. errno is set afterwards because fclose may change it.
    std::fclose(stream);
    errno = ENOMEM;
    return nullptr;
  }
  file->stream = stream;
  return file;
}

// The null stream is the only mark of a block of memory, so every File for a stream must have its
// stream set.
bool InMemory(const File* file) { return file->stream == nullptr; }

std::size_t ReadMemory(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (itemSize == 0 || itemCount == 0) return 0;
  const std::uint64_t left = file->size - file->position;
  const std::uint64_t wanted = static_cast<std::uint64_t>(itemSize) * itemCount;  // size_t · size_t fits 64 bits here
  // With 10 bytes left and 3 items of 4 wanted, 2 items are reported, 10 bytes are copied and
  // atEnd is set. A read that takes exactly what is left does not set it, just as fread meets the
  // end only when it tries to go beyond.
  const std::uint64_t items = wanted <= left ? itemCount : left / itemSize;
  // As fread: the bytes of a last, incomplete item arrive too.
  const std::uint64_t bytes = wanted <= left ? wanted : left;
  if (bytes > 0) std::memcpy(buffer, file->readBytes + file->position, static_cast<std::size_t>(bytes));
  file->position += bytes;
  if (wanted > left) file->atEnd = true;
  return static_cast<std::size_t>(items);
}

std::size_t WriteMemory(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(itemSize) * itemCount;
  // The position never exceeds the capacity, so the subtraction cannot wrap. The failure sticks: a
  // smaller write that would still fit is refused too, or it would close up over the missing
  // bytes.
  if (file->failed || bytes > file->capacity - file->position) {
    file->failed = true;
    errno = ENOSPC;
    return 0;
  }
  if (bytes > 0) std::memcpy(file->writeBytes + file->position, buffer, static_cast<std::size_t>(bytes));
  file->position += bytes;
  if (file->position > file->size) file->size = file->position;
  return itemCount;
}

}  // namespace

File* OpenFile(const char* path, const char* mode) { return WrapStream(OpenStream(path, mode)); }

File* OpenFileForRewrite(const char* path) { return WrapStream(OpenStreamForRewrite(path)); }

File* AdoptStream(std::FILE* stream) { return WrapStream(stream); }

File* BorrowStream(std::FILE* stream) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) return nullptr;
  file->stream = stream;
  file->borrowed = true;
  return file;
}

File* OpenMemoryForReading(const void* bytes, std::uint64_t size) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) return nullptr;
  file->readBytes = static_cast<const std::uint8_t*>(bytes);
  // Without a block the size given is ignored and the input is empty.
  file->size = bytes == nullptr ? 0 : size;
  return file;
}

File* OpenMemoryForWriting(void* bytes, std::uint64_t capacity) {
  File* file = new (std::nothrow) File;
  if (file == nullptr) return nullptr;
  file->writeBytes = static_cast<std::uint8_t*>(bytes);
  file->capacity = bytes == nullptr ? 0 : capacity;
  return file;
}

std::uint64_t WrittenSize(const File* file) { return InMemory(file) ? file->size : 0; }

std::uint8_t* TakeWriteSpace(File* file, std::uint64_t count) {
  // This null leaves the file unfailed, so the caller can still use WriteFile; the null for lack
  // of space below does not.
  if (!InMemory(file) || file->writeBytes == nullptr) return nullptr;
  if (file->failed || count > file->capacity - file->position) {
    file->failed = true;
    errno = ENOSPC;
    return nullptr;
  }
  std::uint8_t* space = file->writeBytes + file->position;
  // The bytes count as written before the caller has filled them, so it must fill all `count` of
  // them.
  file->position += count;
  if (file->position > file->size) file->size = file->position;
  return space;
}

bool EndFileAt(File* file, std::uint64_t length) {
  // The flush must come before the cut, or bytes still buffered would be written after it and
  // lengthen the file again.
  if (!InMemory(file)) return Flush(file) && (file->borrowed || EndStreamAt(file->stream, length));
  if (file->failed || length > file->capacity) return false;
  // Only the size changes. The position stays, so a later write goes on from there and raises the
  // size again.
  file->size = length;
  return true;
}

std::size_t ReadFile(void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (InMemory(file)) return ReadMemory(buffer, itemSize, itemCount, file);
  return ReadStream(buffer, itemSize, itemCount, file);
}

int ReadError(const File* file) { return file->readError.load(); }

std::size_t WriteFile(const void* buffer, std::size_t itemSize, std::size_t itemCount, File* file) {
  if (InMemory(file)) return WriteMemory(buffer, itemSize, itemCount, file);
  if (file->failed) return 0;
  if (FaultDue(FileCall::kWrite)) {
    file->failed = true;
    return 0;
  }
  const std::size_t written = WriteStream(buffer, itemSize, itemCount, file->stream);
  // One short write fails the file for good, so later writes return 0 and CloseFile reports it as
  // cut.
  if (written < itemCount) file->failed = true;
  if (file->watch != nullptr && file->watch->wrote != nullptr) {
    // Told of the complete items that went out, even for a short write: 3 of 5 items of 4 bytes
    // count as 12.
    file->watch->wrote(file->watch->context, static_cast<std::uint64_t>(written) * itemSize);
  }
  return written;
}

bool AtEndOfFile(File* file) {
  if (InMemory(file)) return file->atEnd;
  // A failed read need not set the end-of-file indicator, so a loop waiting for the end could run
  // on without the first test.
  return file->readError != 0 || std::feof(file->stream) != 0;
}

void SkipBytes(File* file, std::uint64_t count) {
  if (count == 0) return;
  if (InMemory(file)) {
    const std::uint64_t left = file->size - file->position;
    if (count <= left) {
      file->position += count;
    } else {
      // As a read of the skipped bytes would: the end is met.
      file->position = file->size;
      file->atEnd = true;
    }
    return;
  }
  std::FILE* stream = file->stream;
  std::uint64_t size = 0;
  if (RegularFileSize(stream, size) && count <= static_cast<std::uint64_t>(INT64_MAX)) {
    // A regular file: seek, and mark the end when the skip runs past it so that
    // the next read meets the end exactly as a read of the skipped bytes would.
    const std::int64_t here = TellFile(stream);
    // Compared by subtraction so that the sum below cannot overflow the signed range that file
    // positions have.
    if (here >= 0 && static_cast<std::uint64_t>(here) <= static_cast<std::uint64_t>(INT64_MAX) - count) {
      const std::uint64_t target = static_cast<std::uint64_t>(here) + count;
      // Seeking beyond the end would succeed and leave no mark, hence the two cases. In a file of
      // 100 bytes, a skip of 60 from 40 is a plain seek to the end; a skip of 61 goes through the
      // probe.
      if (target <= size) {
        if (Seek(stream, target)) return;
      } else if (SeekEnd(stream)) {
        unsigned char probe;
        (void)ReadStream(&probe, 1, 1, file);  // sets the end-of-file indicator
        return;
      }
    }
  }
  // Where a seek is not possible, or failed and left the position as it was.
  unsigned char piece[4096];
  while (count > 0) {
    // A skip of 10000 bytes reads 4096, 4096 and 1808; a short piece means the end or a failure,
    // and ReadStream has recorded which.
    const std::size_t want = count < sizeof piece ? static_cast<std::size_t>(count) : sizeof piece;
    const std::size_t got = ReadStream(piece, 1, want, file);
    count -= got;
    if (got < want) return;
  }
}

bool ReadsAnywhere(File* file, std::uint64_t& position) {
  if (InMemory(file)) {
    position = file->position;
    return true;
  }
  std::uint64_t size = 0;
  const std::int64_t here = TellFile(file->stream);
  if (!RegularFileSize(file->stream, size) || here < 0) return false;
  position = static_cast<std::uint64_t>(here);
  return true;
}

std::size_t ReadFileAt(File* file, void* buffer, std::size_t bytes, std::uint64_t offset) {
  if (!InMemory(file)) {
    if (file->readError.load() != 0) return 0;
    if (FaultDue(FileCall::kRead)) {
      file->readError = errno;
      return 0;
    }
    // The code goes through a local and is stored only when it is not 0, so that a good read on
    // one thread cannot wipe out a failure recorded by another.
    int error = 0;
    const std::size_t got = ReadStreamAt(file->stream, buffer, bytes, offset, error);
    if (error != 0) file->readError = error;
    return got;
  }
  // Tested first so that the subtraction below cannot wrap. Neither position nor atEnd is touched,
  // which lets threads read the block at once.
  if (offset >= file->size) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, file->size - offset));
  std::memcpy(buffer, file->readBytes + offset, count);
  return count;
}

bool HeldInMemory(const File* file) { return InMemory(file); }

const std::uint8_t* ViewFileAt(const File* file, std::uint64_t bytes, std::uint64_t offset, std::size_t& got) {
  got = 0;
  if (!InMemory(file) || file->readBytes == nullptr) return nullptr;
  if (offset < file->size) got = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, file->size - offset));
  // An offset at or past the end gives the block's end with `got` 0, not null, since null tells
  // the caller to read instead. With 100 bytes, 64 asked for at offset 80 give 20.
  return file->readBytes + (offset < file->size ? offset : file->size);
}

std::uint64_t BytesLeft(File* file) {
  if (InMemory(file)) return file->size - file->position;
  std::uint64_t size = 0;
  if (!RegularFileSize(file->stream, size)) return UINT64_MAX;
  const std::int64_t here = TellFile(file->stream);
  if (here < 0) return UINT64_MAX;
  // The position can lie beyond the size, for one when the file has shrunk; the subtraction would
  // then wrap to a huge number.
  if (static_cast<std::uint64_t>(here) >= size) return 0;
  return size - static_cast<std::uint64_t>(here);
}

bool FlushFile(File* file) {
  if (InMemory(file)) return !file->failed;
  return Flush(file) && std::ferror(file->stream) == 0;
}

bool CloseFile(File* file) {
  if (InMemory(file)) {
    const bool clean = !file->failed;
    delete file;
    return clean;
  }
  // Taken before the close, after which the stream may no longer be asked.
  const bool clean = std::ferror(file->stream) == 0 && !file->failed;
  const bool injected = FaultDue(FileCall::kClose);
  // An injected failure still closes the stream for real, so nothing leaks; its code is kept aside
  // because the close may change errno.
  const int error = errno;
  bool closed = file->borrowed ? FlushStream(file->stream) : CloseStream(file->stream);
  if (injected) {
    closed = false;
    errno = error;
  }
  // The File is gone even when the result is false, so the caller must not close it again.
  delete file;
  return clean && closed;
}

void DiscardFile(File* file, const char* path) {
  if (!InMemory(file)) DiscardStream(file->stream, path);
  delete file;
}

#ifdef BMPTRACE_TEST_HOOKS
void FailFileCall(FileCall call, std::uint64_t nth, int error) {
  FaultPlan& plan = faultPlans[static_cast<int>(call)];
  // Turned off first and set last, so that a call on another thread cannot match a plan that is
  // only half changed.
  plan.failAt = 0;
  plan.made = 0;
  plan.error = error;
  plan.failAt = nth;
}

std::uint64_t FileCallsMade(FileCall call) { return faultPlans[static_cast<int>(call)].made.load(); }
#endif

// errno belongs to the calling thread and later calls may change it, so this must be asked on the
// thread that failed, right after the failure.
int LastSystemError() { return errno; }

// A later strerror call may overwrite the text, so it is to be used or copied at once.
const char* DescribeSystemError(int code) { return std::strerror(code); }

}  // namespace bmptrace::platform
