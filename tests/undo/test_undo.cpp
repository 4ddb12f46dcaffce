// The journal of a run and its undo, on real files: every kind of change taken back byte for
// byte, files changed since left alone, an undo undone, and runs killed part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "UndoFiles.h"
#include "core/FileUtils.h"
#include "core/WrittenState.h"
#include "core/functions.h"
#include "renaming/thRenamingBasic.h"
#include "tags/MPEGaudio.h"
#include "undo/thUndoRun.h"
#include "writing/TagFields.h"
#include "writing/thTagRemoval.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

TSpecialCharReplacements Underscores() {
  return {"_", "_", "_", "_", "_", "_", "_", "_", "_"};
}

void RemoveTags(TJournalHost& host, const std::string& folder) {
  StartWorker<Tth_TagRemoval>(host, nullptr, folder, true, std::uint8_t{3}, false, false);
}

void RenameByTitle(TJournalHost& host, const std::string& folder,
                   const std::string& folderFormula) {
  StartWorker<Tth_RenamingBasic>(host, nullptr, "%Title", folder, false, std::uint8_t{3}, false,
                                 false, false, false, true, true, std::uint16_t{1}, folderFormula,
                                 !folderFormula.empty(), Underscores());
}

struct TRunCase {
  const char* name;
  TSong song;
  std::function<void(TJournalHost&, const std::string&)> run;
};

class UndoAfterRun : public ::testing::TestWithParam<TRunCase> {};

// Three songs in a folder and a subfolder; the run changes all of them; the undo puts every
// byte and every name back.
TEST_P(UndoAfterRun, PutsEveryFileBackByteForByte) {
  const TRunCase& c = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "music";
  std::filesystem::create_directories(music + "/cd2");
  for (const char* name : {"a.mp3", "b.mp3", "cd2/c.mp3"}) {
    TSong song = c.song;
    song.title = std::string("Song ") + name[0];
    song.fill = static_cast<std::uint8_t>(name[0]);
    fixture::WriteFile(music + "/" + name, Song(song));
  }
  const auto before = Snapshot(work.path().string());
  TJournalHost host;
  const std::string id = j.Journaled(host, c.name, [&] { c.run(host, music); });
  ASSERT_FALSE(id.empty()) << "the run changed files, so it has a journal";
  ASSERT_NE(Snapshot(work.path().string()), before) << "the run changed nothing";
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();

  TJournalHost undoHost;
  j.Undo(undoHost, id);
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  EXPECT_TRUE(undoHost.failedFiles.empty());
  const auto after = Snapshot(work.path().string());
  EXPECT_EQ(after, before) << "now:\n" << Listing(after) << "before:\n" << Listing(before);
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 0u);
  EXPECT_GT(undoHost.summaries[0].changed, 0u);
  EXPECT_TRUE(j.Run(id).undone);
}

