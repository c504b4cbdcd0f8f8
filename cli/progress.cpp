#include "progress.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <vector>

namespace bmptrace::tool {

namespace {

// One UTF-8 character of `text` from `at`: its code point and its length in
// bytes; an invalid byte is one character of its own, code point -1.
struct Character {
  long codePoint;
  std::size_t bytes;
};

Character CharacterAt(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {-1, 1};
  long codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {-1, 1};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  static const long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return {-1, 1};
  }
  return {codePoint, length};
}

// The screen columns a character takes: 0 for combining marks and joiners,
// 2 for the wide characters of East Asian scripts and for emoji, 1 otherwise.
// The system's wcwidth would depend on the locale; the ranges are fixed here.
int ColumnsOf(long c) {
  struct Range {
    long first, last;
  };
  static const Range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF},
                                {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static const Range kWide[] = {{0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x2614, 0x2615},
                                {0x2648, 0x2653},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
                                {0x26C4, 0x26C5},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},
                                {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
                                {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
                                {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
                                {0x2B55, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
                                {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
                                {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
                                {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004},
                                {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF},
                                {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
                                {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& range : kZero) {
    if (c >= range.first && c <= range.last) return 0;
  }
  for (const Range& range : kWide) {
    if (c >= range.first && c <= range.last) return 2;
  }
  return 1;
}

// Screen columns of text made printable (Printable).
std::size_t Columns(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character c = CharacterAt(text, at);
    count += static_cast<std::size_t>(ColumnsOf(c.codePoint));
    at += c.bytes;
  }
  return count;
}

// The end of `text` that fits in `columns`, starting on a whole character.
std::string Tail(const std::string& text, std::size_t columns) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); at += CharacterAt(text, at).bytes) starts.push_back(at);
  std::size_t start = text.size();
  std::size_t taken = 0;
  for (std::size_t i = starts.size(); i-- > 0;) {
    const std::size_t width = static_cast<std::size_t>(ColumnsOf(CharacterAt(text, starts[i]).codePoint));
    if (taken + width > columns) break;
    taken += width;
    start = starts[i];
  }
  // A mark that combines with a character left out is left out too.
  while (start < text.size() && ColumnsOf(CharacterAt(text, start).codePoint) == 0) {
    start += CharacterAt(text, start).bytes;
  }
  return text.substr(start);
}

// The text with every control character and every byte that is not part of
// a UTF-8 character shown as '?', so that nothing can move the cursor.
std::string Printable(const char* text) {
  const std::string raw = text;
  std::string out;
  for (std::size_t at = 0; at < raw.size();) {
    const Character c = CharacterAt(raw, at);
    const bool control = c.codePoint < 0x20 || c.codePoint == 0x7F || (c.codePoint >= 0x80 && c.codePoint < 0xA0);
    out += control ? std::string("?") : raw.substr(at, c.bytes);
    at += c.bytes;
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
