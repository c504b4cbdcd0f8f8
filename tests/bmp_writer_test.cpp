// The writer: the exact bytes of written files, and what happens when a file
// cannot be created or written completely.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>

#include "bitmap/bitmap_image.h"
#include "bitmap/row_band.h"
#include "bitmap/row_geometry.h"
#include "bitmap/stored_size.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "support/bmp_bytes.h"
#include "support/color_matchers.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace bmptrace {
namespace {

using testing::Bytes;
using testing::Read16;
using testing::Read32;
using testing::TempFolder;

Bytes Save(BitmapImage& image, const TempFolder& folder) {
  const std::string path = folder.File("out.bmp");
  const Failure failure = image.SaveToFile(path.c_str());
  EXPECT_TRUE(failure.ok()) << int(failure.problem);
  return testing::ReadBytes(path);
}

TEST(SaveToFile, TwentyFourBitsThreeByTwo) {
  TempFolder folder;
  BitmapImage image;
  ASSERT_TRUE(image.Resize(3, 2));
  for (int x = 0; x < 3; ++x) {
    image.PixelAt(x, 0) = ColorQuad{static_cast<std::uint8_t>(x), 10, 20, 99};
    image.PixelAt(x, 1) = ColorQuad{static_cast<std::uint8_t>(x), 30, 40, 99};
  }
  const Bytes file = Save(image, folder);
  Bytes expected = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                    24, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    // bottom row first, alpha not stored, three zero bytes of padding
                    0, 30, 40, 1, 30, 40, 2, 30, 40, 0, 0, 0,
                    0, 10, 20, 1, 10, 20, 2, 10, 20, 0, 0, 0};
  EXPECT_EQ(file, expected);
}

TEST(SaveToFile, ThirtyTwoBitsStoreAlpha) {
  TempFolder folder;
  BitmapImage image;
  ASSERT_TRUE(image.ChangeBitDepth(32));
  ASSERT_TRUE(image.Resize(1, 2));
  image.PixelAt(0, 0) = ColorQuad{1, 2, 3, 4};
  image.PixelAt(0, 1) = ColorQuad{5, 6, 7, 8};
  const Bytes file = Save(image, folder);
  ASSERT_EQ(file.size(), 62u);
  EXPECT_EQ(Read32(file, 2), 62u);
  EXPECT_EQ(Read32(file, 34), 8u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(SaveToFile, ResolutionIsWrittenBackOr3780) {
  TempFolder folder;
  BitmapImage image;
  Bytes file = Save(image, folder);
  EXPECT_EQ(Read32(file, 38), 3780u);
  EXPECT_EQ(Read32(file, 42), 3780u);
  image.SetPixelsPerMeter(2835, -1);
  file = Save(image, folder);
  EXPECT_EQ(Read32(file, 38), 2835u);
  EXPECT_EQ(Read32(file, 42), 0xFFFFFFFFu);
  image.SetPixelsPerMeter(0, 5);
  file = Save(image, folder);
  EXPECT_EQ(Read32(file, 38), 3780u);
  EXPECT_EQ(Read32(file, 42), 5u);
}

TEST(SaveToFile, ReadsBackWhatItWrote) {
  TempFolder folder;
  for (int depth : {24, 32}) {
    for (int width = 1; width <= 5; ++width) {
      BitmapImage image;
      ASSERT_TRUE(image.ChangeBitDepth(depth));
      ASSERT_TRUE(image.Resize(width, 3));
      image.SetPixelsPerMeter(100, 200);
      for (int x = 0; x < width; ++x) {
        for (int y = 0; y < 3; ++y) {
          image.PixelAt(x, y) = ColorQuad{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9,
                                          static_cast<std::uint8_t>(depth == 32 ? x + y : 0)};
        }
      }
      const std::string path = folder.File("round.bmp");
      ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
      BitmapImage back;
      ASSERT_TRUE(back.LoadFromFile(path.c_str()).ok());
      EXPECT_EQ(back.BitDepth(), depth);
      EXPECT_EQ(back.Width(), width);
      EXPECT_EQ(back.XPixelsPerMeter(), 100);
      EXPECT_EQ(back.YPixelsPerMeter(), 200);
      for (int x = 0; x < width; ++x) {
        for (int y = 0; y < 3; ++y) EXPECT_EQ(back.PixelAt(x, y), image.PixelAt(x, y));
      }
    }
  }
}

// The file goes out in bands of rows, the headers with the first band, so
// that the rows of the first band sit at other offsets than those of the
// next: every row, on both sides of each band's edge, keeps its bytes and its
// zero padding, at a depth with and one without a palette.
TEST(SaveToFile, PicturesOfSeveralBandsKeepEveryByte) {
  for (const int depth : {8, 24}) {
    BitmapImage image;
    ASSERT_TRUE(image.ChangeBitDepth(depth));
    const std::int32_t width = static_cast<std::int32_t>(kBandBytes / 9 - 3);  // padding at both depths
    const std::uint64_t rowSize = RowSize(width, depth);
    const std::int32_t height = static_cast<std::int32_t>(2 * (kBandBytes / rowSize) + 1);
    ASSERT_TRUE(image.Resize(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        image.PixelAt(x, y) = depth == 8 ? image.PaletteColor((x + 3 * y) % 256)
                                         : Rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8),
                                               static_cast<std::uint8_t>(y));
      }
    }
    TempFolder folder;
    const Bytes file = Save(image, folder);
    const std::uint64_t start = Read32(file, 10);
    ASSERT_EQ(file.size(), start + rowSize * static_cast<std::uint64_t>(height)) << depth;
    const std::uint64_t dataBytes = RowDataBytes(width, depth);
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = file.data() + start + rowSize * static_cast<std::uint64_t>(height - 1 - y);
      std::int32_t wrong = 0;
      for (std::int32_t x = 0; x < width; ++x) {
        const ColorQuad& pixel = image.PixelAt(x, y);
        if (depth == 8) {
          wrong += row[x] != image.NearestPaletteIndex(pixel);
        } else {
          const std::uint8_t* stored = row + 3 * x;
          wrong += stored[0] != pixel.blue || stored[1] != pixel.green || stored[2] != pixel.red;
        }
      }
      for (std::uint64_t i = dataBytes; i < rowSize; ++i) wrong += row[i] != 0;
      EXPECT_EQ(wrong, 0) << "row " << y << " at " << depth << " bits";
    }
  }
}

