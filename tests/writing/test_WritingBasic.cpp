#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "WorkerTestUtil.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace songs;
using fixture::TempDir;

void RunBasic(TTestHost& host, const TempDir& dir, const TTyped& typed, std::uint8_t versions = 3,
              bool confirm = false, bool noWarning = false) {
  StartWorker<Tth_WritingBasic>(host, nullptr, dir.path().string(), false, versions, confirm,
                                noWarning, typed.values, typed.mask);
}

TEST(WritingBasic, WritesTickedFieldsKeepsTheRestAndLosesNothing) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  TTestHost host;
  RunBasic(host, dir,
           TTyped{}
               .Set(tfArtist, "New Artist")
               .Set(tfAlbum, "")
               .Set(tfGenre, "Jazz")
               .Set(tfComment, "new comment")
               .Set(tfComposer, "New Composer"));

  ExpectNoBoxes(host);
  EXPECT_EQ(host.Progress(), (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{0, 1}}));
  EXPECT_TRUE(host.Closed());
  auto audio = Load(path);
  const TID3v2& v2 = audio->ID3v2();
  EXPECT_EQ(v2.Artist(), "New Artist");
  EXPECT_EQ(v2.Album(), "");
  EXPECT_EQ(v2.Title(), "Old Title");
  EXPECT_EQ(v2.TrackText(), "3/12") << "an unticked track keeps its text";
  EXPECT_EQ(v2.Year(), "1999");
  EXPECT_EQ(v2.Genre(), "Jazz");
  EXPECT_EQ(v2.Comment(), "new comment");
  EXPECT_EQ(v2.Composer(), "New Composer");
  const TID3v1& v1 = audio->ID3v1();
  EXPECT_EQ(v1.Artist(), "New Artist");
  EXPECT_EQ(v1.Album(), "");
  EXPECT_EQ(v1.Title(), "V1 Title");
  EXPECT_EQ(v1.Track(), 5);
  EXPECT_EQ(v1.Year(), "1998");
  EXPECT_EQ(v1.Genre(), "Jazz");
  EXPECT_EQ(v1.Comment(), "new comment");
  ExpectNothingElseLost(path, song);
}

TEST(WritingBasic, TrackTextGoesToBothTagsWithinTheirLimits) {
  struct TCase {
    std::string text;
    int v2, v1;
  };
  for (const TCase& c : {TCase{"7", 7, 7}, TCase{"", 0, 0}, TCase{"300", 300, 0}}) {
    SCOPED_TRACE("track '" + c.text + "'");
    TempDir dir;
    const TSong song;
    const std::string path = WriteSong(dir, "a.mp3", song);
    TTestHost host;
    RunBasic(host, dir, TTyped{}.Set(tfTrack, c.text));
    auto audio = Load(path);
    EXPECT_EQ(audio->ID3v2().Track(), c.v2);
    EXPECT_EQ(audio->ID3v1().Track(), c.v1);
    // The raw ID3v1 track byte: 300 must not come back as 44.
    const auto bytes = fixture::ReadFile(path);
    EXPECT_EQ(bytes[bytes.size() - 2], c.v1);
    ExpectNothingElseLost(path, song);
  }
}

TEST(WritingBasic, OnlyID3v1SelectedLeavesTheID3v2TagAlone) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  const auto v2Before = ID3v2Digest(path);
  TTestHost host;
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "New").Set(tfComposer, "Ignored"), 1);
  auto audio = Load(path);
  EXPECT_EQ(ID3v2Digest(path), v2Before);
  EXPECT_EQ(audio->ID3v2().Composer(), "Old Composer");
  EXPECT_EQ(audio->ID3v2().Artist(), "Old Artist");
  EXPECT_EQ(audio->ID3v1().Artist(), "New");
  ExpectNothingElseLost(path, song);
}

TEST(WritingBasic, DeclinedQuestionLeavesThatFileUntouched) {
  TempDir dir;
  WriteSong(dir, "a.mp3");
  WriteSong(dir, "b.mp3");
  const auto files = ListedFiles(dir);
  ASSERT_EQ(files.size(), 2u);
  const auto firstBefore = FileDigest(files[0]);
  TTestHost host;
  host.ScriptAnswers({false, true});
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "New"), 3, true);

  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[0],
            "Would you like to write tag(s) into " + ExtractFileName(files[0]) + " ?");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(FileDigest(files[0]), firstBefore);
  EXPECT_EQ(Load(files[1])->ID3v2().Artist(), "New");
}

