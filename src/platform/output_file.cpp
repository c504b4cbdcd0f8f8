// The part of output files that is the same on every system: the temporary
// file's name, and the order of opening, writing, renaming and removing.
#include "platform/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/output_system.h"
#include "platform/path_separators.h"

namespace bmptrace::platform {

namespace {

// A file name of at most this many bytes keeps all of them in the temporary
// file's name; a longer one keeps its first bytes, so that the temporary name
// stays within the usual limit of 255 bytes.
constexpr std::size_t kKeptNameBytes = 200;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

void Announce(const OutputWatch* watch, const char* temporary) {
  if (watch != nullptr && watch->naming != nullptr) watch->naming(watch->context, temporary);
}

void Finished(const OutputWatch* watch) {
  if (watch != nullptr && watch->finished != nullptr) watch->finished(watch->context);
}

// The failure for a system error while opening: a path that could not be
// converted for want of memory is out of memory, anything else a write failure.
Failure OpenFailure(int error) {
  return error == ENOMEM ? Fail(Problem::kOutOfMemory) : Fail(Problem::kCannotWrite, 0, error);
}

Output* Abandoned(Output* output, Failure& failure, Failure why) {
  failure = why;
  ReleaseOutput(output);
  return nullptr;
}

}  // namespace

char* NewText(std::size_t bytes) { return new (std::nothrow) char[bytes]; }

void ReleaseText(char* text) { delete[] text; }

char* CopyText(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = NewText(length + 1);
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

char* TemporaryNameBeside(const char* destination, std::uint64_t seed) {
  const std::size_t length = std::strlen(destination);
  std::size_t nameStart = length;
  while (nameStart > 0 && std::strchr(kPathSeparators, destination[nameStart - 1]) == nullptr) --nameStart;
  std::size_t nameBytes = length - nameStart;
  if (nameBytes > kKeptNameBytes) {
    // Cut between UTF-8 characters, never inside one.
    nameBytes = kKeptNameBytes;
    while (nameBytes > 0 && (static_cast<unsigned char>(destination[nameStart + nameBytes]) & 0xC0) == 0x80) --nameBytes;
  }
  static const char kDigits[] = "0123456789abcdef";
  char number[8];
  const std::uint64_t mixed = Mix(seed);
  for (int i = 0; i < 8; ++i) number[i] = kDigits[(mixed >> (4 * i)) & 0xF];
  // folder + "." + name + "." + 8 digits + ".tmp" + zero
  char* name = NewText(nameStart + 1 + nameBytes + 1 + 8 + 4 + 1);
  if (name == nullptr) return nullptr;
  char* out = name;
  std::memcpy(out, destination, nameStart);
  out += nameStart;
  *out++ = '.';
  std::memcpy(out, destination + nameStart, nameBytes);
  out += nameBytes;
  *out++ = '.';
  std::memcpy(out, number, 8);
  out += 8;
  std::memcpy(out, ".tmp", 5);
  return name;
}

void ReleaseOutput(Output* output) {
  if (output == nullptr) return;
  ReleaseText(output->temporary);
  ReleaseText(output->destination);
  delete output;
}

Output* OpenOutput(const char* path, const OutputOptions& options, Failure& failure) {
  Output* output = new (std::nothrow) Output;
  if (output == nullptr) return Abandoned(output, failure, Fail(Problem::kOutOfMemory));
  output->mayReplace = options.mayReplace;
  output->watch = options.watch;
  errno = 0;
  output->destination = FollowLinks(path);
  if (output->destination == nullptr) {
    return Abandoned(output, failure, OpenFailure(errno));
  }
  const ExistingOutput existing = InspectOutput(path, output->destination);
  if (existing.kind == ExistingOutput::Kind::kFolder) {
    return Abandoned(output, failure, Fail(Problem::kCannotWrite, 0, EISDIR));
  }
  if (existing.kind == ExistingOutput::Kind::kOther) {
    // A device or a pipe: written as it is, nothing to rename.
    output->file = OpenFileForRewrite(path);
    if (output->file == nullptr) return Abandoned(output, failure, OpenFailure(LastSystemError()));
    output->file->watch = options.watch;
    return output;
  }
  if (!options.mayReplace && existing.nameTaken) return Abandoned(output, failure, Fail(Problem::kOutputExists));

  // A name that is taken by another temporary file gets another number.
  const std::uint64_t seed = ProcessNumber() ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                             (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(output)) << 16);
  std::FILE* stream = nullptr;
  for (std::uint64_t attempt = 0; stream == nullptr && attempt < 32; ++attempt) {
    ReleaseText(output->temporary);
    output->temporary = TemporaryNameBeside(output->destination, seed + attempt * 0x9E3779B97F4A7C15ull);
    if (output->temporary == nullptr) return Abandoned(output, failure, Fail(Problem::kOutOfMemory));
    Announce(options.watch, output->temporary);
    stream = CreateTemporary(output->temporary, existing);
    if (stream == nullptr && errno != EEXIST) break;
  }
  if (stream == nullptr) {
    const int error = errno;
    Finished(options.watch);
    return Abandoned(output, failure, OpenFailure(error));
  }
  output->file = AdoptStream(stream);
  if (output->file == nullptr) {
    RemoveFileNamed(output->temporary);
    Finished(options.watch);
    return Abandoned(output, failure, Fail(Problem::kOutOfMemory));
  }
  output->file->watch = options.watch;
  return output;
}

void ReserveOutput(Output* output, std::uint64_t bytes) {
  if (output == nullptr || output->temporary == nullptr || output->file == nullptr) return;
  if (output->file->stream != nullptr) ReserveTemporary(output->file->stream, bytes);
}

Failure CommitOutput(Output* output) {
  Failure failure;
  if (!CloseFile(output->file)) failure = Fail(Problem::kCannotWrite, 0, LastSystemError());
  output->file = nullptr;
  if (output->temporary != nullptr) {
    if (failure.ok() && !MoveIntoPlace(output->temporary, output->destination, output->mayReplace)) {
      const int error = errno;
      failure = error == EEXIST && !output->mayReplace ? Fail(Problem::kOutputExists)
                                                       : Fail(Problem::kCannotWrite, 0, error);
    }
    if (!failure.ok()) RemoveFileNamed(output->temporary);
    Finished(output->watch);
  }
  ReleaseOutput(output);
  return failure;
}

void AbandonOutput(Output* output) {
  const int saved = errno;
  (void)CloseFile(output->file);
  if (output->temporary != nullptr) {
    RemoveFileNamed(output->temporary);
    Finished(output->watch);
  }
  ReleaseOutput(output);
  errno = saved;
}

Failure CheckOutputBeforeTrace(const char* input, const char* output, const OutputOptions& options, bool mayBeInput) {
  if (!ExistingFile(input)) return Failure{};
  if (!mayBeInput && SameExistingFile(input, output)) return Fail(Problem::kSameFile);
  if (!options.mayReplace) {
    // A file, or a link to one or to nothing; a folder fails as the write's
    // own failure, and a device or a pipe is written, not replaced.
    const ExistingOutput existing = InspectOutput(output, output);
    const bool replaced = existing.kind == ExistingOutput::Kind::kRegular ||
                          (existing.nameTaken && existing.kind == ExistingOutput::Kind::kMissing);
    if (replaced) return Fail(Problem::kOutputExists);
  }
  return Failure{};
}

}  // namespace bmptrace::platform
