// Output files that appear complete or not at all: the bytes go to a
// temporary file beside the output, which takes the output's name only once
// it is complete, so that an existing output survives every failure. An
// output that is not a regular file (a device, a pipe) is written directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/failure.h"
#include "platform/file.h"

namespace bmptrace::platform {

// Who wants to know the temporary files of a caller's outputs, for example to
// remove them when the process is told to end. The calls come on the thread
// that writes; any of them may be null.
struct OutputWatch {
  void* context = nullptr;
  // A temporary file of this name is about to be created (it may then exist
  // until `finished`).
  void (*naming)(void* context, const char* temporaryPath) = nullptr;
  // The temporary file is gone: renamed into place or removed.
  void (*finished)(void* context) = nullptr;
  // `bytes` more bytes were written to the output.
  void (*wrote)(void* context, std::uint64_t bytes) = nullptr;
};

struct OutputOptions {
  // False: an existing output is refused (kOutputExists), also one that
  // appears while the picture is being written.
  bool mayReplace = true;
  const OutputWatch* watch = nullptr;
};

// An output being written. `file` takes the bytes.
struct Output {
  File* file = nullptr;
  char* temporary = nullptr;    // the temporary file, null when written directly
  char* destination = nullptr;  // the name the temporary file takes
  bool mayReplace = true;
  const OutputWatch* watch = nullptr;
};

// Opens the output `path`. A symbolic link is followed to the file it names
// (existing or not), and the temporary file is made beside that file, with
// an existing file's permission bits: the link keeps pointing where it
// pointed. Null on failure, with `failure` saying why: kCannotWrite (the
// system's reason), kOutputExists, kOutOfMemory.
Output* OpenOutput(const char* path, const OutputOptions& options, Failure& failure);

// Says, before the first write, how many bytes the output will take, so that
// a temporary file can have its room taken at once. An output written
// directly, or a system without the means, takes no notice.
void ReserveOutput(Output* output, std::uint64_t bytes);

// Closes the file and gives the temporary file the output's name, replacing
// an existing file at once. On failure nothing of the output is left and an
// existing file is as it was.
Failure CommitOutput(Output* output);

// Closes the file and removes the temporary file; an output written directly
// is only closed.
void AbandonOutput(Output* output);

// The refusals that need no trace, asked before the input is read: kSameFile
// when `output` names the file `input` (through links, or as another hard
// link of it) unless `mayBeInput`; kOutputExists when the output exists and
// `options` may not replace it (a regular file, or a link to one or to
// nothing; a device or a pipe is written, not replaced, and a folder fails
// when written).
// Nothing is refused when the input does not exist: its read says why.
Failure CheckOutputBeforeTrace(const char* input, const char* output, const OutputOptions& options, bool mayBeInput);

// --- Used by the systems' parts (output_posix.cpp, output_windows.cpp). ---

// The name of a temporary file beside `destination`: its folder, a dot, the
// file's name, a number from `seed` and ".tmp" (".cat.bmp.1a2b3c4d.tmp").
// Allocated (NewText); null when memory runs out.
char* TemporaryNameBeside(const char* destination, std::uint64_t seed);

// File names are held outside the allocator's account, which is the
// picture's: room for `bytes` bytes, null when memory runs out, released by
// ReleaseText (null is ignored).
char* NewText(std::size_t bytes);
void ReleaseText(char* text);

// A copy of `text` (NewText), null when memory runs out.
char* CopyText(const char* text);

// Releases the output's names and the Output itself.
void ReleaseOutput(Output* output);

}  // namespace bmptrace::platform
