// The command-line tool as a user runs it: exit status, messages, and the
// files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/bmp_bytes.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"
#include "bmptrace.h"

namespace bmptrace {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::RunProgram;
using testing::TempFolder;

// Runs the built tool on pictures made in memory and compares its exit status, messages and output
// files with what is expected. SmallPicture and Patched supply the bytes, a TempFolder holds
// inputs and outputs, and RunProgram or RunInTerminal returns status and text. Status 0 stands for
// success, 1 for a file or folder that failed, and 2 for wrong arguments. Traced pictures are
// compared with bytes from the library or from another run of the tool, not with stored pictures,
// so these tests pin agreement between the ways of tracing rather than the look of a trace.
const std::string kTool = BMPTRACE_TOOL_PATH;

// A picture 7 pixels wide and 6 high. At 24 bits a row takes 21 bytes, padded to 24, so the tests
// can tell the width in pixels from the stored width.
Bytes SmallPicture() {
  std::vector<std::vector<ColorQuad>> rows(6, std::vector<ColorQuad>(7));
  for (int y = 0; y < 6; ++y) {
    // The largest values are 40 * 6 = 240 and 30 * 5 = 150, so nothing wraps in a byte and all 42
    // pixels differ in colour.
    for (int x = 0; x < 7; ++x) rows[y][x] = Rgb(static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(30 * y), 90);
  }
  return testing::Rgb24File(rows);
}

// One little-endian header field to overwrite: `width` counts bytes, not bits, and must be at most
// 4, because `value` is shifted right by 8 for each further byte.
struct Patch {
  std::size_t offset;
  std::uint32_t value;
  std::size_t width;
};

// The small picture with header fields replaced.
Bytes Patched(std::initializer_list<Patch> patches) {
  // The pixel data and the file's length stay those of the small picture, whatever size the
  // patched header claims. That lets a test present an enormous picture in a tiny file. Each patch
  // must lie within these bytes, since the index is not checked.
  Bytes bytes = SmallPicture();
  for (const Patch& p : patches) {
    // The lowest byte goes first, as BMP stores numbers: 180000 is 0x0002BF20 and is written as 20
    // BF 02 00.
    for (std::size_t i = 0; i < p.width; ++i) bytes[p.offset + i] = static_cast<std::uint8_t>(p.value >> (8 * i));
  }
  return bytes;
}

TEST(Tool, TracesOneFileSilently) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", SmallPicture());
  const std::string output = folder.File("out.bmp");
  const auto result = RunProgram(kTool, {input, output});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The same bytes as the library writes.
  const std::string viaLibrary = folder.File("lib.bmp");
  // Both outputs go to the same new folder under different names, so neither run can see or
  // replace the other's file.
  BMPTrace(testing::Wide(input).c_str(), testing::Wide(viaLibrary).c_str());
  EXPECT_EQ(testing::ReadBytes(output), testing::ReadBytes(viaLibrary));
}

// One refused input: `name` becomes part of the test's name, and `reason` must match the message's
// wording exactly.
struct FailureCase {
  const char* name;
  Bytes input;
  std::string reason;  // what follows "bmptrace: IN: "
};

// Keeps the parameter out of the test names.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }


// Holds no state of its own; it exists so that TEST_P can hand each FailureCase to the one test
// body below.
class ToolFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ToolFailureTest, NamesTheFileAndTheReason) {
  const FailureCase& c = GetParam();
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", c.input);
  const std::string output = folder.File("out.bmp");
  const auto result = RunProgram(kTool, {input, output});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  // Comparing the whole text also rules out a second message or a stray progress line. The input
  // appears exactly as it was passed on the command line.
  EXPECT_EQ(result.err, "bmptrace: " + input + ": " + c.reason + "\n");
  // A refused input must leave no output behind, not even an empty file.
  EXPECT_FALSE(FileExists(output));
}

