// The progress line of a batch on a terminal: "[3/120] 0:04 photos/cat.bmp",
// redrawn in place on standard error, and a summary line at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace bmptrace::tool {

// Elapsed time as m:ss, or h:mm:ss from one hour on.
std::string FormatElapsed(std::chrono::seconds elapsed);

// The line for file `number` of `total`, at most `columns` screen columns wide
// (CJK characters and emoji take two, combining marks none): a long file name
// keeps its end ("...ther/cat.bmp"), whole UTF-8 characters only, and control
// characters and bytes that are not UTF-8 show as '?' so that they cannot
// move the cursor.
std::string FormatProgressLine(std::size_t number, std::size_t total, std::chrono::seconds elapsed,
                               const char* fileName, std::size_t columns);

class ProgressLine {
 public:
  // Draws only when `enabled`; `columns` is the terminal's width.
  ProgressLine(std::FILE* stream, bool enabled, std::size_t columns);

  // Shows that file `number` of `total` is being traced.
  void Show(std::size_t number, std::size_t total, const char* fileName);
  // Removes the line, so that a message can take its place.
  void Clear();
  // Replaces the line by a summary of the batch.
  void Finish(std::size_t traced, std::size_t total, const char* folder);

 private:
  std::chrono::seconds Elapsed() const;
  void Draw(const std::string& text);

  std::FILE* stream_;
  bool enabled_;
  std::size_t columns_;
  std::size_t drawnColumns_ = 0;  // what the line on the screen holds now
  std::chrono::steady_clock::time_point start_;
};

// Whether standard error is a terminal, and its width (80 when unknown).
bool StandardErrorIsTerminal();
std::size_t StandardErrorColumns();

}  // namespace bmptrace::tool