// An existing file, longer or shorter than the picture, ends up holding
// exactly the bytes of a fresh file, and no other file is left.
TEST(SaveToFile, AnExistingFileEndsUpHoldingThePictureAlone) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(301, 217));
  for (std::int32_t y = 0; y < 217; ++y) {
    for (std::int32_t x = 0; x < 301; ++x) image.PixelAt(x, y) = Rgb(static_cast<std::uint8_t>(x), 9, static_cast<std::uint8_t>(y));
  }
  TempFolder folder;
  const Bytes fresh = Save(image, folder);
  const std::string path = folder.File("old.bmp");
  for (const std::size_t oldSize : {3 * fresh.size(), fresh.size() / 2, std::size_t{1}}) {
    testing::WriteBytes(path, Bytes(oldSize, 0xEE));
    ASSERT_TRUE(image.SaveToFile(path.c_str()).ok()) << oldSize;
    EXPECT_EQ(testing::ReadBytes(path), fresh) << oldSize;
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"old.bmp", "out.bmp"}));
}

// Told of the temporary file; while the picture is being written the output
// still holds its old bytes.
struct WatchRecord {
  std::string output;
  std::vector<std::string> named;
  int finished = 0;
  std::uint64_t written = 0;
  bool oldBytesWhileWriting = true;
  bool temporaryWhileWriting = true;
};

platform::OutputWatch WatchOf(WatchRecord& record) {
  platform::OutputWatch watch;
  watch.context = &record;
  watch.naming = [](void* context, const char* path) { static_cast<WatchRecord*>(context)->named.push_back(path); };
  watch.finished = [](void* context) { ++static_cast<WatchRecord*>(context)->finished; };
  watch.wrote = [](void* context, std::uint64_t bytes) {
    auto& watched = *static_cast<WatchRecord*>(context);
    watched.written += bytes;
    watched.oldBytesWhileWriting &= testing::ReadBytes(watched.output) == Bytes{'o', 'l', 'd'};
    watched.temporaryWhileWriting &= !watched.named.empty() && testing::FileExists(watched.named.back());
  };
  return watch;
}