// The six bytes of notBmp are also too few for a header, so that case pins that the signature is
// judged before the length. Sizes are read as signed numbers: 0xFFFFFFFA is -6, a top-down
// picture. At 24 bits, 100000 x 100000 pixels need 30,000,000,000 bytes, more than a 32-bit size
// field can hold. At 1 bit, 180000 x 180000 need 22,500 * 180,000 = 4,050,000,000 bytes, which
// still fit, so only the pixel limit refuses them. The lambda's names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ToolFailureTest,
    ::testing::Values(FailureCase{"notBmp", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not a BMP file"},
                      FailureCase{"empty", Bytes{}, "header cut short"},
                      FailureCase{"cutHeader", Bytes{'B', 'M', 1, 2, 3}, "header cut short"},
                      FailureCase{"rle", Patched({{30, 1, 4}}), "run-length encoded (RLE8) pictures are not supported"},
                      FailureCase{"bitFields32", Patched({{28, 32, 2}, {30, 3, 4}}),
                                  "32-bit pictures with bit-field masks are not supported"},
                      FailureCase{"bitCount2", Patched({{28, 2, 2}}), "unsupported bit count 2"},
                      FailureCase{"topDown", Patched({{22, 0xFFFFFFFA, 4}}), "top-down pictures are not supported"},
                      FailureCase{"width0", Patched({{18, 0, 4}}), "invalid width 0"},
                      FailureCase{"widthNegative", Patched({{18, 0xFFFFFFFF, 4}}), "invalid width -1"},
                      FailureCase{"height0", Patched({{22, 0, 4}}), "invalid height 0"},
                      FailureCase{"tooLargeForBmp", Patched({{18, 100000, 4}, {22, 100000, 4}}), "picture too large"},
                      // Storable at 1 bit, but 32 400 million pixels, past the default limit.
                      FailureCase{"tooManyPixels", Patched({{18, 180000, 4}, {22, 180000, 4}, {28, 1, 2}}),
                                  "too many pixels"}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

TEST(Tool, SaysWhyAFileDoesNotOpen) {
  TempFolder folder;
  const std::string missing = folder.File("missing.bmp");
  auto result = RunProgram(kTool, {missing, folder.File("out.bmp")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + missing + ": cannot open (No such file or directory)\n");
  // A folder given as the input must be reported as such at opening, not as a picture with a short
  // or wrong header.
  result = RunProgram(kTool, {folder.path(), folder.File("out.bmp")});
  EXPECT_EQ(result.err, "bmptrace: " + folder.path() + ": cannot open (Is a directory)\n");
  EXPECT_FALSE(FileExists(folder.File("out.bmp")));
}

TEST(Tool, SaysWhyTheOutputCannotBeWritten) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", SmallPicture());
  // The parent folder does not exist, and with a single output path the tool is expected to report
  // that instead of creating it.
  const std::string output = folder.File("missing/out.bmp");
  auto result = RunProgram(kTool, {input, output});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + output + ": cannot write (No such file or directory)\n");
#ifndef _WIN32  // Windows has no device that is always full
  // This device opens without trouble and then refuses the data, so the case covers an error that
  // appears only while writing or closing, after the open has succeeded.
  result = RunProgram(kTool, {input, "/dev/full"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: /dev/full: cannot write (No space left on device)\n");
#endif
}

// The tool's paths have no length limit of their own: a file name of 200
// bytes in a folder of a few more is traced.
TEST(Tool, TracesLongPaths) {
  TempFolder folder;
  const std::string input = folder.Write("in.bmp", SmallPicture());
  // The name is 200 + 4 = 204 bytes, below the 255 that common file systems allow for one name, so
  // a failure here would come from the tool and not from the system.
  const std::string output = folder.path() + "/" + std::string(200, 'o') + ".bmp";
  const auto result = RunProgram(kTool, {input, output});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(testing::FileExists(output));
}

// Every spelling of the thread count, and one per processor, writes the
// bytes of the trace on one thread.
TEST(Tool, TracesOnThreads) {
  TempFolder folder;
  std::vector<std::vector<ColorQuad>> rows(150, std::vector<ColorQuad>(200));
  for (int y = 0; y < 150; ++y) {
    // The first channel wraps modulo 256 and gives a busy texture: at x = 199, y = 149 the product
    // 29651 becomes 211. The second changes every 9 columns, because x / 9 is an integer division,
    // and gives upright bands with sharp edges.
    for (int x = 0; x < 200; ++x) rows[y][x] = Rgb(static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(x / 9 * 50), 90);
  }
  const std::string input = folder.Write("in.bmp", testing::Rgb24File(rows));
  // The test stops here on failure, because every later comparison needs these bytes.
  ASSERT_EQ(RunProgram(kTool, {input, folder.File("one.bmp")}).exitStatus, 0);
  const auto expected = testing::ReadBytes(folder.File("one.bmp"));
  // The last spelling bundles flags: q and f take no value, so T can follow them and take the rest
  // of the word, 5, as its own.
  for (const auto& options : std::vector<std::vector<std::string>>{{"-T", "3"}, {"-T4"}, {"--threads=7"},
                                                                    {"--threads", "2"}, {"-T0"}, {"-qfT5"}}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(input);
    arguments.push_back(folder.File("threads.bmp"));
    // Each round writes threads.bmp over the one before, hence -f. With -qfT5 the flag is given
    // twice, which must be harmless.
    arguments.insert(arguments.begin(), "-f");
    const auto result = RunProgram(kTool, arguments);
    EXPECT_EQ(result.exitStatus, 0) << options[0] << result.err;
    EXPECT_EQ(testing::ReadBytes(folder.File("threads.bmp")), expected) << options[0];
  }
  // Files at once, each on threads of its own.
  const auto batch = RunProgram(kTool, {"-q", "-j", "2", "-T", "3", input, "-o", folder.File("out")});
  EXPECT_EQ(batch.exitStatus, 0) << batch.err;
  // Batch mode names the output after the input, so in.bmp turns up in the new folder and must
  // hold the same bytes as the single trace.
  EXPECT_EQ(testing::ReadBytes(folder.File("out/in.bmp")), expected);
}

TEST(Tool, UsageErrors) {
  // Most of these lists would fail in other ways if the arguments were accepted, since no such
  // files are made here; status 2 shows that they were judged first. In the overflow cases,
  // 17179869184 is 2^34, so with T as 2^40 the product is 2^74, and wrapping in 64 bits would
  // leave 0, the value that lifts a limit. The number with twenty nines exceeds 64 bits before any
  // suffix.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {},
           {"a.bmp"},
           {"a.bmp", "b.bmp", "c.bmp"},
           {"--frobnicate", "a.bmp", "b.bmp"},
           {"-x"},
           {"a.bmp", "-o"},                        // no folder
           {"-o", "out"},                          // no input
           {"-o", "out", "a.bmp", "--output-dir=other"},
           {"--output-dir=", "a.bmp"},
           {"--f", "a.bmp", "b.bmp"},                // --force or --files-from
           {"--quiet=yes", "a.bmp", "b.bmp"},
           {"-j", "x", "a.bmp", "-o", "out"},
           {"--files-from=list", "a.bmp", "b.bmp"},  // a list needs -o
           {"a.bmp", "-o", "-"},
           {"-T", "x", "a.bmp", "b.bmp"},            // not a number of threads
           {"--threads=-1", "a.bmp", "b.bmp"},
           {"a.bmp", "b.bmp", "-T"},
           {"--max-pixels"},                         // no value
           {"--max-pixels=-1", "a.bmp", "b.bmp"},
           {"--max-pixels=1K", "a.bmp", "b.bmp"},    // suffixes count bytes only
           {"--max-memory=12Q", "a.bmp", "b.bmp"},
           {"--max-memory=", "a.bmp", "b.bmp"},
           {"--max-memory=17179869184T", "a.bmp", "b.bmp"},
           {"--max-memory", "99999999999999999999", "a.bmp", "b.bmp"}}) {
    const auto result = RunProgram(kTool, arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    // Only parts of the text are looked for, so each error may add its own explanation.
    EXPECT_NE(result.err.find("Usage: bmptrace [-f] INPUT.bmp OUTPUT.bmp"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos);
  }
}

// The limits refuse a picture from its header, each with its own reason; 0
// lifts a limit, leaving what the machine can give.
TEST(Tool, LimitsRefuseLargePictures) {
  TempFolder folder;
  const std::string small = folder.Write("small.bmp", SmallPicture());  // 7 x 6
  const Bytes hugeBytes = Patched({{18, 180000, 4}, {22, 180000, 4}, {28, 1, 2}});
  const std::string huge = folder.Write("huge.bmp", hugeBytes);
  const std::string output = folder.File("out.bmp");
  // `reason` also decides the outcome: when it is empty, the run must succeed, print nothing and
  // leave a file.
  struct Case {
    std::vector<std::string> options;
    std::string input;
    std::string reason;  // empty: traced
  };
  // The pixel limit counts the padding of the stored rows: 8 * 6 = 48, so 47 refuses the picture
  // and 48, the exact amount, lets it through. The 144 bytes of its rows alone exceed a memory
  // limit of 100. For the huge picture, lifting only the pixel limit leaves the default memory
  // limit to refuse it; with both lifted, the allocation itself has to fail and be reported.
  for (const Case& c : std::vector<Case>{
           // 7 x 6 pixels, whose stored rows of 24 bytes hold 8 pixels each.
           {{"--max-pixels=47"}, small, "too many pixels"},
           {{"--max-pixels", "48"}, small, ""},
           {{"--max-memory=100"}, small, "over the memory limit"},
           {{"--max-memory", "1M"}, small, ""},
           {{"--max-pixels=0", "--max-memory=0"}, huge, "out of memory"},
           {{"--max-pixels=0"}, huge, "over the memory limit"}}) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(c.input);
    arguments.push_back(output);
    const auto result = RunProgram(kTool, arguments);
    EXPECT_EQ(result.exitStatus, c.reason.empty() ? 0 : 1) << c.options[0];
    EXPECT_EQ(result.err, c.reason.empty() ? "" : "bmptrace: " + c.input + ": " + c.reason + "\n");
    EXPECT_EQ(FileExists(output), c.reason.empty());
    // Clears the way for the next case, whose existence check must speak of its own run. Removing
    // a file that is not there is no error.
    std::filesystem::remove(output);
  }
}

TEST(Tool, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    const auto result = RunProgram(kTool, {option});
    EXPECT_EQ(result.exitStatus, 0);
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // help begins with the usage line.
    EXPECT_EQ(result.out.rfind("Usage: bmptrace [-f] INPUT.bmp OUTPUT.bmp\n", 0), 0u);
    EXPECT_NE(result.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    const auto result = RunProgram(kTool, {option});
    EXPECT_EQ(result.exitStatus, 0);
    // The string literals are joined at compile time, so BMPTRACE_VERSION has to be a quoted
    // string.
    EXPECT_EQ(result.out, "bmptrace " BMPTRACE_VERSION "\n");
  }
}

TEST(Tool, DoubleDashEndsOptions) {
  TempFolder folder;
  folder.Write("-in.bmp", SmallPicture());
  const auto result = RunProgram(kTool, {"--", folder.File("-in.bmp"), folder.File("-out.bmp")});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FileExists(folder.File("-out.bmp")));
}

// Many files into one folder. Without a terminal the tool writes nothing but
// its error messages.
class Batch : public ::testing::Test {
 protected:
  // Traces `input` on its own, for the bytes a batch must write too.
  Bytes TracedAlone(const std::string& input) {
    // Every call reuses this one file, which is why the run needs -f and why the bytes are
    // returned rather than the path.
    const std::string output = folder.File("alone.bmp");
    EXPECT_EQ(RunProgram(kTool, {"-f", input, output}).exitStatus, 0);
    return testing::ReadBytes(output);
  }

  // GoogleTest builds a new fixture for each test, so names such as "out" cannot clash between
  // tests.
  TempFolder folder;
};

TEST_F(Batch, TracesEachInputIntoTheFolderUnderItsName) {
  std::filesystem::create_directory(folder.File("a"));
  const std::string first = folder.Write("a/one.bmp", SmallPicture());
  // The second picture has another height so that the two traces differ and a mix-up of the
  // outputs would be noticed.
  const std::string second = folder.Write("two.bmp", Patched({{22, 3, 4}}));  // 7 × 3
  const std::string out = folder.File("out");  // missing: the tool creates it
  const auto result = RunProgram(kTool, {first, second, "-o", out});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::ReadBytes(out + "/one.bmp"), TracedAlone(first));
  EXPECT_EQ(testing::ReadBytes(out + "/two.bmp"), TracedAlone(second));
}

