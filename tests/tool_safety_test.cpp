// The tool never loses a file: existing outputs kept without -f, the input
// never replaced by its own trace, outputs complete or absent after a full
// disk, a file size limit or a signal; and the conventions a user of
// compression tools expects: "-" for standard streams, combined and
// shortened options, lists of files, many files at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#endif

#include "bmptrace.h"
#include "support/bmp_bytes.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::RunProgram;
using testing::TempFolder;

const std::string kTool = BMPTRACE_TOOL_PATH;
const Bytes kOld = {'o', 'l', 'd'};

Bytes Picture(int width, int height) {
  std::vector<std::vector<ColorQuad>> rows(height, std::vector<ColorQuad>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rows[y][x] = Rgb(static_cast<std::uint8_t>(x * 37 + y), static_cast<std::uint8_t>(y * 11), static_cast<std::uint8_t>(x ^ y));
    }
  }
  return testing::Rgb24File(rows);
}

// What the library writes for `input`.
Bytes Traced(const TempFolder& folder, const std::string& input) {
  const std::string output = folder.File("reference.out");
  BMPTrace(testing::Wide(input).c_str(), testing::Wide(output).c_str());
  Bytes bytes = testing::ReadBytes(output);
  std::filesystem::remove(output);
  return bytes;
}

using Names = std::vector<std::string>;

// Two pictures and -o forgotten: the second is an existing output, kept.
TEST(ToolKeepsFiles, TwoInputsWithoutAFolderKeepTheSecond) {
  TempFolder folder;
  const std::string first = folder.Write("one.bmp", Picture(7, 6));
  const std::string second = folder.Write("two.bmp", Picture(5, 4));
  const auto result = RunProgram(kTool, {first, second});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + second + ": exists; use -f to overwrite\n");
  EXPECT_EQ(testing::ReadBytes(second), Picture(5, 4));
  EXPECT_EQ(folder.Names(), (Names{"one.bmp", "two.bmp"}));
}

TEST(ToolKeepsFiles, ForceReplacesAnExistingOutput) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", Picture(7, 6));
  const std::string output = folder.Write("out.bmp", kOld);
  for (const char* force : {"-f", "--force", "--fo"}) {
    testing::WriteBytes(output, kOld);
    const auto result = RunProgram(kTool, {force, input, output});
    EXPECT_EQ(result.exitStatus, 0) << force << result.err;
    EXPECT_EQ(testing::ReadBytes(output), Traced(folder, input)) << force;
  }
  EXPECT_EQ(folder.Names(), (Names{"in.bmp", "out.bmp"}));
}

// The input is never replaced by its own trace, even with -f: the same name,
// another path to it, a hard link; in both forms.
TEST(ToolKeepsFiles, TheInputIsNeverItsOwnOutput) {
  TempFolder folder;
  const std::string input = folder.Write("same.bmp", Picture(7, 6));
  std::filesystem::create_hard_link(input, folder.File("link.bmp"));
  for (const std::string& output : {input, folder.path() + "/./same.bmp", folder.File("link.bmp")}) {
    const auto result = RunProgram(kTool, {"-f", input, output});
    EXPECT_EQ(result.exitStatus, 1) << output;
    EXPECT_EQ(result.err, "bmptrace: " + output + ": " + bmptrace_strerror(BMPTRACE_E_SAME_FILE) + "\n");
  }
  const auto batch = RunProgram(kTool, {"-f", input, "-o", folder.path()});
  EXPECT_EQ(batch.exitStatus, 1);
  EXPECT_EQ(testing::ReadBytes(input), Picture(7, 6));
  EXPECT_EQ(folder.Names(), (Names{"link.bmp", "same.bmp"}));
}

