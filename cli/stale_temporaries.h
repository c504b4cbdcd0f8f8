// The temporary files that a killed run of the tool (or of any program of
// the library) left beside its outputs: ".NAME.XXXXXXXX.tmp", NAME the
// output's file name (its first 200 bytes when longer), XXXXXXXX eight
// hexadecimal digits. The library holds an advisory lock (flock) on such a
// file for as long as it writes it, so that one whose lock can be taken
// belongs to no living writer.
#pragma once

#include <string>
#include <vector>

namespace bmptrace::tool {

// Removes, from the folder that holds them, the stale temporary files of
// `outputs`: regular files of that name pattern, not links, of this
// process's user, with one name only, unchanged for a minute, and whose lock
// can be taken at once. Anything else is left alone. Nothing happens on
// Windows, whose open files cannot be removed anyway.
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& outputs);

}  // namespace bmptrace::tool
