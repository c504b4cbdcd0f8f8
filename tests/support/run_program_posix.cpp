/*
 * Starts a program in a forked child, collects what it writes, then waits for it and turns its
 * wait status into a ProgramResult. RunProgramWith joins the child to three pipes, applies
 * redirections and limits in the child alone, and serves the pipes in one poll loop; RunProgram
 * does the same with an empty setup. RunInTerminal uses a pseudo-terminal in place of the pipes.
 * ShowOnScreen starts nothing: it replays such output into lines of text.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace bmptrace::testing {

namespace {

// Where the programs under test are foreign to this machine, the emulator that
// runs them (its words separated by '|'), empty otherwise.
std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
#ifdef BMPTRACE_EMULATOR
  std::string rest = BMPTRACE_EMULATOR;
  // Each turn takes the word before the first bar and erases both; "a|b" leaves "b" for the line
  // after the loop.
  for (std::size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1)) {
    words.push_back(rest.substr(0, bar));
  }
  if (!rest.empty()) words.push_back(rest);
#endif
  return words;
}

// The emulator's words (if any), the program and its arguments.
std::vector<std::string> CommandOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = EmulatorWords();
  command.push_back(program);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Replaces the child process by `command`; returns only when that fails.
void Exec(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

// Waits for the child and reaps it, so it may be called once a child. Exit code 3 gives 3 and
// signal 0; a child ended by a signal gives -1 and that signal's number.
int ExitStatusOf(pid_t child, int* signalNumber = nullptr) {
  int status = 0;
  waitpid(child, &status, 0);
  if (signalNumber != nullptr) *signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  return RunProgramWith(program, arguments, ProgramSetup{});
}

ProgramResult RunProgramWith(const std::string& program, const std::vector<std::string>& arguments,
                             const ProgramSetup& setup) {
  const std::vector<std::string> command = CommandOf(program, arguments);
  int in[2];
  int out[2];
  int err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // The fork comes before SIGPIPE is ignored below: an ignored signal stays ignored through exec,
  // and the program would inherit it.
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // With its own copy of this write end open, the program would never see its input end.
    close(in[1]);
    close(out[0]);
    close(err[0]);
    if (!setup.inputFile.empty()) {
      const int file = open(setup.inputFile.c_str(), O_RDONLY);
      if (file < 0) _exit(126);
      dup2(file, STDIN_FILENO);
      close(file);
    }
    if (setup.dataLimit != 0) {
      rlimit limit{};
      getrlimit(RLIMIT_DATA, &limit);
      // Only the soft limit changes; the hard one is passed back as it was read.
      limit.rlim_cur = static_cast<rlim_t>(setup.dataLimit);
      setrlimit(RLIMIT_DATA, &limit);
    }
    if (!setup.outputFile.empty()) {
      const int file =
          open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | (setup.appendOutput ? O_APPEND : O_TRUNC), 0666);
      if (file < 0) _exit(126);
      dup2(file, STDOUT_FILENO);
      close(file);
    }
    if (setup.fileSizeLimit != 0) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(setup.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Set in both cases, because the child inherits an ignored SIGXFSZ, which a FileSizeLimit in
    // this process leaves behind. By default the signal ends the program; ignored, the write fails
    // with EFBIG.
    signal(SIGXFSZ, setup.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    Exec(command);
    _exit(127);
  }
  // While this process held the write ends of the output pipes, its reads would never reach their
  // end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A program that does not read its input must not stop this one.
  const auto previousPipeAction = signal(SIGPIPE, SIG_IGN);
  ProgramResult result;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  std::size_t fed = 0;
  if (setup.input.empty()) {
    close(in[1]);
    // poll skips a negative descriptor and clears its revents.
    fds[2].fd = -1;
  }
  // Counts the two output pipes only; unfinished input does not keep the loop going.
  int open = 2;
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) break;
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in[1], setup.input.data() + fed, setup.input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n <= 0 || fed == setup.input.size()) {
        close(in[1]);
        fds[2].fd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and the read
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // The program may close its outputs with input still unsent; without this close it could wait
  // for more input while the wait below waits for it.
  if (fds[2].fd >= 0) close(in[1]);
  signal(SIGPIPE, previousPipeAction);
  result.inputTaken = fed;
  result.exitStatus = ExitStatusOf(child, &result.signal);
  return result;
}

ProgramResult RunInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    Exec(CommandOf(program, arguments));
    _exit(127);
  }
  ProgramResult result;
  char buffer[4096];
  // Reading fails with EIO once the program has exited and the terminal closed.
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  result.exitStatus = ExitStatusOf(child);
  return result;
}

// A line feed moves down without returning to column 0, so "ab\ncd" shows "cd" indented by two; a
// terminal by default sends "\r\n". Empty lines at the end are dropped, those between others kept.
Screen ShowOnScreen(const std::string& written, int columns) {
  Screen screen;
  std::size_t row = 0;
  std::size_t column = 0;
  for (char c : written) {
    if (screen.lines.size() <= row) screen.lines.resize(row + 1);
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
    } else {
      // The wrap waits for the next character: at 4 columns "abcd" stays on its line, and a fifth
      // character sets `wrapped` and starts the next.
      if (column == static_cast<std::size_t>(columns)) {
        screen.wrapped = true;
        ++row;
        column = 0;
        if (screen.lines.size() <= row) screen.lines.resize(row + 1);
      }
      std::string& line = screen.lines[row];
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // Trailing spaces are what wiped a longer line; the screen shows nothing there.
  for (std::string& line : screen.lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!screen.lines.empty() && screen.lines.back().empty()) screen.lines.pop_back();
  return screen;
}

}  // namespace bmptrace::testing
