// Reading and writing whole files: what is refused before a byte is read, and
// that a write lands whole or not at all.

#include "zelt/services/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/crc32.h"
#include "file_sandbox.h"

namespace {

namespace fs = std::filesystem;
using korvan::testing::BinaryContent;
using korvan::testing::Sandbox;
using namespace korvan::zelt::files;

// Checks loading, saving and the plain-name test on real files in a fresh Sandbox per test that
// writes. The load table pairs a path and a limit with the expected status and size, then checks
// bytes and CRC-32 for loaded files and an empty buffer for refused ones. The save tests read the
// target back and compare the whole folder listing, so a leftover temporary file would fail them
// as surely as wrong content. The name table needs no disk.
TEST(LoadFileBytesTest, RefusesWhatIsNotASmallRegularFile) {
  Sandbox box;
  const auto content = BinaryContent(1000);
  Sandbox::Write(box / "file.bin", content);
  Sandbox::Write(box / "empty.bin", {});
  fs::create_directory(box / "folder");
  // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a loader
  // that opened it like an ordinary file would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0600), 0);
  fs::create_symlink(box / "file.bin", box / "link.bin");
  // Sparse: reading it would take 4 GiB of memory.
  {
    std::ofstream(box / "huge.bin").close();
  }
  fs::resize_file(box / "huge.bin", 4ULL << 30);
  const struct {
    const char* name;
    fs::path path;
    // The limit is inclusive: 1000 bytes load under a limit of 1000 and are refused under 999.
    std::uintmax_t limit;
    LoadStatus status;
    // A file that is too large still reports its real size, for example 4ULL << 30 = 4294967296,
    // so a caller can name it in an error. What cannot be loaded reports 0.
    std::uintmax_t size;
  } cases[] = {
      {"regular file", box / "file.bin", 1000000, LoadStatus::kLoaded, 1000},
      {"exactly at the limit", box / "file.bin", 1000, LoadStatus::kLoaded, 1000},
      {"one byte over the limit", box / "file.bin", 999, LoadStatus::kTooLarge, 1000},
      {"empty file", box / "empty.bin", 1000000, LoadStatus::kLoaded, 0},
      {"link to a regular file", box / "link.bin", 1000000, LoadStatus::kLoaded, 1000},
      {"4 GiB file", box / "huge.bin", 1000000, LoadStatus::kTooLarge, 4ULL << 30},
      {"missing file", box / "missing.bin", 1000000, LoadStatus::kNotLoadable, 0},
      {"directory", box / "folder", 1000000, LoadStatus::kNotLoadable, 0},
      {"FIFO without a writer", box / "fifo", 1000000, LoadStatus::kNotLoadable, 0},
      {"character device", "/dev/zero", 1000000, LoadStatus::kNotLoadable, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedFile file = LoadFileBytes(c.path, c.limit);
    EXPECT_EQ(file.status, c.status);
    EXPECT_EQ(file.size, c.size);
    if (c.status == LoadStatus::kLoaded) {
      const auto expected = c.size == 0 ? std::vector<std::uint8_t>{} : content;
      EXPECT_EQ(file.bytes, expected);
      EXPECT_EQ(file.crc32, korvan::base::Crc32(expected));
    } else {
      EXPECT_TRUE(file.bytes.empty());
    }
  }
  EXPECT_EQ(LoadFileBytes(box / "empty.bin", 10).crc32, 0u);
}

TEST(SaveFileBytesTest, ReplacesTheTargetWholeAndLeavesNothingElse) {
  Sandbox box;
  const auto content = BinaryContent(5000);
  // The old content is longer than the new one, 9000 bytes against 5000, so writing over it
  // without truncating would leave a tail that the comparison catches.
  Sandbox::Write(box / "out.bin", std::vector<std::uint8_t>(9000, 0xAB));
  ASSERT_TRUE(SaveFileBytes(box / "out.bin", content));
  EXPECT_EQ(Sandbox::Read(box / "out.bin"), content);
  ASSERT_TRUE(SaveFileBytes(box / "empty.bin", {}));
  EXPECT_EQ(fs::file_size(box / "empty.bin"), 0u);
  EXPECT_EQ(box.Tree(), (std::vector<std::string>{"empty.bin", "out.bin"}));
}

TEST(SaveFileBytesTest, NamesAtTheFileSystemsLimitAreSaved) {
  Sandbox box;
  // 255 bytes is the longest file name on common Linux file systems. A temporary name made by
  // adding a suffix to the target's name would be too long here and the save would fail.
  const std::string longest(255, 'n');
  ASSERT_TRUE(SaveFileBytes(box / longest, BinaryContent(64)));
  EXPECT_EQ(Sandbox::Read(box / longest), BinaryContent(64));
  EXPECT_EQ(box.Tree(), std::vector<std::string>{longest});
}

TEST(SaveFileBytesTest, ReplacesALinkInsteadOfWritingThroughIt) {
  Sandbox box;
  const auto outside = BinaryContent(10);
  Sandbox::Write(box / "outside/victim.bin", outside);
  fs::create_directory(box / "save");
  fs::create_symlink(box / "outside/victim.bin", box / "save/mesh.stl");
  ASSERT_TRUE(SaveFileBytes(box / "save/mesh.stl", BinaryContent(20)));
  EXPECT_EQ(Sandbox::Read(box / "outside/victim.bin"), outside);
  EXPECT_FALSE(fs::is_symlink(box / "save/mesh.stl"));
  EXPECT_EQ(Sandbox::Read(box / "save/mesh.stl"), BinaryContent(20));
}

TEST(SaveFileBytesTest, FailureLeavesNoFile) {
  Sandbox box;
  EXPECT_FALSE(SaveFileBytes(box / "missing/out.bin", BinaryContent(10)));
  // A folder in the way: the rename fails after the bytes were written.
  fs::create_directories(box / "taken/out.bin/inside");
  // A regular file cannot be renamed over a directory. The listing afterwards must show the folder
  // untouched and no temporary file beside it.
  EXPECT_FALSE(SaveFileBytes(box / "taken/out.bin", BinaryContent(10)));
  EXPECT_EQ(box.Tree(),
            (std::vector<std::string>{"taken", "taken/out.bin", "taken/out.bin/inside"}));
}

TEST(PlainNameTest, OnlyOneComponentIsPlain) {
  const struct {
    // A std::string and not a char pointer, because the last row holds a zero byte. Its length of
    // 3 is given explicitly, as otherwise the name would end at "a" and count as plain.
    std::string name;
    bool plain;
  } cases[] = {
      {"traj.txt", true},   {".project", true}, {"..x", true},
      {"a b", true},        {"", false},        {".", false},
      {"..", false},        {"a/b", false},     {"/etc/passwd", false},
      {"../escape", false}, {"dir/", false},    {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainName(c.name), c.plain) << c.name;
  }
}

} // namespace
