// The tracer's rules for existing outputs, and the output files of every
// interface appearing complete or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bmptrace.h"
#include "support/bmp_bytes.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace {
namespace {

using testing::Bytes;
using testing::TempFolder;

Bytes SmallPicture() {
  std::vector<std::vector<ColorQuad>> rows(5, std::vector<ColorQuad>(6));
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) rows[y][x] = Rgb(static_cast<std::uint8_t>(50 * x), static_cast<std::uint8_t>(40 * y), 7);
  }
  return testing::Rgb24File(rows);
}

#ifdef _WIN32
std::wstring PathOf(const std::string& path) { return std::filesystem::path(path).wstring(); }
#else
std::string PathOf(const std::string& path) { return path; }
#endif

class OutputRules : public ::testing::Test {
 protected:
  void SetUp() override {
    tracer = bmptrace_create();
    ASSERT_NE(tracer, nullptr);
    input = folder.Write("in.bmp", SmallPicture());
    existing = folder.Write("old.bmp", Bytes{'o', 'l', 'd'});
  }
  void TearDown() override { bmptrace_destroy(tracer); }
  int Trace(const std::string& from, const std::string& to) {
    return bmptrace_trace_file(tracer, PathOf(from).c_str(), PathOf(to).c_str());
  }

  TempFolder folder;
  bmptrace_tracer* tracer = nullptr;
  std::string input;
  std::string existing;
};

// Each rule against an existing output, the input itself and a hard link of
// the input: the status, and whether the file still holds its old bytes.
TEST_F(OutputRules, EachRuleReplacesOrKeeps) {
  struct Case {
    int rule;
    int onExisting, onInput;
  };
  const Case cases[] = {
      {BMPTRACE_OVERWRITE_ANY, BMPTRACE_OK, BMPTRACE_OK},
      {BMPTRACE_OVERWRITE_NOT_INPUT, BMPTRACE_OK, BMPTRACE_E_SAME_FILE},
      {BMPTRACE_OVERWRITE_NEVER, BMPTRACE_E_OUTPUT_EXISTS, BMPTRACE_E_SAME_FILE},
  };
  const Bytes picture = SmallPicture();
  for (const Case& c : cases) {
    testing::WriteBytes(existing, Bytes{'o', 'l', 'd'});
    testing::WriteBytes(input, picture);
    ASSERT_EQ(bmptrace_set_overwrite(tracer, c.rule), BMPTRACE_OK);
    EXPECT_EQ(Trace(input, existing), c.onExisting) << c.rule;
    EXPECT_EQ(testing::ReadBytes(existing) == (Bytes{'o', 'l', 'd'}), c.onExisting != BMPTRACE_OK) << c.rule;
    const std::string link = folder.File("link.bmp");
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(input, link);
    for (const std::string& same : {input, link}) {
      EXPECT_EQ(Trace(input, same), c.onInput) << c.rule << " " << same;
      // Replaced by its trace, or as it was; a hard link's name gets a file of its own.
      EXPECT_EQ(testing::ReadBytes(same) == picture, c.onInput != BMPTRACE_OK) << c.rule << " " << same;
      testing::WriteBytes(input, picture);
      if (std::filesystem::exists(link) && !std::filesystem::equivalent(input, link)) {
        std::filesystem::remove(link);
        std::filesystem::create_hard_link(input, link);
      }
    }
    // A new output is written under every rule.
    const std::string fresh = folder.File("fresh.bmp");
    std::filesystem::remove(fresh);
    EXPECT_EQ(Trace(input, fresh), BMPTRACE_OK) << c.rule;
  }
  EXPECT_EQ(bmptrace_set_overwrite(tracer, 3), BMPTRACE_E_INVALID_ARGUMENT);
  EXPECT_EQ(bmptrace_set_overwrite(nullptr, 0), BMPTRACE_E_NULL_ARGUMENT);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fresh.bmp", "in.bmp", "link.bmp", "old.bmp"}));
}

