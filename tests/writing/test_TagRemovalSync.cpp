#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "WorkerTestUtil.h"
#include "writing/thTagRemoval.h"
#include "writing/thTagSynchonizing.h"

namespace {

using namespace songs;
using fixture::TempDir;

void RunRemoval(TTestHost& host, const TempDir& dir, std::uint8_t versions, bool confirm = false) {
  StartWorker<Tth_TagRemoval>(host, nullptr, dir.path().string(), false, versions, confirm, false);
}

TEST(TagRemoval, RemovesExactlyTheSelectedTags) {
  struct TCase {
    const char* name;
    std::uint8_t versions;
    bool v2Left, v1Left;
  };
  for (const TCase& c : {TCase{"both", 3, false, false}, TCase{"only ID3v2", 2, false, true},
                         TCase{"only ID3v1", 1, true, false}, TCase{"none", 0, true, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const TSong song;
    const std::string path = WriteSong(dir, "a.mp3", song);
    const auto v2Before = ID3v2Digest(path);
    const auto trailingBefore = TrailingDigest(path);
    TTestHost host;
    RunRemoval(host, dir, c.versions);
    ExpectNoBoxes(host);
    const auto layout = Layout(fixture::ReadFile(path));
    EXPECT_EQ(layout.id3v2Size != 0, c.v2Left);
    EXPECT_EQ(layout.hasV1, c.v1Left);
    EXPECT_EQ(layout.hasLyrics3, c.v1Left) << "the Lyrics3 block goes with the ID3v1 tag";
    if (c.v2Left) {
      EXPECT_EQ(ID3v2Digest(path), v2Before);
    }
    if (c.v1Left) {
      EXPECT_EQ(TrailingDigest(path), trailingBefore);
    }
    ExpectNothingElseLost(path, song, c.v2Left, c.v1Left);
  }
}

// What happened to the names of a folder while it was watched: per name, the inotify
// events in order.
class TFolderWatch {
 public:
  explicit TFolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_MOVED_TO | IN_CREATE);
  }
  ~TFolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  std::vector<std::uint32_t> EventsOf(const std::string& name) {
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0)
          seen_.emplace_back(e->name, e->mask & (IN_MODIFY | IN_MOVED_TO | IN_CREATE));
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    std::vector<std::uint32_t> out;
    for (const auto& [seenName, mask] : seen_)
      if (seenName == name) out.push_back(mask);
    return out;
  }

 private:
  int fd_;
  std::vector<std::pair<std::string, std::uint32_t>> seen_;
};

// Both tags go in one replacement of the file: the rebuild that drops the ID3v2 tag leaves
// the trailing tags out of the new file, so the name never shows a file with one of them.
// A cut after the rename would show as a change of the file under its name.
TEST(TagRemoval, BothTagsGoInOneReplacement) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  TFolderWatch watch(dir.path().string());
  ASSERT_TRUE(watch.Ok()) << std::strerror(errno);
  TTestHost host;
  RunRemoval(host, dir, 3);
  ExpectNoBoxes(host);
  EXPECT_EQ(watch.EventsOf("a.mp3"), std::vector<std::uint32_t>{IN_MOVED_TO});
  EXPECT_EQ(fixture::ReadFile(path), Audio(song.audioFrames));
  EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"a.mp3"});
}

// A file with another hard link keeps its inode; both tags go from under both names, the
// audio in its order.
TEST(TagRemoval, HardLinkedFileLosesBothTagsUnderEveryName) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  const std::string other = dir / "other";
  ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  TTestHost host;
  RunRemoval(host, dir, 3);
  ExpectNoBoxes(host);
  struct stat after {};
  ASSERT_EQ(::stat(other.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(fixture::ReadFile(other), Audio(song.audioFrames));
}

TEST(TagRemoval, FileWithoutTheTagsIsNoErrorAndNotAsked) {
  TempDir dir;
  TSong onlyV1;
  onlyV1.v2 = false;
  TSong none;
  none.v2 = none.v1 = none.lyrics3 = false;
  const std::string a = WriteSong(dir, "a.mp3", onlyV1);
  const std::string b = WriteSong(dir, "b.mp3", none);
  TTestHost host;
  RunRemoval(host, dir, 3, true);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(host.questions,
            std::vector<std::string>{"Would you like to write tag(s) into a.mp3 ?"});
  EXPECT_EQ(fixture::ReadFile(a), Audio());
  EXPECT_EQ(fixture::ReadFile(b), Audio());
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].changed, 1u);
  EXPECT_EQ(host.summaries[0].unchanged, 1u);
}

TEST(TagRemoval, DeclinedQuestionKeepsBothTags) {
  TempDir dir;
  const std::string path = WriteSong(dir, "a.mp3");
  const auto before = FileDigest(path);
  TTestHost host;
  host.defaultAnswer = false;
  RunRemoval(host, dir, 3, true);
  EXPECT_EQ(host.questions,
            std::vector<std::string>{"Would you like to write tag(s) into a.mp3 ?"});
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(FileDigest(path), before);
}