TEST(SaveToFile, WritesATemporaryFileBesideTheOutputAndRenamesIt) {
  TempFolder folder;
  WatchRecord record;
  record.output = folder.Write("out.bmp", Bytes{'o', 'l', 'd'});
  const platform::OutputWatch watch = WatchOf(record);
  BitmapImage image;
  ASSERT_TRUE(image.Resize(600, 500));  // several bands
  platform::OutputOptions options;
  options.watch = &watch;
  ASSERT_TRUE(image.SaveToFile(record.output.c_str(), options).ok());
  ASSERT_EQ(record.named.size(), 1u);
  EXPECT_EQ(record.named[0].rfind(folder.File(".out.bmp."), 0), 0u) << record.named[0];
  EXPECT_EQ(record.named[0].size(), folder.File(".out.bmp.12345678.tmp").size()) << record.named[0];
  EXPECT_EQ(record.finished, 1);
  EXPECT_EQ(record.written, testing::ReadBytes(record.output).size());
  EXPECT_TRUE(record.oldBytesWhileWriting);
  EXPECT_TRUE(record.temporaryWhileWriting);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.bmp"});
}

TEST(SaveToFile, RefusesAnExistingFileWhenItMayNotReplaceIt) {
  TempFolder folder;
  const std::string path = folder.Write("out.bmp", Bytes{'o', 'l', 'd'});
  BitmapImage image;
  ASSERT_TRUE(image.Resize(3, 3));
  platform::OutputOptions keep;
  keep.mayReplace = false;
  EXPECT_EQ(image.SaveToFile(path.c_str(), keep).problem, Problem::kOutputExists);
  EXPECT_EQ(testing::ReadBytes(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_TRUE(image.SaveToFile(folder.File("new.bmp").c_str(), keep).ok());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"new.bmp", "out.bmp"}));

  // Nor one that another program creates while the picture is being written.
  const std::string late = folder.File("late.bmp");
  platform::OutputWatch watch;
  watch.context = const_cast<std::string*>(&late);
  watch.wrote = [](void* context, std::uint64_t) {
    const std::string& other = *static_cast<std::string*>(context);
    if (!testing::FileExists(other)) testing::WriteBytes(other, Bytes{'l', 'a', 't', 'e'});
  };
  keep.watch = &watch;
  EXPECT_EQ(image.SaveToFile(late.c_str(), keep).problem, Problem::kOutputExists);
  EXPECT_EQ(testing::ReadBytes(late), (Bytes{'l', 'a', 't', 'e'}));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"late.bmp", "new.bmp", "out.bmp"}));
}

TEST(SaveToFile, APathThatCannotBeCreatedWritesNothing) {
  TempFolder folder;
  for (const std::string& path : {folder.File("missing/out.bmp"), folder.path(), std::string()}) {
    BitmapImage image;
    const Failure failure = image.SaveToFile(path.c_str());
    EXPECT_EQ(failure.problem, Problem::kCannotWrite) << path;
    EXPECT_NE(failure.systemError, 0);
  }
  EXPECT_FALSE(testing::FileExists(folder.File("missing")));
}

// A full device and a file size limit: POSIX only, Windows has neither.
#ifndef _WIN32
TEST(SaveToFile, AFullDeviceIsAFailure) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(64, 64));
  const Failure failure = image.SaveToFile("/dev/full");
  EXPECT_EQ(failure.problem, Problem::kCannotWrite);
  EXPECT_EQ(failure.systemError, ENOSPC);
  EXPECT_TRUE(testing::FileExists("/dev/full"));
}

// Saves `image` to `path` with files limited to `limit` bytes.
Failure SaveUnderLimit(BitmapImage& image, const std::string& path, rlim_t limit) {
  testing::FileSizeLimit limited(limit);
  return image.SaveToFile(path.c_str());
}