const TRunCase kRunCases[] = {
    {"TagWriteInPlace", TSong{},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New Title"); }},
    {"TagWriteThatRebuilds", TSong{.padding = 0},
     [](TJournalHost& h, const std::string& m) {
       WriteTitle(h, m, "A title far longer than the old one, which needs room the tag lacks");
     }},
    {"TagWriteIntoFilesWithoutTags", TSong{.v2 = false, .v1 = false, .lyrics3 = false},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New"); }},
    {"ID3v1WriteOnly", TSong{},
     [](TJournalHost& h, const std::string& m) { WriteTitle(h, m, "New", 1); }},
    {"RemovalOfBothTags", TSong{}, RemoveTags},
    {"RenameWithFolder", TSong{},
     [](TJournalHost& h, const std::string& m) {
       RenameByTitle(h, m, "%Artist");
       RenameByTitle(h, m + "/cd2", "%Artist %Title");
     }},
};

INSTANTIATE_TEST_SUITE_P(Runs, UndoAfterRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A name as long as the file system allows: the write's rebuild and the undo's both build
// the new file under a name that fits.
TEST(UndoLongName, ATagWriteOnANameOf255BytesIsUndone) {
  TJournalFolder j;
  fixture::TempDir work;
  const std::string path = work / (std::string(251, 'L') + ".mp3");
  fixture::WriteFile(path, Song(TSong{.padding = 0}));
  const auto before = Snapshot(work.path().string());
  TJournalHost host;
  const std::string id = j.Journaled(host, "write", [&] {
    WriteTitle(host, work.path().string(), "A title longer than the old one, so the tag grows");
  });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_NE(Snapshot(work.path().string()), before);
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  EXPECT_EQ(Snapshot(work.path().string()), before);
  EXPECT_TRUE(j.Run(id).undone);
}

// The limit in MB holds after each run, not only before the next: a run's bytes drop older
// runs when it ends; the run itself stays even when it alone is over the limit.
TEST(UndoRetention, TheSizeLimitHoldsWhenARunEnds) {
  TJournalFolder j;
  fixture::TempDir work;
  const TJournalSettings settings{.runs = 20, .maxMB = 1};
  // Each run keeps the old tag of its file, a picture of `kb` KB.
  auto run = [&](const std::string& name, std::size_t kb) {
    const std::string folder = work / name;
    std::filesystem::create_directories(folder);
    Bytes picture = fixture::B("image/png") + Bytes{0, 3, 0};
    for (std::size_t i = 0; i < kb * 1024; ++i) picture.push_back(static_cast<std::uint8_t>(i * 7));
    fixture::WriteFile(folder + "/s.mp3", fixture::Id3v2(3, fixture::Frame(3, "APIC", picture), 0) +
                                              fixture::Frames(fixture::FrameSpec{}, 4, 0x11));
    TJournalHost host;
    return j.Journaled(
        host, name, [&] { WriteTitle(host, folder, "New"); }, settings);
  };
  const std::string first = run("first", 600);
  const std::string second = run("second", 600);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& r : j.store.ListRuns()) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(), std::vector<std::string>{second}) << "the first run is over the limit with it";
  const std::string big = run("big", 1200);
  EXPECT_EQ(ids(), std::vector<std::string>{big});
  const std::string small = run("small", 1);
  EXPECT_EQ(ids(), std::vector<std::string>{small}) << "the big run goes once a newer one starts";
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      TSong song;
      song.fill = static_cast<std::uint8_t>(0x20 + i);
      const std::string path = work / ("s" + std::to_string(i) + ".mp3");
      fixture::WriteFile(path, Song(song));
      paths.push_back(path);
    }
    before = Snapshot(work.path().string());
  }

  TJournalFolder j;
  fixture::TempDir work;
  std::vector<std::string> paths;
  std::map<std::string, Bytes> before;
};

// Changed again after the run (by another program, say): that file is left and reported,
// the others are restored.
TEST_F(UndoTest, AFileChangedSinceTheRunIsLeftAndReported) {
  struct TChange {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* cause;
  };
  const TChange changes[] = {
      {"retagged",
       [](const std::string& p) {
         TMPEGaudio audio;
         ASSERT_TRUE(audio.LoadFile(p));
         audio.ID3v2().SetArtist("Someone Else");
         bool v1 = false, v2 = false;
         ASSERT_TRUE(audio.WriteTags(p, false, true, v1, v2));
       },
       "changed since the run"},
      {"same bytes, touched",
       [](const std::string& p) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       "changed since the run"},
      {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, "missing"},
  };
  for (const TChange& c : changes) {
    SCOPED_TRACE(c.name);
    SetUp();
    TJournalHost host;
    const std::string id =
        j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New"); });
    c.change(paths[1]);
    const auto changed = fixture::ReadFile(paths[1]);
    const bool exists = std::filesystem::exists(paths[1]);

    TJournalHost undoHost;
    j.Undo(undoHost, id);
    ASSERT_EQ(undoHost.errors.size(), 1u);
    EXPECT_NE(undoHost.errors[0].find(paths[1]), std::string::npos) << undoHost.errors[0];
    EXPECT_NE(undoHost.errors[0].find(c.cause), std::string::npos) << undoHost.errors[0];
    EXPECT_EQ(undoHost.failedFiles, std::vector<std::string>{paths[1]});
    ASSERT_EQ(undoHost.summaries.size(), 1u);
    EXPECT_EQ(undoHost.summaries[0].changed, 3u);
    EXPECT_EQ(undoHost.summaries[0].failed, 1u);
    EXPECT_EQ(std::filesystem::exists(paths[1]), exists);
    if (exists) {
      EXPECT_EQ(fixture::ReadFile(paths[1]), changed) << "left as it is";
    }
    for (int i : {0, 2, 3})
      EXPECT_EQ(fixture::ReadFile(paths[i]), before.at(ExtractFileName(paths[i]))) << i;
    for (auto& p : paths) std::filesystem::remove(p);
  }
}

