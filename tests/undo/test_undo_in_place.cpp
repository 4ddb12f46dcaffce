// The undo of a tag change takes the way the change took: an old tag as long as the present
// one goes back in place, trailing tags are written back or appended at the end, and only a
// leading tag of another length builds the file anew. A big sparse file stays sparse, keeps
// its inode, and needs no room of its size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <iostream>

#include "UndoFiles.h"
#include "writing/TagFields.h"
#include "writing/thTagRemoval.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

constexpr std::int64_t kHole = std::int64_t{32} << 20;

// Room for a few more bytes, not so much that a write would shrink the tag (a rebuild).
constexpr std::size_t kRoom = 600;

// The song of `s` with 32 MiB of zeros that take no room between its audio and its trailing
// tags, as a long recording's size would be.
void WriteSparseSong(const std::string& path, TSong s) {
  const bool lyrics3 = s.lyrics3, v1 = s.v1;
  s.lyrics3 = s.v1 = false;
  fixture::WriteFile(path, Song(s));
  Bytes tail;
  if (lyrics3) tail = fixture::Lyrics3({{"LYR", "la la la"}, {"AUT", "Somebody"}});
  if (v1) tail = tail + fixture::Id3v1({"V1 Title", "V1 Artist", "V1 Album", "1998", "c", 5, 17});
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const off_t end = ::lseek(fd, 0, SEEK_END) + kHole;
  ASSERT_EQ(::ftruncate(fd, end), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), end), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

struct TInPlaceCase {
  const char* name;
  TSong song;
  std::function<void(TJournalHost&, const std::string&)> run;
  bool inPlace;  // the run wrote in place, so the undo does too
};

class UndoOfABigFile : public ::testing::TestWithParam<TInPlaceCase> {};

TEST_P(UndoOfABigFile, TakesTheWayTheRunTook) {
  const TInPlaceCase& c = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "music";
  std::filesystem::create_directories(music);
  const std::string path = music + "/big.mp3";
  WriteSparseSong(path, c.song);
  const struct stat original = Stat(path);
  if (original.st_blocks * 512 > kHole / 2)
    GTEST_SKIP() << "the file system keeps no holes: the file takes all of its size";
  const Bytes before = fixture::ReadFile(path);

  TJournalHost host;
  const std::string id = j.Journaled(host, c.name, [&] { c.run(host, music); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_NE(fixture::ReadFile(path), before) << "the run changed nothing";
  ASSERT_EQ(Stat(path).st_ino == original.st_ino, c.inPlace) << "the run took another way";

  TJournalHost undoHost;
  j.Undo(undoHost, id);
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].changed, 1u);
  const struct stat undone = Stat(path);
  EXPECT_EQ(undone.st_size, original.st_size);
  EXPECT_TRUE(fixture::ReadFile(path) == before) << "not back byte for byte";
  if (c.inPlace) {
    EXPECT_EQ(undone.st_ino, original.st_ino) << "built anew";
    // A page or two for the bytes put back, not the 32 MiB of the hole.
    EXPECT_LE(undone.st_blocks, original.st_blocks + 64)
        << "allocated " << undone.st_blocks * 512 << " bytes, " << original.st_blocks * 512
        << " before";
  }
}

const TInPlaceCase kInPlaceCases[] = {
    {"ID3v2IntoItsPadding", TSong{.padding = kRoom},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New Title", 2); }, true},
    {"ID3v1Only", TSong{},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New", 1); }, true},
    {"BothTags", TSong{.padding = kRoom},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New", 3); }, true},
    {"ID3v1WithoutLyrics3Removed", TSong{.lyrics3 = false},
     [](TJournalHost& h, const std::string& m) {
       StartWorker<Tth_TagRemoval>(h, nullptr, m, true, std::uint8_t{1}, false, false);
     },
     true},
    {"TrailingTagsAddedToAFileWithout", TSong{.v1 = false, .lyrics3 = false},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New", 1); }, true},
    {"ID3v2GrownPastItsPadding", TSong{.padding = 0},
     [](TJournalHost& h, const std::string& m) {
       WriteTitle(h, m, "A title longer than the old one, which needs room the tag lacks", 2);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, UndoOfABigFile, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the run needed no room (a tag into its padding on a nearly full disk; here the limit
// on a file's size, below the file's), neither does its undo.
TEST(UndoOfABigFile, NeedsNoRoomOfTheFileSize) {
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "music";
  std::filesystem::create_directories(music);
  const std::string path = music + "/big.mp3";
  WriteSparseSong(path, TSong{.padding = kRoom});
  const Bytes before = fixture::ReadFile(path);
  TJournalHost host;
  const std::string id =
      j.Journaled(host, "write", [&] { WriteTitle(host, music, "New Title", 2); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = 4u << 20;  // room for the undo's own journal, not for a copy of the file
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  EXPECT_TRUE(fixture::ReadFile(path) == before) << "not back byte for byte";
}

}  // namespace