TEST(ToolKeepsFiles, ABatchKeepsExistingOutputsWithoutForce) {
  TempFolder folder;
  const std::string a = folder.Write("a.bmp", Picture(7, 6));
  const std::string b = folder.Write("b.bmp", Picture(5, 4));
  std::filesystem::create_directory(folder.File("out"));
  const std::string kept = folder.Write("out/a.bmp", kOld);
  auto result = RunProgram(kTool, {a, b, "-o", folder.File("out")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + kept + ": exists; use -f to overwrite\n");
  EXPECT_EQ(testing::ReadBytes(kept), kOld);
  EXPECT_EQ(testing::ReadBytes(folder.File("out/b.bmp")), Traced(folder, b));
  result = RunProgram(kTool, {"-qf", a, b, "-o", folder.File("out")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::ReadBytes(kept), Traced(folder, a));
  EXPECT_EQ(folder.Names("out"), (Names{"a.bmp", "b.bmp"}));
}

// A batch none of whose files can be written leaves no folder behind.
TEST(ToolKeepsFiles, NoFolderWhenNothingCanBeWrittenIntoIt) {
  TempFolder folder;
  const std::string bad = folder.Write("bad.bmp", Bytes{'G', 'I', 'F'});
  const auto result = RunProgram(kTool, {bad, folder.File("missing.bmp"), "-o", folder.File("out")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_FALSE(FileExists(folder.File("out")));
}

#ifndef _WIN32
// A full device, and a file size limit that a write passes: with SIGXFSZ
// ignored the write fails (EFBIG) and the tool says so; with its default
// action the tool ends with that signal. Either way the existing output, a
// symbolic link's target here, keeps its bytes and no temporary file stays.
TEST(ToolKeepsFiles, AFullDiskOrAFileSizeLimitLosesNothing) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", Picture(400, 300));
  auto result = RunProgram(kTool, {input, "/dev/full"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: /dev/full: cannot write (No space left on device)\n");

  std::filesystem::create_directory(folder.File("real"));
  const std::string target = folder.Write("real/out.bmp", kOld);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = folder.File("out.bmp");
  std::filesystem::create_symlink("real/out.bmp", link);
  testing::ProgramSetup limited;
  limited.fileSizeLimit = 100000;  // the trace is 360 054 bytes
  for (const bool ignored : {true, false}) {
    limited.ignoreFileSizeSignal = ignored;
    result = testing::RunProgramWith(kTool, {"-f", input, link}, limited);
    if (ignored) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "bmptrace: " + link + ": cannot write (File too large)\n");
    } else {
      EXPECT_EQ(result.signal, SIGXFSZ) << result.err;
    }
    EXPECT_EQ(testing::ReadBytes(target), kOld);
    EXPECT_EQ(folder.Names(), (Names{"in.bmp", "out.bmp", "real"}));
    EXPECT_EQ(folder.Names("real"), Names{"out.bmp"});
  }
  // Without a limit the link's target is replaced and keeps its permissions.
  result = RunProgram(kTool, {"-f", input, link});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::ReadBytes(target), Traced(folder, input));
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// "-" is standard input and standard output, through pipes.
TEST(ToolConventions, DashIsTheStandardStreams) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", Picture(9, 8));
  const Bytes traced = Traced(folder, input);
  testing::ProgramSetup piped;
  piped.input = std::string(reinterpret_cast<const char*>(Picture(9, 8).data()), Picture(9, 8).size());
  auto result = testing::RunProgramWith(kTool, {"-", "-"}, piped);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(Bytes(result.out.begin(), result.out.end()), traced);
  result = testing::RunProgramWith(kTool, {"-", folder.File("out.bmp")}, piped);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::ReadBytes(folder.File("out.bmp")), traced);
  result = RunProgram(kTool, {input, "-"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(Bytes(result.out.begin(), result.out.end()), traced);
  // Standard output is written where it stands and left as long as it is:
  // a file it is appended to keeps what it held before the picture.
  const std::string appended = folder.Write("appended", Bytes{'h', 'e', 'a', 'd'});
  testing::ProgramSetup append;
  append.outputFile = appended;
  append.appendOutput = true;
  result = testing::RunProgramWith(kTool, {input, "-"}, append);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  Bytes expected{'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), traced.begin(), traced.end());
  EXPECT_EQ(testing::ReadBytes(appended), expected);
  // A full standard output fails the picture, naming standard output.
  testing::ProgramSetup full;
  full.outputFile = "/dev/full";
  result = testing::RunProgramWith(kTool, {input, "-"}, full);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: standard output: cannot write (No space left on device)\n");
  // Standard input that is not a picture, and a terminal as standard output.
  piped.input = "GIF89a";
  result = testing::RunProgramWith(kTool, {"-", "-"}, piped);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: standard input: not a BMP file\n");
  EXPECT_EQ(result.out, "");
  result = testing::RunInTerminal(kTool, {"in.bmp", "-"}, folder.path(), 200);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("bmptrace: standard output: is a terminal"), std::string::npos) << result.out;
}

// --help and --version fail when their text cannot be written.
TEST(ToolConventions, HelpFailsWhenStandardOutputIsFull) {
  for (const char* option : {"--help", "--version", "--he"}) {
    testing::ProgramSetup full;
    full.outputFile = "/dev/full";
    const auto result = testing::RunProgramWith(kTool, {option}, full);
    EXPECT_EQ(result.exitStatus, 1) << option;
    EXPECT_EQ(result.err, "bmptrace: cannot write to standard output (No space left on device)\n") << option;
  }
}

// Names from a list, one a line or NUL-separated, from a file or from
// standard input, after those of the command line.
TEST(ToolConventions, FilesFromAList) {
  TempFolder folder;
  const std::string a = folder.Write("a.bmp", Picture(7, 6));
  const std::string b = folder.Write("b b.bmp", Picture(5, 4));
  const std::string c = folder.Write("c.bmp", Picture(6, 6));
  testing::WriteBytes(folder.File("list"), Bytes(a.begin(), a.end()));
  const std::string nulList = b + '\0' + c + '\0';
  testing::ProgramSetup piped;
  piped.input = nulList;
  auto result = testing::RunProgramWith(kTool, {"--files-from=-", "--null", "-o", folder.File("out")}, piped);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(folder.Names("out"), (Names{"b b.bmp", "c.bmp"}));
  piped.input = b + "\n\n" + c + "\n";
  result = testing::RunProgramWith(kTool, {"-q", "--files-from", "-", "--output=" + folder.File("lines")}, piped);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(folder.Names("lines"), (Names{"b b.bmp", "c.bmp"}));
  result = RunProgram(kTool, {c, "--files-f=" + folder.File("list"), "-o", folder.File("both")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(folder.Names("both"), (Names{"a.bmp", "c.bmp"}));
  result = RunProgram(kTool, {"--files-from=" + folder.File("missing"), "-o", folder.File("none")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + folder.File("missing") + ": cannot open (No such file or directory)\n");
}

// A name with control characters stays on one line in a message.
// Standard input that is a file: its own trace never replaces it either,
// even with -f, as with its name or /dev/stdin.
TEST(ToolKeepsFiles, StandardInputIsNeverItsOwnOutput) {
  TempFolder folder;
  const std::string input = folder.Write("same.bmp", Picture(7, 6));
  std::filesystem::create_hard_link(input, folder.File("link.bmp"));
  testing::ProgramSetup fromFile;
  fromFile.inputFile = input;
  for (const std::string& output : {input, folder.File("link.bmp")}) {
    const auto result = testing::RunProgramWith(kTool, {"-f", "-", output}, fromFile);
    EXPECT_EQ(result.exitStatus, 1) << output;
    EXPECT_EQ(result.err, "bmptrace: " + output + ": " + bmptrace_strerror(BMPTRACE_E_SAME_FILE) + "\n");
    EXPECT_EQ(testing::ReadBytes(input), Picture(7, 6));
  }
  const auto other = testing::RunProgramWith(kTool, {"-", folder.File("other.bmp")}, fromFile);
  EXPECT_EQ(other.exitStatus, 0) << other.err;
  EXPECT_EQ(testing::ReadBytes(folder.File("other.bmp")), Traced(folder, input));
}

// Standard input is read only as far as the picture its header declares:
// a stream that is no BMP file, or whose header alone is refused, is judged
// on its first bytes, and what follows a picture is never read. The stream
// here goes on well past the pipe's buffer, so that a tool reading all of it
// takes all of it.
TEST(ToolConventions, StandardInputIsReadOnlyAsFarAsThePicture) {
  TempFolder folder;
  const Bytes picture = Picture(9, 8);
  const std::string traced = [&] {
    const Bytes bytes = Traced(folder, folder.Write("in.bmp", picture));
    return std::string(bytes.begin(), bytes.end());
  }();
  const Bytes large = testing::HeaderBytes([] {
    testing::BmpFields fields;
    fields.biWidth = 100;
    fields.biHeight = 100;
    return fields;
  }());
  const std::string endless(16u << 20, '\0');
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    int exitStatus;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"zeros", endless, {}, 1, "", "bmptrace: standard input: not a BMP file\n"},
      {"a picture, then more", std::string(picture.begin(), picture.end()) + endless, {}, 0, traced, ""},
      {"a header over the pixel limit", std::string(large.begin(), large.end()) + endless,
       {"--max-pixels=1000"}, 1, "", "bmptrace: standard input: too many pixels\n"},
  };
  for (const Case& c : cases) {
    testing::ProgramSetup piped;
    piped.input = c.input;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-", "-"});
    const auto result = testing::RunProgramWith(kTool, arguments, piped);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_TRUE(result.out == c.out) << c.what;
    EXPECT_LT(result.inputTaken, c.input.size()) << c.what;
  }
}

#if !defined(BMPTRACE_ADDRESS_SANITIZER) && !defined(BMPTRACE_EMULATOR)
// A stream of the picture it declares that does not fit in the memory the
// process may take: the tool says so, as for any picture, and does not abort.
// (The sanitizers' shadow memory and an emulator's own need no such limit.)
TEST(ToolConventions, StandardInputBeyondTheMemoryIsOutOfMemory) {
  testing::BmpFields fields;
  fields.biWidth = 16384;
  fields.biHeight = 16384;
  fields.biBitCount = 32;
  const Bytes header = testing::HeaderBytes(fields);
  testing::ProgramSetup piped;
  piped.input = std::string(header.begin(), header.end()) + std::string(96u << 20, '\x55');
  piped.dataLimit = 48u << 20;
  const auto result = testing::RunProgramWith(kTool, {"-", "-"}, piped);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, std::string("bmptrace: standard input: ") + bmptrace_strerror(BMPTRACE_E_OUT_OF_MEMORY) + "\n");
}
#endif

// A batch removes the temporary files that a killed run left for its own
// outputs, and nothing else: not one that a writer holds (its lock), one
// written in the last minute, one of another output, another user's, a
// link, a file of two names, or a name off the pattern.
TEST(ToolKeepsFiles, ABatchRemovesOnlyItsOwnStaleTemporaries) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", Picture(7, 6));
  const std::string out = folder.File("out");
  std::filesystem::create_directory(out);
  struct Case {
    const char* name;
    bool removed;
    enum { kPlain, kLocked, kFresh, kOtherUser, kLink, kTwoNames } kind;
  };
  const Case cases[] = {
      {".in.bmp.0123abcd.tmp", true, Case::kPlain},
      {".in.bmp.89abcdef.tmp", false, Case::kLocked},
      {".in.bmp.fedcba98.tmp", false, Case::kFresh},
      {".in.bmp.76543210.tmp", false, Case::kOtherUser},
      {".in.bmp.11111111.tmp", false, Case::kLink},
      {".in.bmp.22222222.tmp", false, Case::kTwoNames},
      {".other.bmp.0123abcd.tmp", false, Case::kPlain},
      {".in.bmp.0123ABCD.tmp", false, Case::kPlain},
      {".in.bmp.0123abc.tmp", false, Case::kPlain},
      {"in.bmp.0123abcd.tmp", false, Case::kPlain},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    const std::string path = out + "/" + c.name;
    if (c.kind == Case::kLink) {
      const std::string target = folder.Write("target", kOld);
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      continue;
    }
    testing::WriteBytes(path, kOld);
    if (c.kind == Case::kTwoNames) std::filesystem::create_hard_link(path, folder.File("second-name"));
    if (c.kind == Case::kOtherUser && (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0)) continue;
    if (c.kind == Case::kLocked) {
      held.push_back(open(path.c_str(), O_RDONLY));
      ASSERT_EQ(flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
    if (c.kind != Case::kFresh) {
      const timeval twoMinutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
      ASSERT_EQ(utimes(path.c_str(), twoMinutesAgo), 0);
    }
  }
  const auto result = RunProgram(kTool, {"-q", input, "-o", out});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  for (const Case& c : cases) {
    const std::string path = out + "/" + c.name;
    if (c.kind == Case::kOtherUser && geteuid() != 0) continue;
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info) != 0, c.removed) << c.name;
  }
  for (const int descriptor : held) close(descriptor);
}

TEST(ToolConventions, ControlCharactersInNamesAreEscaped) {
  TempFolder folder;
  const std::string bad = folder.Write("bad\nname\x1b[2J.bmp", Bytes{'G', 'I', 'F'});
  const auto result = RunProgram(kTool, {bad, folder.File("out.bmp")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + folder.path() + "/bad\\nname\\x1b[2J.bmp: not a BMP file\n");
}
#endif

// Many files at once: the same files and the same messages, in the same
// order, as one at a time, on a batch with failures among the pictures.
TEST(ToolConventions, JobsGiveTheSameOutputAsOneAtATime) {
  TempFolder folder;
  std::vector<std::string> inputs;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(10 + i) + ".bmp";
    inputs.push_back(i % 4 == 1 ? folder.Write(name, Bytes{'B', 'M', 1})
                     : i % 4 == 3 ? folder.File(name)  // missing
                                  : folder.Write(name, Picture(40 + 13 * i, 30 + 7 * i)));
  }
  inputs.push_back(inputs[0]);  // the same name twice
  std::string reference;
  for (const char* jobs : {"1", "4", "0"}) {
    std::vector<std::string> arguments = {"-j", jobs, "-o", folder.File(std::string("out") + jobs)};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const auto result = RunProgram(kTool, arguments);
    EXPECT_EQ(result.exitStatus, 1) << jobs;
    if (reference.empty()) reference = result.err;
    EXPECT_EQ(result.err, reference) << jobs;
    const Names names = folder.Names(std::string("out") + jobs);
    EXPECT_EQ(names, (Names{"p10.bmp", "p12.bmp", "p14.bmp", "p16.bmp", "p18.bmp", "p20.bmp"})) << jobs;
    for (const std::string& name : names) {
      EXPECT_EQ(testing::ReadBytes(folder.File(std::string("out") + jobs + "/" + name)),
                testing::ReadBytes(folder.File(std::string("out1/") + name)))
          << jobs << " " << name;
    }
  }
  EXPECT_NE(reference.find("p11.bmp: header cut short\n"), std::string::npos) << reference;
  EXPECT_NE(reference.find("same file name as"), std::string::npos) << reference;
}

}  // namespace
}  // namespace bmptrace