// Files missing with their folder (the disk not mounted, a share offline) may come back: the
// run stays undoable for them, and once they are back an undo restores them. A file missing
// from its folder was removed for good: the run is taken back without it.
TEST_F(UndoTest, FilesMissingWithTheirFolderKeepTheRunUndoable) {
  const std::string music = work / "stick";
  std::filesystem::create_directories(music);
  for (const std::string& p : paths) std::filesystem::rename(p, music + "/" + ExtractFileName(p));
  const auto original = Snapshot(music);
  TJournalHost host;
  const std::string id = j.Journaled(host, "write", [&] { WriteTitle(host, music, "New"); });
  const std::string away = work / "unmounted";
  std::filesystem::rename(music, away);

  TJournalHost undoHost;
  j.Undo(undoHost, id, true);
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 4u);
  EXPECT_TRUE(j.Run(id).undoneBy.empty()) << "the run stays undoable";
  ASSERT_FALSE(undoHost.errors.empty());
  EXPECT_NE(undoHost.errors.back().find("stays undoable"), std::string::npos)
      << undoHost.errors.back();

  std::filesystem::rename(away, music);
  std::filesystem::remove(music + "/s3.mp3");
  TJournalHost again;
  j.Undo(again, id, true);
  ASSERT_EQ(again.summaries.size(), 1u);
  EXPECT_EQ(again.summaries[0].changed, 3u);
  EXPECT_EQ(again.summaries[0].failed, 1u);
  EXPECT_FALSE(j.Run(id).undoneBy.empty()) << "s3.mp3 is gone for good";
  auto expected = original;
  expected.erase("s3.mp3");
  EXPECT_TRUE(Snapshot(music) == expected);
}