TEST_F(Batch, AcceptsEverySpellingOfTheFolderOption) {
  const std::string input = folder.Write("in.bmp", SmallPicture());
  // These two forms carry the folder in the same argument as the option; the run after the loop
  // passes it as an argument of its own. Each uses a different folder, so that one success cannot
  // hide another's failure.
  for (const std::string& option : {"-o" + folder.File("a"), "--output-dir=" + folder.File("b")}) {
    EXPECT_EQ(RunProgram(kTool, {option, "--quiet", input}).exitStatus, 0) << option;
  }
  EXPECT_EQ(RunProgram(kTool, {"-q", "--output-dir", folder.File("c"), input}).exitStatus, 0);
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(FileExists(folder.File(name) + "/in.bmp")) << name;
}

TEST_F(Batch, GoesOnPastAFailingFile) {
  const std::string good = folder.Write("good.bmp", SmallPicture());
  const std::string bad = folder.Write("bad.bmp", Bytes{'G', 'I', 'F'});
  const std::string missing = folder.File("missing.bmp");
  const std::string last = folder.Write("last.bmp", SmallPicture());
  const std::string out = folder.File("out");
  // The failing files stand between good ones: last.bmp shows that the batch went on, and the
  // status is still 1 although two files were traced.
  const auto result = RunProgram(kTool, {good, bad, missing, last, "-o", out});
  EXPECT_EQ(result.exitStatus, 1);
  // The messages are expected in the order of the inputs.
  EXPECT_EQ(result.err, "bmptrace: " + bad + ": not a BMP file\n" + "bmptrace: " + missing +
                            ": cannot open (No such file or directory)\n");
  EXPECT_TRUE(FileExists(out + "/good.bmp"));
  EXPECT_TRUE(FileExists(out + "/last.bmp"));
  EXPECT_FALSE(FileExists(out + "/bad.bmp"));
  EXPECT_FALSE(FileExists(out + "/missing.bmp"));
}

