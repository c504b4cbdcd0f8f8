// What each system's side gives the shared part of output files
// (output_file.cpp): links, the kind of an existing output, exclusive
// creation of a temporary file, and renaming it into place.
#pragma once

#include <cstdint>
#include <cstdio>

namespace bmptrace::platform {

// What lies at an output's name.
struct ExistingOutput {
  enum class Kind { kMissing, kRegular, kFolder, kOther };
  Kind kind = Kind::kMissing;
  bool nameTaken = false;  // the given name exists (as a link too, even a dangling one)
  unsigned permissions = 0;
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};

// The name of the file that `path` ends at once its symbolic links are
// followed (the file need not exist): allocated (NewText), null
// with errno set on failure (ELOOP, ENOMEM; EACCES for a link in a sticky
// folder that anyone may write to, owned neither by this process's user nor
// by the folder's owner, which the system would not follow either). Where links are not followed, a
// copy of `path`.
char* FollowLinks(const char* path);

// What lies at `destination` (links followed) and whether `path` itself exists.
ExistingOutput InspectOutput(const char* path, const char* destination);

// Creates the temporary file `path`, which must not exist, for writing, with
// the permissions (and, where the system allows, the owner) of `existing`
// when that is a regular file. Null with errno set on failure (EEXIST when
// the name is taken).
std::FILE* CreateTemporary(const char* path, const ExistingOutput& existing);

// Renames `temporary` to `destination`; when `mayReplace` is false the rename
// fails with EEXIST, at once, where `destination` exists. False with errno
// set on failure.
bool MoveIntoPlace(const char* temporary, const char* destination, bool mayReplace);

// Tells the system that the new, empty temporary file `stream` will hold
// `bytes` bytes, before any is written, where that makes the writes cheaper
// (the blocks are taken at once instead of write by write). Nothing changes
// when the system cannot do it: the writes then go as they would have, and
// decide. Keeps errno.
void ReserveTemporary(std::FILE* stream, std::uint64_t bytes);

// Removes the file `path`, keeping errno.
void RemoveFileNamed(const char* path);

// True when `path` leads to an existing file (of any kind).
bool ExistingFile(const char* path);

// True when both names lead to one existing file.
bool SameExistingFile(const char* a, const char* b);

// A number that differs between processes running at once.
std::uint64_t ProcessNumber();

}  // namespace bmptrace::platform