// An undo of the run killed between the two writes of a file's restore (its trailing tags
// back, its leading tag not yet): undoing the run again finishes the file from what the killed
// undo's journal kept. A file changed in another way besides is left, and the run stays
// undoable, since the killed undo touched it.
TEST_F(UndoTest, AnUndoKilledInsideARestoreIsFinishedByTheNext) {
  // Its entry as the undo keeps it (a restore in place: the leading tag's bytes it replaces),
  // or kept whole.
  for (const bool planned : {true, false})
    for (const bool changedBesides : {false, true}) {
      SCOPED_TRACE(std::string(changedBesides ? "changed besides" : "only half restored") +
                   (planned ? "" : ", kept whole"));
      TJournalFolder folder;
      const std::string path = paths[0];
      const Bytes original = fixture::ReadFile(path);
      TJournalHost host;
      const std::string id = folder.Journaled(host, "write", [&] {
        WriteTitle(host, work.path().string(), changedBesides ? "Besides" : "New");
      });
      const TJournalRunInfo run = folder.Run(id);
      const auto parsed = folder.store.ReadRun(run);
      ASSERT_TRUE(parsed);
      const auto& entry = parsed->entries.at(0);
      ASSERT_EQ(entry.tagBefore->path, path);
      ASSERT_TRUE(entry.tagAfter);
      const journal::TTagAfter& after = *entry.tagAfter;
      // The killed undo: its entry of the file kept, no after record; the trailing tags back.
      auto killed = folder.store.StartRun(Tth_UndoRun::UndoDescription(run), {});
      const Bytes oldLeading(original.begin(), original.begin() + after.leading);
      TPlannedTags plan;
      plan.leadingWritten = plan.trailingWritten = plan.inPlace = true;
      plan.leading = oldLeading;
      plan.trailing = entry.tagBefore->trailing;
      plan.knownLeading = after.leading;
      plan.knownTrailing = after.trailing;
      ASSERT_TRUE(planned ? killed->BeforePlannedTagChange(path, TTagEnds{}, plan)
                          : killed->BeforeTagChangeOfEnds(path, after.leading, after.trailing));
      killed->Finish();
      Bytes half = fixture::ReadFile(path);
      half.resize(static_cast<std::size_t>(after.size - after.trailing));
      half = half + entry.tagBefore->trailing;
      if (changedBesides) half[20] ^= 0xFF;  // in the leading tag
      fixture::WriteFile(path, half);

      TJournalHost undoHost;
      StartWorker<Tth_UndoRun>(undoHost, nullptr, folder.store, folder.Run(id), true);
      ASSERT_EQ(undoHost.summaries.size(), 1u);
      if (!changedBesides) {
        EXPECT_EQ(undoHost.summaries[0].failed, 0u);
        EXPECT_EQ(fixture::ReadFile(path), original);
        EXPECT_TRUE(folder.store.ReadRun(run)->undoneBy);
      } else {
        EXPECT_EQ(undoHost.summaries[0].failed, 1u);
        EXPECT_EQ(fixture::ReadFile(path), half) << "left as it is";
        EXPECT_FALSE(folder.store.ReadRun(run)->undoneBy) << "the run stays undoable";
      }
      for (const std::string& p : paths) fixture::WriteFile(p, before.at(ExtractFileName(p)));
    }
}