// Files that would overwrite another input or a trace of this batch are not
// traced; the other files are.
TEST_F(Batch, NeverOverwritesAnInputOrAnEarlierTrace) {
  std::filesystem::create_directory(folder.File("a"));
  std::filesystem::create_directory(folder.File("out"));
  const std::string first = folder.Write("a/x.bmp", SmallPicture());
  // With 3 rows instead of 6, this picture has a different trace from the first, so the bytes of
  // out/x.bmp tell which of the two was written.
  const std::string second = folder.Write("x.bmp", Patched({{22, 3, 4}}));
  const std::string inside = folder.Write("out/y.bmp", SmallPicture());
  const Bytes original = testing::ReadBytes(inside);
  const std::string out = folder.File("out");
  // The folder is given with a trailing slash. Joined plainly it would yield "out//y.bmp", which
  // differs as text from the input's "out/y.bmp", yet the clash must still be found.
  const auto result = RunProgram(kTool, {first, second, inside, "-o", out + "/"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + second + ": same file name as " + first + ", not traced\n" +
                            "bmptrace: " + inside + ": would be replaced by its own trace, not traced\n");
  EXPECT_EQ(testing::ReadBytes(out + "/x.bmp"), TracedAlone(first));
  // The input inside the output folder must be byte for byte what it was before the run.
  EXPECT_EQ(testing::ReadBytes(inside), original);
}

TEST_F(Batch, JoinedOutputPathsMayBeLong) {
  const std::string input = folder.Write(std::string(100, 'n') + ".bmp", SmallPicture());
  // Folder and file name together add 100 + 1 + 104 = 205 bytes to the temporary folder's path,
  // while each single name stays short enough for the file system.
  const std::string out = folder.File(std::string(100, 'd'));
  const auto result = RunProgram(kTool, {input, "-o", out});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(testing::FileExists(out + "/" + std::string(100, 'n') + ".bmp"));
}

TEST_F(Batch, SaysWhyTheFolderCannotBeUsed) {
  const std::string input = folder.Write("in.bmp", SmallPicture());
  const std::string nested = folder.File("missing/out");  // only the last level is created
  auto result = RunProgram(kTool, {input, "-o", nested});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + nested + ": cannot create folder (No such file or directory)\n");
  // Here the folder option names an existing ordinary file, the input itself, which must be
  // refused as a folder.
  result = RunProgram(kTool, {input, "-o", input});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "bmptrace: " + input + ": not a folder\n");
}