TEST(SaveToFile, AWriteThatFallsShortLeavesTheOlderFileAsItWas) {
  TempFolder folder;
  const std::string path = folder.File("cut.bmp");
  testing::WriteBytes(path, Bytes(10, 'x'));  // an older file of that name
  BitmapImage image;
  ASSERT_TRUE(image.Resize(200, 200));
  const Failure failure = SaveUnderLimit(image, path, 5000);
  EXPECT_EQ(failure.problem, Problem::kCannotWrite);
  EXPECT_EQ(failure.systemError, EFBIG);
  EXPECT_EQ(testing::ReadBytes(path), Bytes(10, 'x'));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cut.bmp"});
}

// A write that fails in the middle of the second band, over an older and
// longer file of that name, at 16 bits (written in chunks) and at 24 bits;
// and over no file.
TEST(SaveToFile, AWriteThatFailsInsideABandLeavesNoFile) {
  for (const int depth : {16, 24}) {
    for (const bool older : {true, false}) {
      TempFolder folder;
      const std::string path = folder.File("cut.bmp");
      if (older) testing::WriteBytes(path, Bytes(3 * kBandBytes, 'x'));
      BitmapImage image;
      ASSERT_TRUE(image.ChangeBitDepth(depth));
      ASSERT_TRUE(image.Resize(1000, 1000));
      const Failure failure = SaveUnderLimit(image, path, kBandBytes + kBandBytes / 2);
      EXPECT_EQ(failure.problem, Problem::kCannotWrite) << depth;
      EXPECT_EQ(failure.systemError, EFBIG);
      if (older) {
        EXPECT_EQ(testing::ReadBytes(path), Bytes(3 * kBandBytes, 'x')) << depth;
      }
      EXPECT_EQ(folder.Names(), older ? std::vector<std::string>{"cut.bmp"} : std::vector<std::string>{}) << depth;
    }
  }
}