// The undo is a run of its own: undoing it brings the first run's result back, and undoing
// that once more the files from before.
TEST_F(UndoTest, AnUndoCanBeUndone) {
  TJournalHost host;
  const std::string run =
      j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New Title"); });
  const auto written = Snapshot(work.path().string());
  const std::string undo = j.Undo(host, run);
  ASSERT_FALSE(undo.empty());
  EXPECT_EQ(Snapshot(work.path().string()), before);
  EXPECT_EQ(j.Run(run).undoneBy, undo);
  EXPECT_EQ(j.Run(undo).description, "undo " + run);
  EXPECT_EQ(j.store.NewestUndoable()->id, undo) << "the undone run is not offered again";

  const std::string redo = j.Undo(host, undo);
  EXPECT_EQ(Snapshot(work.path().string()), written);
  EXPECT_EQ(j.Run(undo).undoneBy, redo);
  j.Undo(host, redo);
  EXPECT_EQ(Snapshot(work.path().string()), before);
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

// An undo that finds its run undone meanwhile (by another process, after the run was listed)
// or being undone refuses the whole run: the reason is the error and the summary, and no
// file is counted (no "No MP3 files" line).
TEST_F(UndoTest, AnUndoOfARunUndoneMeanwhileIsRefusedWithItsReason) {
  TJournalHost host;
  const std::string run =
      j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New Title"); });
  const TJournalRunInfo listed = j.Run(run);
  const std::string undo = j.Undo(host, run);
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const auto undone = Snapshot(work.path().string());
  auto refused = [&](const std::string& why) {
    TJournalHost late;
    StartWorker<Tth_UndoRun>(late, nullptr, j.store, listed, false);
    EXPECT_EQ(late.errors, std::vector<std::string>{why});
    ASSERT_EQ(late.summaries.size(), 1u);
    EXPECT_TRUE(late.summaries[0].refused);
    EXPECT_EQ(late.summaries[0].Reached(), 0u);
    EXPECT_EQ(FormatRunSummary(late.summaries[0], TRunKind::Restored), why);
    EXPECT_EQ(late.failedFiles.size(), 1u) << "the exit status tells it";
    EXPECT_EQ(Snapshot(work.path().string()), undone);
  };
  refused("The run " + run + " was undone already (by " + undo + ").");
  {
    const int fd = ::open(listed.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    refused("The run " + run + " is being undone by another process; it is left to that undo.");
    ::close(fd);
  }
  // The undo that took it back is no longer kept: it is not named.
  std::filesystem::remove(j.Run(undo).path);
  refused("The run " + run + " was undone already.");
}

// With room for one run only, the undo's own journal would drop the run it undoes: that run
// is kept until the undo has marked it.
TEST_F(UndoTest, TheRunBeingUndoneOutlivesTheRetentionOfTheUndo) {
  TJournalHost host;
  const std::string run =
      j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New Title"); });
  const TJournalRunInfo info = j.Run(run);
  const std::string undo = j.Journaled(
      host, "undo", [&] { StartWorker<Tth_UndoRun>(host, nullptr, j.store, info, false); },
      TJournalSettings{1, 500});
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(Snapshot(work.path().string()), before);
  // Marked while the undo ran (no error told), then dropped when the undo's own run ended.
  const auto runs = j.store.ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, undo);
}

// A journal entry whose change was never told done (the run was killed between the entry
// and the end of the change): as before, nothing to do; changed, restored.
TEST_F(UndoTest, AnEntryTheRunDidNotCloseIsRestoredOrFoundUnchanged) {
  for (bool changedBeforeKill : {false, true}) {
    SCOPED_TRACE(changedBeforeKill);
    TRunJournal journal(j.store.Folder(), "killed", {});
    ASSERT_TRUE(journal.BeforeTagChange(paths[0]));
    if (changedBeforeKill) {
      TMPEGaudio audio;
      ASSERT_TRUE(audio.LoadFile(paths[0]));
      audio.ID3v2().SetTitle("A title long enough to need a rebuild of the tag, " +
                             std::string(5000, 'x'));
      audio.ID3v1().SetTitle("x");
      bool v1 = false, v2 = false;
      ASSERT_TRUE(audio.WriteTags(paths[0], true, true, v1, v2));
    }
    journal.Finish();
    TJournalHost host;
    j.Undo(host, journal.Id());
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, changedBeforeKill ? 1u : 0u);
    EXPECT_EQ(host.summaries[0].unchanged, changedBeforeKill ? 0u : 1u);
    EXPECT_EQ(Snapshot(work.path().string()), before);
  }
}

// A journal an older version wrote (format 2: whole tags, no plan) is still undone after an
// upgrade. Its records are those of an entry told no plan.
TEST_F(UndoTest, AJournalOfTheFormatBeforeIsStillUndone) {
  TRunJournal journal(j.store.Folder(), "format 2", {});
  ASSERT_TRUE(journal.BeforeTagChange(paths[0]));
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(paths[0]));
  audio.ID3v2().SetTitle("Written by an older version");
  bool v1 = false, v2 = false;
  ASSERT_TRUE(audio.WriteTags(paths[0], false, true, v1, v2));
  journal.AfterTagChange(paths[0], true);
  journal.Finish();
  const std::string file = j.store.Folder() + "/" + journal.Id() + ".journal";
  Bytes bytes = fixture::ReadFile(file);
  ASSERT_EQ(bytes.at(9), 3u) << "the version's low byte";
  bytes[9] = 2;
  fixture::WriteFile(file, bytes);

  TJournalHost host;
  j.Undo(host, journal.Id());
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].changed, 1u);
  EXPECT_EQ(Snapshot(work.path().string()), before);
}