#ifndef _WIN32
// A folder that exists but takes no new file stops the batch before its
// first trace, with one message: not one failed write a picture.
TEST_F(Batch, StopsAtOnceWhenTheFolderTakesNoFile) {
  const std::string a = folder.Write("a.bmp", SmallPicture());
  const std::string b = folder.Write("b.bmp", SmallPicture());
  // Which folders can serve depends on the user and the system, so they are gathered first and the
  // test is skipped if there are none.
  std::vector<std::string> unwritable;
  // Root writes into a folder without write permission; nobody into sysfs.
  if (geteuid() != 0) {
    const std::string locked = folder.File("locked");
    std::filesystem::create_directory(locked);
    // Without the write bit no file can be created, while the folder can still be listed and
    // entered, so it passes every check short of trying to write.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    unwritable.push_back(locked);
  }
  // With an error code the check returns false instead of throwing where there is no such folder.
  std::error_code error;
  if (std::filesystem::is_directory("/sys", error)) unwritable.push_back("/sys");
  if (unwritable.empty()) GTEST_SKIP() << "no folder here that takes no file";
  for (const std::string& output : unwritable) {
    const auto result = RunProgram(kTool, {a, b, "-o", output});
    EXPECT_EQ(result.exitStatus, 1) << output;
    // Only the start is compared, because the system's reason in the brackets can differ from
    // folder to folder.
    const std::string start = "bmptrace: " + output + ": cannot write (";
    EXPECT_EQ(result.err.compare(0, start.size(), start), 0) << result.err;
    // Each message ends in one newline, so a count of 1 means that the second picture did not
    // produce a message of its own.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(FileExists(output + "/a.bmp"));
  }
}
#endif

