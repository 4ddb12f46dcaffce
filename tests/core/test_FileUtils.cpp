#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "support/Fixture.h"

namespace {

using fixture::Bytes;

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Offsets and lengths around both cached ends, their edges and the end of the file.
TEST(TReadFile, ReadSpanGivesTheBytesReadAtGives) {
  fixture::TempDir dir;
  const Bytes data = Counting(20000);
  const std::string path = dir / "data.bin";
  fixture::WriteFile(path, data);
  for (bool cached : {false, true}) {
    TReadFile file(path);
    ASSERT_TRUE(file.IsOpen());
    if (cached) file.CacheEnds(8192, 424);
    for (std::int64_t offset : {0, 1, 4096, 8191, 8192, 12000, 19575, 19576, 19999, 20000, 20001}) {
      for (std::size_t n : {0, 1, 10, 143, 424, 3458, 8192, 30000}) {
        SCOPED_TRACE(std::to_string(cached) + " " + std::to_string(offset) + "+" +
                     std::to_string(n));
        std::vector<std::uint8_t> copy(n), storage;
        const auto got = file.ReadAt(offset, copy);
        const auto span = file.ReadSpan(offset, n, storage);
        ASSERT_EQ(span.has_value(), got.has_value());
        ASSERT_EQ(span->size(), *got);
        EXPECT_TRUE(std::equal(span->begin(), span->end(), copy.begin()));
      }
    }
    std::vector<std::uint8_t> storage;
    EXPECT_FALSE(file.ReadSpan(-1, 4, storage));
    file.Close();
    EXPECT_FALSE(file.ReadSpan(0, 4, storage));
  }
}

// A load for a write reads the file only to change it: its access time stays as it was,
// however old (a plain read would renew one older than the last change).
TEST(TReadFile, LoadForWritingLeavesTheAccessTime) {
  fixture::TempDir dir;
  const std::string path = dir / "song.mp3";
  fixture::WriteFile(path, Counting(5000));
  const timespec times[2] = {{1000000000, 0}, {0, UTIME_NOW}};  // accessed in 2001, changed now
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  for (const bool cached : {false, true}) {
    TReadFile load;
    ASSERT_TRUE(load.Open(path, TOpenMode::ForWriting));
    EXPECT_TRUE(load.IsWritable());
    if (cached) load.CacheEnds(4096, 128);
    std::uint8_t bytes[16] = {};
    ASSERT_TRUE(load.ReadAt(0, bytes));
    ASSERT_TRUE(load.ReadAt(4990, bytes));
    load.Close();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  }
}

TEST(TUpdateFile, ReadsAndWritesInPlace) {
  fixture::TempDir dir;
  const std::string path = dir / "data.bin";
  fixture::WriteFile(path, Counting(1000));
  TUpdateFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Size(), 1000);
  std::uint8_t four[4] = {};
  EXPECT_TRUE(file.ReadExactAt(996, four));
  EXPECT_FALSE(file.ReadExactAt(997, four));  // past the end
  EXPECT_FALSE(file.ReadExactAt(-1, four));
  EXPECT_TRUE(file.WriteAt(10, fixture::B("new")));
  EXPECT_TRUE(file.Truncate(500));
  EXPECT_TRUE(file.Close());
  Bytes expected = Counting(500);
  std::copy_n(fixture::B("new").begin(), 3, expected.begin() + 10);
  EXPECT_EQ(fixture::ReadFile(path), expected);
  EXPECT_FALSE(file.WriteAt(0, fixture::B("x")));  // closed
}

// An adopted descriptor: Recheck reads what the file holds now; AsLoaded answers from the
// ends the load read until a write or a cut changes them, then from the file again.
TEST(TUpdateFile, AdoptedDescriptorReadsAsItsBasisSays) {
  fixture::TempDir dir;
  const std::string path = dir / "data.bin";
  const Bytes data = Counting(20000);
  auto byteAt = [](const TUpdateFile& file, std::int64_t offset) {
    std::uint8_t b = 0;
    EXPECT_TRUE(file.ReadExactAt(offset, std::span(&b, 1)));
    return b;
  };
  auto spanAt = [](const TUpdateFile& file, std::int64_t offset, std::size_t n) {
    std::vector<std::uint8_t> storage;
    auto got = file.ReadSpan(offset, n, storage);
    EXPECT_TRUE(got);
    return got ? Bytes(got->begin(), got->end()) : Bytes{};
  };
  for (const TLoadBasis basis : {TLoadBasis::Recheck, TLoadBasis::AsLoaded}) {
    const bool asLoaded = basis == TLoadBasis::AsLoaded;
    SCOPED_TRACE(asLoaded ? "as loaded" : "recheck");
    fixture::WriteFile(path, data);
    TReadFile load;
    ASSERT_TRUE(load.Open(path, TOpenMode::ForWriting));
    load.CacheEnds(8192, 424);
    std::uint8_t first = 0, last = 0;
    ASSERT_TRUE(load.ReadAt(0, std::span(&first, 1)));
    ASSERT_TRUE(load.ReadAt(19999, std::span(&last, 1)));
    {
      // Another writer changes bytes in both ends and in the middle, keeping the size.
      TUpdateFile other;
      ASSERT_TRUE(other.Open(path));
      for (std::int64_t at : {100, 12000, 19900}) ASSERT_TRUE(other.WriteAt(at, fixture::B("X")));
      ASSERT_TRUE(other.Close());
    }
    TUpdateFile file;
    ASSERT_TRUE(file.Adopt(load, path, basis));
    EXPECT_FALSE(load.IsOpen());
    EXPECT_EQ(file.Size(), 20000);
    EXPECT_EQ(byteAt(file, 100), asLoaded ? data[100] : 'X');
    EXPECT_EQ(byteAt(file, 19900), asLoaded ? data[19900] : 'X');
    EXPECT_EQ(byteAt(file, 12000), 'X') << "outside the cached ends: always the file";
    EXPECT_EQ(spanAt(file, 8000, 4001)[4000], 'X') << "past the cached head: the file";
    // Our own writes are seen at once, in the cache's range and past the old end.
    ASSERT_TRUE(file.WriteAt(99, fixture::B("abc")));
    EXPECT_EQ(spanAt(file, 98, 4), (Bytes{data[98], 'a', 'b', 'c'}));
    ASSERT_TRUE(file.WriteAt(20000, fixture::B("tail")));
    EXPECT_EQ(spanAt(file, 19996, 8),
              (Bytes{data[19996], data[19997], data[19998], data[19999], 't', 'a', 'i', 'l'}));
    ASSERT_TRUE(file.Truncate(19950));
    std::uint8_t gone = 0;
    EXPECT_FALSE(file.ReadExactAt(19960, std::span(&gone, 1))) << "cut off, not in a cache";
    ASSERT_TRUE(file.WriteAt(19950, fixture::B("Z")));
    ASSERT_TRUE(file.Close());
    load.Close();
    Bytes expected = data;
    for (std::int64_t at : {100, 12000, 19900}) expected[at] = 'X';
    std::copy_n(fixture::B("abc").begin(), 3, expected.begin() + 99);
    expected.resize(19950);
    expected.push_back('Z');
    EXPECT_EQ(fixture::ReadFile(path), expected);
  }
}