// A run killed while it copied a grown tag over a file with a second name: the file is half
// copied over, its complete new copy beside it. Undo first puts the copy over it, then takes
// the change back: every name holds the old bytes, and the copy is gone.
TEST_F(UndoTest, AChangeKilledDuringItsCopyOverIsFinishedThenTakenBack) {
  // Stopped after its new end, or after all its bytes but before it is flushed and done.
  for (const int pieces : {1, 2}) {
    SCOPED_TRACE(pieces);
    const std::string second = work / "second name.mp3";
    ASSERT_EQ(::link(paths[0].c_str(), second.c_str()), 0);
    const auto linked = Snapshot(work.path().string());
    TRunJournal journal(j.store.Folder(), "killed", {});
    ASSERT_TRUE(journal.BeforeTagChange(paths[0]));
    {
      int put = 0;
      SetCopyOverStopForTests([&put, pieces](std::int64_t) { return ++put == pieces; });
      TMPEGaudio audio;
      ASSERT_TRUE(audio.LoadFile(paths[0], TOpenMode::ForWriting));
      audio.ID3v2().SetTitle("A title that needs a larger tag " + std::string(5000, 'x'));
      bool v1 = false, v2 = false;
      EXPECT_FALSE(audio.WriteTags(paths[0], false, true, v1, v2));
      SetCopyOverStopForTests({});
    }
    ASSERT_NE(Snapshot(work.path().string()).size(), linked.size()) << "no copy beside it";
    journal.Finish();
    TJournalHost host;
    j.Undo(host, journal.Id());
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, 1u);
    EXPECT_EQ(Snapshot(work.path().string()), linked);
    ASSERT_EQ(::unlink(second.c_str()), 0);
  }
}