#ifndef _WIN32  // pseudo-terminals are a POSIX facility
// Whether `line` is `before`, an elapsed time M:SS (any number of minutes)
// and `after`.
bool IsSummary(const std::string& line, const std::string& before, const std::string& after) {
  // The 4 is the length of the shortest time, "0:00". Checking the length first keeps the
  // subtractions below from going under zero and `before` and `after` from overlapping.
  if (line.size() < before.size() + 4 + after.size() || line.compare(0, before.size(), before) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0) {
    return false;
  }
  const std::string time = line.substr(before.size(), line.size() - before.size() - after.size());
  const std::size_t colon = time.find(':');
  // At least one character must precede the colon and exactly two follow it: "12:05" has 5
  // characters with the colon at 2, and 5 - 2 = 3.
  if (colon == std::string::npos || colon == 0 || time.size() - colon != 3) return false;
  for (std::size_t i = 0; i < time.size(); ++i) {
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold. A second colon fails here too, as it is not a digit.
    if (i != colon && !std::isdigit(static_cast<unsigned char>(time[i]))) return false;
  }
  return true;
}

// The progress line on a terminal: drawn in place, cleared for each message,
// replaced by a summary at the end. A name long enough to need shortening on a
// terminal 60 columns wide, whose last column stays free.
TEST_F(Batch, ShowsProgressOnATerminal) {
  const std::string longName = std::string(70, 'p') + ".bmp";
  folder.Write("a.bmp", SmallPicture());
  folder.Write("bad.bmp", Bytes{'G', 'I', 'F'});
  folder.Write(longName, SmallPicture());
  // The names are relative to the folder, which keeps the messages short enough for one line: the
  // summary takes 57 of the 60 columns when the time is 0:00.
  const auto result = testing::RunInTerminal(kTool, {"a.bmp", "bad.bmp", longName, "-o", "out"}, folder.path(), 60);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("\r[1/3] 0:00 a.bmp"), std::string::npos) << result.out;
  // The shortened line fills exactly 59 columns: 11 for "[3/3] 0:00 ", 3 for the dots, 41 for the
  // letters and 4 for ".bmp". The end of the name is kept, not its start. The expected text
  // assumes that the third file begins within the first second.
  EXPECT_NE(result.out.find("\r[3/3] 0:00 ..." + std::string(41, 'p') + ".bmp"), std::string::npos) << result.out;
  // The raw output holds every line ever drawn; replaying it shows what is left for the user to
  // read once the progress line has been cleared.
  const testing::Screen screen = testing::ShowOnScreen(result.out, 60);
  EXPECT_FALSE(screen.wrapped) << result.out;
  // The test has to stop on a different count, since the next lines index both entries.
  ASSERT_EQ(screen.lines.size(), 2u) << result.out;
  EXPECT_EQ(screen.lines[0], "bmptrace: bad.bmp: not a BMP file");
  EXPECT_TRUE(IsSummary(screen.lines[1], "bmptrace: traced 2 of 3 files into out in ", " (1 failed)")) << screen.lines[1];
  EXPECT_TRUE(FileExists(folder.File("out/" + longName)));
}

TEST_F(Batch, QuietShowsOnlyErrorsOnATerminal) {
  folder.Write("a.bmp", SmallPicture());
  folder.Write("bad.bmp", Bytes{'G', 'I', 'F'});
  const auto result = testing::RunInTerminal(kTool, {"-q", "a.bmp", "bad.bmp", "-o", "out"}, folder.path(), 80);
  EXPECT_EQ(result.exitStatus, 1);
  // The terminal turns each newline into "\r\n". The exact comparison leaves no room for a
  // progress line, a clearing sequence or a summary.
  EXPECT_EQ(result.out, "bmptrace: bad.bmp: not a BMP file\r\n");
}
#endif

}  // namespace
}  // namespace bmptrace