// While a question is open another program may change the file; the write that follows
// must carry over the frames it holds then, even when its size did not change.
TEST(WritingBasic, FrameChangedWhileTheQuestionIsOpenIsKept) {
  class TEditingHost : public TTestHost {
   public:
    std::string path;
    Bytes meanwhile;
    bool AskQuestion(const std::string& text) override {
      fixture::WriteFile(path, meanwhile);  // in place: same file, same size
      return TTestHost::AskQuestion(text);
    }
  };
  auto find = [](const Bytes& bytes, std::string_view text, std::size_t end) {
    const auto at = std::search(bytes.begin(), bytes.begin() + end, text.begin(), text.end());
    return at == bytes.begin() + end ? std::string::npos : std::size_t(at - bytes.begin());
  };
  TempDir dir;
  TEditingHost host;
  host.path = WriteSong(dir, "a.mp3");
  host.meanwhile = fixture::ReadFile(host.path);
  const std::size_t tagEnd = Layout(host.meanwhile).id3v2Size;
  const std::size_t lyrics = find(host.meanwhile, "first line", tagEnd);  // the USLT text
  ASSERT_NE(lyrics, std::string::npos);
  std::copy_n("FIRST LINE", 10, host.meanwhile.begin() + lyrics);
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "New Artist"), 3, true);

  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Load(host.path)->ID3v2().Artist(), "New Artist");
  const Bytes after = fixture::ReadFile(host.path);
  const std::size_t afterEnd = Layout(after).id3v2Size;
  EXPECT_NE(find(after, "FIRST LINE", afterEnd), std::string::npos);
  EXPECT_EQ(find(after, "first line", afterEnd), std::string::npos);
}

TEST(WritingBasic, UnreadableEntryIsReportedUnlessWarningsAreOffAndTheRunGoesOn) {
  for (bool noWarning : {false, true}) {
    SCOPED_TRACE(noWarning ? "no warnings" : "warnings");
    TempDir dir;
    const std::string good = WriteSong(dir, "a.mp3");
    std::filesystem::create_directory(dir / "folder.mp3");
    TTestHost host;
    RunBasic(host, dir, TTyped{}.Set(tfTitle, "New"), 3, false, noWarning);
    if (noWarning)
      EXPECT_TRUE(host.errors.empty());
    else
      EXPECT_EQ(host.errors,
                std::vector<std::string>{"Could not read the file folder.mp3 . (Is a directory)"});
    EXPECT_EQ(Load(good)->ID3v2().Title(), "New");
    EXPECT_EQ(Load(good)->ID3v1().Title(), "New");
  }
}

TEST(WritingBasic, ReadOnlyFileIsWrittenAndStaysReadOnly) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  TTestHost host;
  RunBasic(host, dir, TTyped{}.Set(tfTitle, "New"));
  ExpectNoBoxes(host);
  EXPECT_EQ(Load(path)->ID3v2().Title(), "New");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the mode comes back after the write";
  ExpectNothingElseLost(path, song);
}

TEST(WritingBasic, EmptyFolderOpensAndClosesTheProgressWindowOnly) {
  TempDir dir;
  TTestHost host;
  RunBasic(host, dir, TTyped{}.Set(tfTitle, "New"));
  ExpectNoBoxes(host);
  EXPECT_EQ(host.progressWindowsOpened, 1);
  EXPECT_TRUE(host.Progress().empty());
  EXPECT_TRUE(host.Closed());
}

// --- title from file ------------------------------------------------------------------------

void RunTitles(TTestHost& host, const TempDir& dir, const TTyped& typed, const std::string& text,
               bool noWarning = false) {
  StartWorker<Tth_Writing_TitleFromFile>(host, nullptr, dir.path().string(), false, 3, false,
                                         noWarning, typed.values, typed.mask, text);
}