// A run that changes nothing leaves no journal; UndoRuns 0 keeps none at all.
TEST_F(UndoTest, NoJournalForARunThatChangesNothingNorWithJournalingOff) {
  TJournalHost host;
  EXPECT_EQ(
      j.Journaled(host, "same", [&] { WriteTitle(host, work.path().string(), "Old Title", 2); }),
      "");
  EXPECT_EQ(j.store.StartRun("off", {0, 500}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(j.store.Folder()));
}

// A run whose every change failed has nothing to take back: its journal goes at the end. One
// change that happened, or may have (no after told), or a folder made and left, keeps it.
TEST_F(UndoTest, ARunWhoseEveryChangeFailedKeepsNoJournal) {
  struct TCase {
    const char* name;
    std::function<void(TRunJournal&)> run;
    bool kept;
  };
  const std::string a = paths[0], b = paths[1], made = work / "made";
  const TCase cases[] = {
      {"every rename failed",
       [&](TRunJournal& r) {
         for (const std::string& p : {a, b}) {
           ASSERT_TRUE(r.BeforeRename(p, p + ".x", false));
           r.AfterRename(p, p + ".x", false);
         }
       },
       false},
      {"a tag write failed",
       [&](TRunJournal& r) {
         ASSERT_TRUE(r.BeforeTagChange(a));
         r.AfterTagChange(a, false);
       },
       false},
      {"one of two renames happened",
       [&](TRunJournal& r) {
         ASSERT_TRUE(r.BeforeRename(a, a + ".x", false));
         r.AfterRename(a, a + ".x", false);
         ASSERT_TRUE(r.BeforeRename(b, b + ".x", false));
         r.AfterRename(b, b + ".x", true);
       },
       true},
      {"an overwrite that failed, its target kept for it",
       [&](TRunJournal& r) {
         ASSERT_TRUE(r.BeforeReplacingRename(a, b));
         r.AfterRename(a, b, false);
       },
       false},
      {"a change whose end was not told",
       [&](TRunJournal& r) { ASSERT_TRUE(r.BeforeTagChange(a)); }, true},
      {"a folder made and left",
       [&](TRunJournal& r) {
         std::filesystem::create_directory(made);
         ASSERT_TRUE(r.BeforeMakingFolders({made}));
         ASSERT_TRUE(r.BeforeRename(a, made + "/a.mp3", false));
         r.AfterRename(a, made + "/a.mp3", false);
       },
       true},
      {"a folder made and removed again",
       [&](TRunJournal& r) {
         std::filesystem::create_directory(made);
         ASSERT_TRUE(r.BeforeMakingFolders({made}));
         ASSERT_TRUE(r.BeforeRename(a, made + "/a.mp3", false));
         r.AfterRename(a, made + "/a.mp3", false);
         std::filesystem::remove(made);
       },
       false},
      {"a folder told, then made by another first",
       [&](TRunJournal& r) {
         ASSERT_TRUE(r.BeforeMakingFolders({made}));
         std::filesystem::create_directory(made);
         ASSERT_TRUE(r.FoldersNotMade({made}));
         ASSERT_TRUE(r.BeforeRename(a, made + "/a.mp3", false));
         r.AfterRename(a, made + "/a.mp3", false);
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(j.store.Folder());
    std::filesystem::remove_all(made);
    auto journal = j.store.StartRun(c.name, {});
    c.run(*journal);
    // What an undo names as its own journal before that ends.
    EXPECT_EQ(journal->Kept(), c.kept);
    journal->Finish();
    EXPECT_EQ(j.store.ListRuns().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(journal->Id().empty(), !c.kept);
    if (!c.kept) {
      EXPECT_TRUE(std::filesystem::is_empty(j.store.Folder())) << "a kept file is left";
    }
  }
}

// The folder is the user's alone; the files too.
TEST_F(UndoTest, TheJournalFolderIsPrivate) {
  TJournalHost host;
  const std::string id =
      j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New"); });
  struct stat st {};
  ASSERT_EQ(::stat(j.store.Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(j.Run(id).path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A journal that cannot be written stops the change: the file stays as it was and the
// cause is told.
TEST_F(UndoTest, AJournalThatCannotBeWrittenRefusesTheChange) {
  fixture::WriteFile(work / "blocker", {});
  TJournalHost host;
  host.journal =
      std::make_shared<TRunJournal>(work / "blocker/journal", "write", TJournalSettings{});
  WriteTitle(host, work.path().string(), "New");
  ASSERT_EQ(host.errors.size(), 4u);
  EXPECT_NE(host.errors[0].find("the undo journal could not be written"), std::string::npos)
      << host.errors[0];
  std::filesystem::remove(work / "blocker");
  EXPECT_EQ(Snapshot(work.path().string()), before);
}

// No room for the journal (a full disk, a quota; here the limit on a file's size) refuses
// each change it cannot keep, with the cause; the changes kept before it are undone.
TEST_F(UndoTest, NoRoomToReserveForTheJournalRefusesTheChange) {
  struct TCase {
    const char* name;
    rlim_t limit;
    bool someWritten;
  };
  // Each entry keeps a 3 KB picture: twelve files need more room than the limit gives, which
  // is above the size of each file.
  const TCase cases[] = {{"no room at all", 0, false}, {"room for some", 24576, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& p : paths) std::filesystem::remove(p);
    paths.clear();
    SetUp();
    for (int i = 4; i < 12; ++i) {
      paths.push_back(work / ("s" + std::to_string(i) + ".mp3"));
      fixture::WriteFile(paths.back(), Song({}));
    }
    before = Snapshot(work.path().string());
    TJournalHost host;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // ID3v2 alone: written in place at the start, below the limit.
    const std::string id =
        j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New", 2); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    ASSERT_FALSE(host.errors.empty());
    for (const std::string& error : host.errors)
      EXPECT_NE(error.find("the undo journal could not be written"), std::string::npos) << error;
    std::size_t unchanged = 0;
    for (const auto& p : paths) unchanged += fixture::ReadFile(p) == before.at(ExtractFileName(p));
    EXPECT_EQ(unchanged, host.errors.size()) << "each refused file stays as it was";
    if (!c.someWritten) {
      EXPECT_EQ(host.errors.size(), paths.size());
      EXPECT_TRUE(id.empty() || j.store.ListRuns().empty()) << "no journal is left";
      continue;
    }
    ASSERT_LT(host.errors.size(), paths.size());
    TJournalHost undoHost;
    j.Undo(undoHost, id);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    EXPECT_EQ(Snapshot(work.path().string()), before);
  }
}

// An undo whose own journal cannot be written restores nothing: the run stays undoable, and
// once the journal can be written again, undoing it restores every file.
TEST_F(UndoTest, AnUndoThatCouldNotKeepItsJournalLeavesTheRunUndoable) {
  TJournalHost host;
  const std::string id =
      j.Journaled(host, "write", [&] { WriteTitle(host, work.path().string(), "New"); });
  const auto written = Snapshot(work.path().string());
  fixture::WriteFile(j.dir / "blocker", {});
  TJournalHost blocked;
  blocked.journal =
      std::make_shared<TRunJournal>(j.dir / "blocker/journal", "undo", TJournalSettings{});
  StartWorker<Tth_UndoRun>(blocked, nullptr, j.store, j.Run(id), false);
  std::filesystem::remove(j.dir / "blocker");
  EXPECT_EQ(Snapshot(work.path().string()), written);
  EXPECT_FALSE(j.Run(id).undone);
  ASSERT_FALSE(blocked.errors.empty());
  EXPECT_NE(blocked.errors.back().find("stays undoable"), std::string::npos)
      << blocked.errors.back();

  const auto newest = j.store.NewestUndoable();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->id, id);
  TJournalHost retry;
  j.Undo(retry, id);
  EXPECT_TRUE(retry.errors.empty()) << retry.errors.front();
  EXPECT_TRUE(j.Run(id).undone);
  EXPECT_EQ(Snapshot(work.path().string()), before);
}

TEST_F(UndoTest, ListsRunsNewestFirstWithTheirCounts) {
  TJournalHost host;
  const std::string first =
      j.Journaled(host, "write one", [&] { WriteTitle(host, work.path().string(), "One"); });
  const std::string second =
      j.Journaled(host, "remove", [&] { RemoveTags(host, work.path().string()); });
  const auto runs = j.store.ListRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].id, second);
  EXPECT_EQ(runs[1].id, first);
  EXPECT_LT(first, second);
  EXPECT_EQ(runs[1].description, "write one");
  EXPECT_EQ(runs[1].files, 4u);
  EXPECT_TRUE(runs[1].complete);
  EXPECT_FALSE(runs[1].undone);
  std::string why;
  EXPECT_EQ(j.store.FindRun(second.substr(0, second.size() - 1), why)->id, second);
  EXPECT_FALSE(j.store.FindRun("2", why)) << "both begin with it";
  EXPECT_EQ(why, "ambiguous");
}

}  // namespace

TEST(UndoTexts, TheFileCountOfARunSaysFileForOne) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0 files"}, {1, "1 file"}, {2, "2 files"}};
  for (const auto& [files, text] : cases) EXPECT_EQ(Tth_UndoRun::FilesText(files), text);
  TJournalRunInfo run;
  run.id = "R";
  run.description = "write x";
  run.files = 1;
  EXPECT_EQ(Tth_UndoRun::UndoQuestion(run).rfind("Undo R (write x, 1 file, ", 0), 0u)
      << Tth_UndoRun::UndoQuestion(run);
}

// A folder's name may hold a line break or a terminal's escape: the question shows them as
// the listing does, on one line.
TEST(UndoTexts, TheQuestionShowsTheControlsOfTheDescription) {
  TJournalRunInfo run;
  run.id = "R";
  run.description = "write /m/evil\x1b[31m\nsecond\a";
  run.files = 1;
  EXPECT_EQ(Tth_UndoRun::UndoQuestion(run).rfind(
                "Undo R (write /m/evil\\x1b[31m\\x0asecond\\x07, 1 file, ", 0),
            0u)
      << Tth_UndoRun::UndoQuestion(run);
}
