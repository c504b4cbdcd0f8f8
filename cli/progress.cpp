#include "progress.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace bmptrace::tool {

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Screen columns of UTF-8 text: one per character.
std::size_t Columns(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += IsContinuationByte(byte) ? 0 : 1;
  return count;
}

// The end of `text` that fits in `columns`, starting on a whole character.
std::string Tail(const std::string& text, std::size_t columns) {
  std::size_t start = text.size();
  std::size_t taken = 0;
  while (start > 0) {
    std::size_t lead = start - 1;
    while (lead > 0 && IsContinuationByte(static_cast<unsigned char>(text[lead]))) --lead;
    if (taken == columns) break;
    ++taken;
    start = lead;
  }
  return text.substr(start);
}

std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    out += (byte < 0x20 || byte == 0x7F) ? '?' : static_cast<char>(byte);
  }
  return out;
}

}  // namespace

std::string FormatElapsed(std::chrono::seconds elapsed) {
  const long long total = elapsed.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string FormatProgressLine(std::size_t number, std::size_t total, std::chrono::seconds elapsed,
                               const char* fileName, std::size_t columns) {
  std::string line = "[" + std::to_string(number) + "/" + std::to_string(total) + "] " + FormatElapsed(elapsed) + " ";
  if (line.size() >= columns) return line.substr(0, columns);
  const std::string name = Printable(fileName);
  const std::size_t room = columns - line.size();
  if (Columns(name) <= room) return line + name;
  if (room <= 3) return line + Tail(name, room);
  return line + "..." + Tail(name, room - 3);
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, std::size_t columns)
    : stream_(stream), enabled_(enabled), columns_(columns), start_(std::chrono::steady_clock::now()) {}

std::chrono::seconds ProgressLine::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
}

// Overwrites the line from its start; spaces wipe what a longer line left,
// which works on every terminal, escape sequences or not.
void ProgressLine::Draw(const std::string& text) {
  std::string out = "\r" + text;
  const std::size_t width = Columns(text);
  if (width < drawnColumns_) {
    out.append(drawnColumns_ - width, ' ');
    out += "\r" + text;
  }
  std::fwrite(out.data(), 1, out.size(), stream_);
  std::fflush(stream_);
  drawnColumns_ = width;
}

void ProgressLine::Show(std::size_t number, std::size_t total, const char* fileName) {
  if (!enabled_) return;
  // The last column stays free: writing into it makes some terminals wrap.
  const std::size_t columns = columns_ > 1 ? columns_ - 1 : 1;
  Draw(FormatProgressLine(number, total, Elapsed(), fileName, columns));
}

void ProgressLine::Clear() {
  if (!enabled_ || drawnColumns_ == 0) return;
  Draw("");
}

void ProgressLine::Finish(std::size_t traced, std::size_t total, const char* folder) {
  if (!enabled_) return;
  const std::string files = total == 1 ? " file" : " files";
  std::string summary = "bmptrace: traced ";
  summary += traced == total ? std::to_string(total) + files
                             : std::to_string(traced) + " of " + std::to_string(total) + files;
  summary += " into " + Printable(folder) + " in " + FormatElapsed(Elapsed());
  if (traced != total) summary += " (" + std::to_string(total - traced) + " failed)";
  Draw(summary);
  std::fputc('\n', stream_);
  drawnColumns_ = 0;
}

#ifdef _WIN32
bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::size_t StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  return 80;
}
#else
bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t StandardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
#endif

}  // namespace bmptrace::tool