TEST(WritingTitleFromFile, LineIGoesToFileIOfTheList) {
  for (const char* text : {"One\nTwo\nThree", "One\r\nTwo\r\nThree\r\n"}) {
    TempDir dir;
    const TSong song;
    for (const char* name : {"x.mp3", "y.mp3", "z.mp3"}) WriteSong(dir, name, song);
    TTestHost host;
    RunTitles(host, dir, TTyped{}.Set(tfTitle, "Typed").Set(tfArtist, "Typed Artist"), text);
    ExpectNoBoxes(host);
    const auto files = ListedFiles(dir);
    const char* titles[] = {"One", "Two", "Three"};
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto audio = Load(files[i]);
      EXPECT_EQ(audio->ID3v2().Title(), titles[i]);
      EXPECT_EQ(audio->ID3v1().Title(), titles[i]);
      EXPECT_EQ(audio->ID3v2().Artist(), "Typed Artist");
      ExpectNothingElseLost(files[i], song);
    }
  }
}

TEST(WritingTitleFromFile, RowCountMismatchWritesNothing) {
  TempDir dir;
  for (const char* name : {"x.mp3", "y.mp3", "z.mp3"}) WriteSong(dir, name);
  const auto files = ListedFiles(dir);
  std::vector<std::uint64_t> before;
  for (const auto& f : files) before.push_back(FileDigest(f));
  for (bool noWarning : {false, true}) {
    TTestHost host;
    RunTitles(host, dir, TTyped{}, "One\nTwo\nThree\n\n", noWarning);
    EXPECT_EQ(host.errors, noWarning
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{"Row count not equal to file count."});
    EXPECT_TRUE(host.Progress().empty());
    EXPECT_TRUE(host.Closed());
    // every file of the folder failed to get its title; not "1 file"
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].files, 3u);
    EXPECT_EQ(host.summaries[0].failed, 3u);
    EXPECT_EQ(host.summaries[0].Reached(), 3u);
  }
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(FileDigest(files[i]), before[i]);
}

TEST(WritingTitleFromFile, EmptyTextAndNoFilesDoNothing) {
  TempDir dir;
  TTestHost host;
  RunTitles(host, dir, TTyped{}, "");
  ExpectNoBoxes(host);
  EXPECT_TRUE(host.Closed());
}

// --- track from file order ------------------------------------------------------------------

void RunOrder(TTestHost& host, const TempDir& dir, bool subDir, const TTyped& typed = {}) {
  StartWorker<Tth_Writing_TrackFromFileOrder>(host, nullptr, dir.path().string(), subDir, 3, false,
                                              false, typed.values, typed.mask);
}

TEST(WritingTrackFromFileOrder, FailedFileKeepsItsPlaceInTheNumbering) {
  TempDir dir;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) WriteSong(dir, name);
  // Make the third file of the walk unreadable, then take the walk order as it now is.
  const std::string broken = ListedFiles(dir)[2];
  std::filesystem::remove(broken);
  std::filesystem::create_directory(broken);
  const auto files = ListedFiles(dir);
  ASSERT_EQ(files.size(), 5u);

  TTestHost host;
  RunOrder(host, dir, false);
  EXPECT_EQ(host.errors, std::vector<std::string>{"Could not read the file " +
                                                  ExtractFileName(broken) + " . (Is a directory)"});
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i] == broken) continue;
    auto audio = Load(files[i]);
    EXPECT_EQ(audio->ID3v2().Track(), i + 1) << files[i];
    EXPECT_EQ(audio->ID3v1().Track(), i + 1) << files[i];
  }
}

TEST(WritingTrackFromFileOrder, NumberingRunsOnThroughSubfoldersAndOverridesTypedTrack) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sub" / "deeper");
  for (const char* name : {"a.mp3", "sub/b.mp3", "sub/c.mp3", "sub/deeper/d.mp3", "e.mp3"})
    WriteSong(dir, name);
  TTestHost host;
  RunOrder(host, dir, true, TTyped{}.Set(tfTrack, "99").Set(tfAlbum, "Album"));
  ExpectNoBoxes(host);
  const auto files = ListedFiles(dir, true);
  ASSERT_EQ(files.size(), 5u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto audio = Load(files[i]);
    EXPECT_EQ(audio->ID3v2().Track(), i + 1);
    EXPECT_EQ(audio->ID3v2().TrackText(), std::to_string(i + 1));
    EXPECT_EQ(audio->ID3v1().Track(), i + 1);
    EXPECT_EQ(audio->ID3v1().Album(), "Album");
  }
}