// An input that does not open is reported as such, not as an existing output.
TEST_F(OutputRules, AMissingInputIsReportedFirst) {
  ASSERT_EQ(bmptrace_set_overwrite(tracer, BMPTRACE_OVERWRITE_NEVER), BMPTRACE_OK);
  EXPECT_EQ(Trace(folder.File("missing.bmp"), existing), BMPTRACE_E_CANNOT_OPEN);
  EXPECT_STREQ(bmptrace_strerror(BMPTRACE_E_OUTPUT_EXISTS), "the output exists");
}

// BMPTrace replaces an existing output, even its own input, as it always did.
TEST_F(OutputRules, BMPTraceReplacesAsBefore) {
  BMPTrace(testing::Wide(input).c_str(), testing::Wide(existing).c_str());
  EXPECT_EQ(testing::ReadBytes(existing).size(), SmallPicture().size());
  const Bytes traced = testing::ReadBytes(existing);
  BMPTrace(testing::Wide(input).c_str(), testing::Wide(input).c_str());
  EXPECT_EQ(testing::ReadBytes(input), traced);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.bmp", "old.bmp"}));
}

#ifndef _WIN32
// A link that the system would not follow for this process, guarding links
// in shared folders, is not followed by the library either: another user's
// link in a sticky folder that anyone may write to (as /tmp) cannot choose
// which file a trace replaces, through any entry point, whatever the rule
// for existing outputs. The process's own links, the folder owner's and
// links in other folders are followed, and the file they name is replaced.
TEST_F(OutputRules, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  constexpr uid_t kStranger = 54321;
  struct Case {
    const char* what;
    mode_t folderMode;
    bool folderIsStrangers;
    bool linkIsStrangers;
    bool followed;
  };
  const Case cases[] = {
      {"a stranger's link in a sticky folder anyone may write to", 01777, false, true, false},
      {"the folder owner's link there", 01777, true, true, true},
      {"our own link there", 01777, false, false, true},
      {"a stranger's link in a folder anyone may write to, not sticky", 0777, false, true, true},
      {"a stranger's link in a sticky folder only its owner may write to", 01755, false, true, true},
  };
  std::filesystem::create_directory(folder.File("private"));
  ASSERT_EQ(chmod(folder.File("private").c_str(), 0700), 0);
  const std::string secret = folder.File("private/secret.bmp");
  const std::string shared = folder.File("shared");
  const std::string link = shared + "/out.bmp";
  const Bytes traced = [&] {
    const std::string plain = folder.File("plain.bmp");
    EXPECT_EQ(Trace(input, plain), BMPTRACE_OK);
    return testing::ReadBytes(plain);
  }();
  for (const Case& c : cases) {
    for (const int overwrite : {BMPTRACE_OVERWRITE_ANY, BMPTRACE_OVERWRITE_NOT_INPUT}) {
      std::filesystem::remove_all(shared);
      std::filesystem::create_directory(shared);
      ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
      ASSERT_EQ(chown(shared.c_str(), c.folderIsStrangers ? kStranger : 0, 0), 0);
      testing::WriteBytes(secret, Bytes{'o', 'l', 'd'});
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
      std::filesystem::create_symlink(secret, link);
      ASSERT_EQ(lchown(link.c_str(), c.linkIsStrangers ? kStranger : 0, 0), 0);
      ASSERT_EQ(bmptrace_set_overwrite(tracer, overwrite), BMPTRACE_OK);
      const int status = Trace(input, link);
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.what;
      if (c.followed) {
        EXPECT_EQ(status, BMPTRACE_OK) << c.what;
        EXPECT_EQ(testing::ReadBytes(secret), traced) << c.what;
        continue;
      }
      EXPECT_EQ(status, BMPTRACE_E_CANNOT_WRITE) << c.what;
      EXPECT_STREQ(bmptrace_message(tracer), "cannot write (Permission denied)") << c.what;
      BMPTrace(testing::Wide(input).c_str(), testing::Wide(link).c_str());
      EXPECT_EQ(testing::ReadBytes(secret), (Bytes{'o', 'l', 'd'})) << c.what;
      EXPECT_EQ(folder.Names("private"), std::vector<std::string>{"secret.bmp"}) << c.what;
    }
  }
  std::filesystem::remove_all(shared);
}
#endif

}  // namespace
}  // namespace bmptrace