// --- synchronizing --------------------------------------------------------------------------

void RunSync(TTestHost& host, const TempDir& dir, std::uint8_t versions, std::uint8_t direction,
             bool confirm = false) {
  StartWorker<Tth_TagSynchonizing>(host, nullptr, dir.path().string(), false, versions, confirm,
                                   false, direction);
}

TEST(TagSynchonizing, ID3v2ToID3v1CopiesTheSevenFieldsWithinID3v1Limits) {
  TempDir dir;
  TSong song;
  song.title = "A Title Much Longer Than Thirty Characters";
  song.track = "300";
  song.genre = "Not A Known Genre";
  song.year = "2001-05-06";
  const std::string path = WriteSong(dir, "a.mp3", song);
  TTestHost host;
  RunSync(host, dir, 3, Tth_TagSynchonizing::kV2ToV1);
  ExpectNoBoxes(host);
  auto audio = Load(path);
  const TID3v1& v1 = audio->ID3v1();
  EXPECT_EQ(v1.Title(), song.title) << "kept whole in the long form";
  EXPECT_EQ(v1.Artist(), "Old Artist");
  EXPECT_EQ(v1.Album(), "Old Album");
  EXPECT_EQ(v1.Track(), 0) << "300 does not fit and must not become 44";
  EXPECT_EQ(v1.Year(), "2001");
  EXPECT_EQ(v1.GenreIndex(), 255);
  EXPECT_EQ(v1.Comment(), "");
  EXPECT_EQ(audio->ID3v2().Composer(), "Old Composer");
  EXPECT_EQ(audio->ID3v2().Track(), 300);
  ExpectNothingElseLost(path, song);
}

TEST(TagSynchonizing, ID3v1ToID3v2CopiesIntoTheID3v2TagAndKeepsItsOwnFields) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  const auto trailingBefore = TrailingDigest(path);
  TTestHost host;
  RunSync(host, dir, 2, Tth_TagSynchonizing::kV1ToV2);
  ExpectNoBoxes(host);
  auto audio = Load(path);
  const TID3v2& v2 = audio->ID3v2();
  EXPECT_EQ(v2.Title(), "V1 Title");
  EXPECT_EQ(v2.Artist(), "V1 Artist");
  EXPECT_EQ(v2.Album(), "V1 Album");
  EXPECT_EQ(v2.Track(), 5);
  EXPECT_EQ(v2.Year(), "1998");
  EXPECT_EQ(v2.Genre(), "Rock");
  EXPECT_EQ(v2.Comment(), "v1 comment");
  EXPECT_EQ(v2.Composer(), "Old Composer");
  EXPECT_EQ(TrailingDigest(path), trailingBefore) << "ID3v1 not selected, not written";
  ExpectNothingElseLost(path, song);
}

TEST(TagSynchonizing, TargetNotSelectedIsNotWritten) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  const auto v2Before = ID3v2Digest(path);
  TTestHost host;
  RunSync(host, dir, 1, Tth_TagSynchonizing::kV1ToV2);
  EXPECT_EQ(ID3v2Digest(path), v2Before);
  EXPECT_EQ(Load(path)->ID3v1().Title(), "V1 Title");
  ExpectNothingElseLost(path, song);
}

// An ID3v2 header from which no frame could be read gives no fields to copy either.
TEST(TagSynchonizing, FileWithoutTheSourceTagIsLeftUntouched) {
  using fixture::operator+;
  struct TCase {
    const char* name;
    std::uint8_t direction;
    bool v1, v2;
    Bytes unreadableV2;  // put before a file without ID3v2
  };
  const Bytes frame = fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::B("Lost")));
  const Bytes version5 = Bytes{'I', 'D', '3', 5, 0, 0, 0, 0, 0, 20} + frame;
  const Bytes pastTheEnd = Bytes{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  for (const TCase& c :
       {TCase{"no ID3v1", Tth_TagSynchonizing::kV1ToV2, false, true, {}},
        TCase{"no ID3v2", Tth_TagSynchonizing::kV2ToV1, true, false, {}},
        TCase{"ID3v2 of unknown version", Tth_TagSynchonizing::kV2ToV1, true, false, version5},
        TCase{"ID3v2 size past the end, no frames", Tth_TagSynchonizing::kV2ToV1, true, false,
              pastTheEnd}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TSong song;
    song.v1 = song.lyrics3 = c.v1;
    song.v2 = c.v2;
    const std::string path = dir / "a.mp3";
    fixture::WriteFile(path, c.unreadableV2 + SongBytes(song));
    const auto before = FileDigest(path);
    TTestHost host;
    RunSync(host, dir, 3, c.direction, true);
    ExpectNoBoxes(host);
    EXPECT_EQ(FileDigest(path), before);
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].skipped, 1u);
  }
}

}  // namespace