// A symbolic link keeps pointing where it pointed; the file it names is
// replaced completely, or, when the write fails, not at all.
TEST(SaveToFile, ASymbolicLinkKeepsPointingAtItsFile) {
  TempFolder folder;
  std::filesystem::create_directory(folder.File("real"));
  const std::string target = folder.Write("real/picture.bmp", Bytes{'o', 'l', 'd'});
  const std::string link = folder.File("link.bmp");
  std::filesystem::create_symlink("real/picture.bmp", link);
  BitmapImage image;
  ASSERT_TRUE(image.Resize(200, 200));
  const Failure failure = SaveUnderLimit(image, link, 5000);
  EXPECT_EQ(failure.problem, Problem::kCannotWrite);
  EXPECT_EQ(testing::ReadBytes(target), (Bytes{'o', 'l', 'd'}));
  ASSERT_TRUE(image.SaveToFile(link.c_str()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "real/picture.bmp");
  EXPECT_EQ(testing::ReadBytes(target).size(), StoredFileBytes(200, 200, 24));
  EXPECT_EQ(folder.Names("real"), std::vector<std::string>{"picture.bmp"});
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.bmp", "real"}));
}

TEST(SaveToFile, AReplacedFileKeepsItsPermissionBits) {
  TempFolder folder;
  const std::string path = folder.Write("out.bmp", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  BitmapImage image;
  ASSERT_TRUE(image.Resize(3, 3));
  ASSERT_TRUE(image.SaveToFile(path.c_str()).ok());
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// A device or a pipe is written as it is: /dev/null stays a device.
TEST(SaveToFile, ADeviceIsWrittenDirectly) {
  BitmapImage image;
  ASSERT_TRUE(image.Resize(3, 3));
  platform::OutputOptions keep;
  keep.mayReplace = false;  // a device is not an output that could be lost
  EXPECT_TRUE(image.SaveToFile("/dev/null", keep).ok());
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}
#else
TEST(SaveToFile, AFullDeviceIsAFailure) { GTEST_SKIP() << "no full device on Windows"; }
TEST(SaveToFile, AWriteThatFallsShortLeavesTheOlderFileAsItWas) { GTEST_SKIP() << "no file size limit on Windows"; }
TEST(SaveToFile, AWriteThatFailsInsideABandLeavesNoFile) { GTEST_SKIP() << "no file size limit on Windows"; }
#endif

TEST(SaveToFile, RunningOutOfMemoryCreatesNoFile) {
  TempFolder folder;
  const std::string path = folder.File("out.bmp");
  BitmapImage image;
  ASSERT_TRUE(image.Resize(3, 3));
  platform::FailAllocationsAfter(0);
  const Failure failure = image.SaveToFile(path.c_str());
  platform::FailAllocationsAfter(-1);
  EXPECT_EQ(failure.problem, Problem::kOutOfMemory);
  EXPECT_FALSE(testing::FileExists(path));
}

TEST(StoredFileBytes, SizesBeyondThirtyTwoBitsDoNotFit) {
  const struct {
    std::int32_t width, height, depth;
    std::uint64_t bytes;
  } cases[] = {
      {3, 2, 24, 78},
      {1, 1, 1, 54 + 8 + 4},
      {1, 1, 4, 54 + 64 + 4},
      {1, 1, 8, 54 + 1024 + 4},
      {1, 1, 16, 54 + 12 + 4},
      {1, 1, 32, 58},
      {65535, 65535, 8, 54 + 1024 + 65536ull * 65535},
      {INT32_MAX, 1, 32, UINT64_MAX},  // one row alone exceeds 32 bits
      {INT32_MAX, 1, 8, 54 + 1024 + 2147483648ull},
      {INT32_MAX, INT32_MAX, 32, UINT64_MAX},
      {INT32_MAX, INT32_MAX, 1, 54 + 8 + 268435456ull * INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoredFileBytes(c.width, c.height, c.depth), c.bytes) << c.width << "x" << c.height << "@" << c.depth;
    EXPECT_EQ(FitsInBmpFile(c.width, c.height, c.depth), c.bytes <= UINT32_MAX);
  }
  EXPECT_TRUE(FitsInBmpFile(32768, 32767, 32));
  EXPECT_FALSE(FitsInBmpFile(32768, 32768, 32));
}

// A band writer lays each band where its first byte lies within a 64-byte
// line of the file, whatever the lengths put and the buffer's own place, and
// the file gets every byte in order.
TEST(BandWriter, EachBandLiesAtItsFilePlaceWithinALine) {
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < 5000; ++i) expected.push_back(static_cast<std::uint8_t>(i * 7 + i / 251));
  for (const std::uint64_t capacity : {1u, 63u, 100u, 1000u}) {
    for (const std::size_t shift : {0u, 1u, 37u, 63u}) {
      std::vector<std::uint8_t> buffer(capacity + kBandSlack + 64);
      std::vector<std::uint8_t> file(expected.size());
      platform::File* out = platform::OpenMemoryForWriting(file.data(), file.size());
      ASSERT_NE(out, nullptr);
      BandWriter band(out, buffer.data() + shift, capacity);
      std::uint64_t written = 0;
      for (std::size_t put = 1; written < expected.size(); put = put * 3 % 301 + 1) {
        const std::size_t count = std::min<std::size_t>(put, expected.size() - written);
        band.Put(expected.data() + written, count);
        written += count;
        // What has been flushed plus what the band holds is everything put.
        EXPECT_EQ(platform::WrittenSize(out) + (capacity - band.Room()), written);
        if (put % 2 == 0) {
          // Room for a whole band writes out what it holds: the next band
          // starts at the file's place.
          const auto at = reinterpret_cast<std::uintptr_t>(band.Space(capacity));
          EXPECT_EQ(platform::WrittenSize(out), written);
          EXPECT_EQ(at % 64, written % 64) << capacity << ", " << shift;
          EXPECT_GE(at, reinterpret_cast<std::uintptr_t>(buffer.data() + shift));
          EXPECT_LE(at + capacity, reinterpret_cast<std::uintptr_t>(buffer.data() + shift + capacity + kBandSlack));
        }
      }
      ASSERT_TRUE(band.Flush());
      EXPECT_EQ(platform::WrittenSize(out), expected.size());
      EXPECT_EQ(file, expected) << capacity << ", " << shift;
      platform::CloseFile(out);
    }
  }
}

}  // namespace
}  // namespace bmptrace