TEST(WritingTrackFromFileOrder, ID3v1TrackAbove255IsNoTrackWhileID3v2CountsOn) {
  TempDir dir;
  TSong tiny;
  tiny.unmanagedFrames = false;
  tiny.lyrics3 = false;
  tiny.audioFrames = 2;
  for (int i = 0; i < 257; ++i) WriteSong(dir, "f" + std::to_string(i) + ".mp3", tiny);
  TTestHost host;
  RunOrder(host, dir, false);
  ExpectNoBoxes(host);
  const auto files = ListedFiles(dir);
  ASSERT_EQ(files.size(), 257u);
  struct TCase {
    std::size_t index;
    int v2, v1;
  };
  for (const TCase& c :
       {TCase{0, 1, 1}, TCase{254, 255, 255}, TCase{255, 256, 0}, TCase{256, 257, 0}}) {
    auto audio = Load(files[c.index]);
    EXPECT_EQ(audio->ID3v2().Track(), c.v2) << c.index;
    EXPECT_EQ(audio->ID3v1().Track(), c.v1) << c.index;
  }
}

}  // namespace

namespace {

// A host that has seen files before, as one command over several folders does.
class TReachedHost : public TTestHost {
 public:
  TReachedFiles* ReachedFiles() override { return &reached; }
  TReachedFiles reached;
};

}  // namespace

// An inode the run knew under a name that is now another file (the file was rebuilt or
// deleted, its inode given to a new one) does not make the new file "the same file".
TEST(WritingBasic, AReusedInodeIsNotTakenForAFileReachedBefore) {
  TempDir dir;
  const std::string earlier = WriteSong(dir, "a.mp3");
  const std::string later = WriteSong(dir, "b.mp3");
  struct stat st {};
  ASSERT_EQ(stat(later.c_str(), &st), 0);
  TReachedHost host;
  // Known under a name that is no longer it; and the link of a file still there, which is.
  host.reached[{st.st_dev, st.st_ino}] = dir / "gone.mp3";
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "New"));
  EXPECT_EQ(Load(later)->ID3v2().Artist(), "New");
  EXPECT_EQ(Load(earlier)->ID3v2().Artist(), "New");

  ASSERT_EQ(link(later.c_str(), (dir / "c.mp3").c_str()), 0);
  // A new command: the names the last one reached are no second reach now.
  host.reached.clear();
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "Newer"));
  EXPECT_EQ(Load(later)->ID3v2().Artist(), "Newer");
  ASSERT_FALSE(host.summaries.empty());
  EXPECT_EQ(host.summaries.back().unchanged, 1) << "c.mp3 is b.mp3 and is written once";
}

// Another run writing the folder's files holds its lock: this run waits a bounded time for
// it, then fails each file of the folder with the cause and leaves it as it is; once the
// lock is let go, the same run writes them.
TEST(WritingBasic, ARunWaitsForAnotherOverTheSameFolderAndGivesUpWithTheCause) {
  TempDir dir;
  const std::string a = WriteSong(dir, "a.mp3"), b = WriteSong(dir, "b.mp3");
  const std::uint64_t before = FileDigest(a);
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  SetFolderLockWaitForTests(20);
  TTestHost host;
  RunBasic(host, dir, TTyped{}.Set(tfArtist, "New"), 3, false, true);
  SetFolderLockWaitForTests(10000);
  close(held);
  EXPECT_EQ(host.failedFiles, (std::vector<std::string>{a, b}));
  ASSERT_FALSE(host.summaries.empty());
  EXPECT_EQ(host.summaries.back().failed, 2u);
  EXPECT_EQ(FileDigest(a), before);

  TTestHost again;
  RunBasic(again, dir, TTyped{}.Set(tfArtist, "New"));
  EXPECT_TRUE(again.failedFiles.empty());
  EXPECT_EQ(Load(a)->ID3v2().Artist(), "New");
  EXPECT_EQ(Load(b)->ID3v2().Artist(), "New");
}