TEST(TUpdateFile, OpenChangesNoModeAndOpenWritableGivesTheModeBackAtClose) {
  for (const mode_t before : {0444, 0404, 0640, 0755}) {
    SCOPED_TRACE(before);
    fixture::TempDir dir;
    const std::string path = dir / "song.mp3";
    fixture::WriteFile(path, Counting(10));
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    TUpdateFile file;
    // Refused for want of the write permission, unless we may write anything.
    EXPECT_EQ(file.Open(path), ::geteuid() == 0 || (before & S_IWUSR) != 0);
    file.Close();
    EXPECT_EQ(ModeOf(path), before);
    ASSERT_TRUE(file.OpenWritable(path));
    EXPECT_EQ(file.OriginalMode(), before);
    EXPECT_TRUE(file.WriteAt(0, fixture::B("w")));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ModeOf(path), before);
    EXPECT_EQ(fixture::ReadFile(path)[0], 'w');
  }
}

TEST(TUpdateFile, OnlyRegularFilesOpen) {
  fixture::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TUpdateFile file;
  EXPECT_FALSE(file.Open(dir.path().string()));
  EXPECT_FALSE(file.Open(fifo));  // read-write opens of a FIFO do not block
  EXPECT_FALSE(file.OpenWritable(dir / "missing"));
  EXPECT_FALSE(file.IsOpen());
}

using fixture::AttributeOf;

// A file replaced by its new text keeps what is the file's own rather than its bytes: its
// extended attributes, its mode (a read-only one too) and its other hard links, which see
// the new text; a symbolic link stays a link to it.
TEST(WriteFileReplacing, KeepsAttributesModeAndLinks) {
  struct Case {
    const char* name;
    std::string old;  // the file's text before
    mode_t mode;
    enum { kNone, kHardLink, kSymbolicLink } link;
  };
  const std::string text = "the new text\n";
  const Case cases[] = {
      {"attributes", "old", 0640, Case::kNone},
      {"attributes, read-only", "old", 0444, Case::kNone},
      {"hard link, growing", "old", 0600, Case::kHardLink},
      {"hard link, shrinking", std::string(10000, 'o'), 0644, Case::kHardLink},
      {"symbolic link", "old", 0600, Case::kSymbolicLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    const std::string path = dir / "file";
    fixture::WriteFile(path, fixture::B(c.old));
    if (::setxattr(path.c_str(), "user.origin", "mine", 4, 0) != 0)
      GTEST_SKIP() << "the test folder's file system takes no user attributes: "
                   << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const std::string other = dir / "other";
    if (c.link == Case::kHardLink) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    } else if (c.link == Case::kSymbolicLink) {
      ASSERT_EQ(::symlink("file", other.c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(WriteFileReplacing(c.link == Case::kNone ? path : other, text));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(fixture::ReadText(path), text);
    EXPECT_EQ(AttributeOf(path, "user.origin"), "mine");
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_EQ(after.st_ino == before.st_ino, c.link == Case::kHardLink);
    if (c.link != Case::kNone) {
      EXPECT_EQ(fixture::ReadText(other), text);
    }
    if (c.link == Case::kSymbolicLink) {
      struct stat st {};
      ASSERT_EQ(::lstat(other.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    const std::vector<std::string> names = c.link == Case::kNone
                                               ? std::vector<std::string>{"file"}
                                               : std::vector<std::string>{"file", "other"};
    EXPECT_EQ(fixture::Names(dir.path().string()), names);
  }
}

// A file that is not there yet gets the usual mode less the umask.
TEST(WriteFileReplacing, NewFileTakesTheUsualMode) {
  fixture::TempDir dir;
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteFileReplacing(dir / "new", "text"));
  ::umask(mask);
  EXPECT_EQ(fixture::ReadText(dir / "new"), "text");
  EXPECT_EQ(ModeOf(dir / "new"), 0644u);
}

}  // namespace
