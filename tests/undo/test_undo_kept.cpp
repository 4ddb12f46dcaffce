// The file an overwriting rename replaces: kept beside the journal (a second name on one
// file system, a copy on another), put back by the undo, refused when it cannot be kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "UndoFiles.h"
#include "core/FileUtils.h"
#include "renaming/FileMove.h"
#include "renaming/thRenamingBasic.h"
#include "undo/JournalFormat.h"

namespace {

using namespace undo_test;
namespace fs = std::filesystem;

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A journal folder on the file system of /dev/shm (tmpfs), for a journal on another file
// system than the music; Reason() tells why there is none.
class TOtherFileSystem {
 public:
  explicit TOtherFileSystem(const std::string& music) {
    std::string templ = "/dev/shm/roriroz-journal-XXXXXX";
    struct stat here {
    }, there{};
    if (::mkdtemp(templ.data()) == nullptr) {
      reason_ = "/dev/shm cannot be written";
      return;
    }
    path_ = templ;
    if (::stat(music.c_str(), &here) != 0 || ::stat(path_.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
      reason_ = "/dev/shm is on the file system of " + music;
  }
  ~TOtherFileSystem() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TOtherFileSystem(const TOtherFileSystem&) = delete;
  TOtherFileSystem& operator=(const TOtherFileSystem&) = delete;
  const std::string& Reason() const { return reason_; }
  std::string Journal() const { return path_ + "/journal"; }

 private:
  std::string path_, reason_;
};

TSpecialCharReplacements Underscores() {
  return {"_", "_", "_", "_", "_", "_", "_", "_", "_"};
}

// %Title.mp3, replacing an existing file of the same audio length (--overwrite).
void RenameOverwriting(TJournalHost& host, const std::string& folder, bool anyLength = false) {
  StartWorker<Tth_RenamingBasic>(host, nullptr, "%Title", folder, false, std::uint8_t{3}, false,
                                 false, true, !anyLength, true, true, std::uint16_t{1},
                                 std::string(), false, Underscores());
}

// "0.mp3" and "a.mp3", whose title makes it "0.mp3" too: the run replaces the first.
struct TReplacedFolder {
  fixture::TempDir work;
  std::string replaced = work / "0.mp3", mover = work / "a.mp3";
  TReplacedFolder() {
    fixture::WriteFile(replaced, Song({.title = "0", .fill = 0x30}));
    fixture::WriteFile(mover, Song({.title = "0", .fill = 0x61}));
    ::chmod(replaced.c_str(), 0640);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000, 123456789}};
    ::utimensat(AT_FDCWD, replaced.c_str(), times, 0);
  }
  std::string Root() const { return work.path().string(); }
};

std::vector<std::string> KeptFiles(const std::string& journalFolder) {
  std::vector<std::string> out;
  if (!fs::exists(journalFolder)) return out;
  for (const auto& e : fs::directory_iterator(journalFolder))
    if (!journal::KeptFileRun(e.path().filename().string()).empty())
      out.push_back(e.path().string());
  return out;
}

enum class TWhere { SameFileSystem, OtherFileSystem };

class UndoOfReplacingRename : public ::testing::TestWithParam<TWhere> {};

// The replaced file comes back byte for byte with its mode and time, and the undo counts it
// restored; undoing the undo replaces it again, keeping it once more.
TEST_P(UndoOfReplacingRename, BringsTheReplacedFileBack) {
  TReplacedFolder music;
  fixture::TempDir home;
  TOtherFileSystem other(music.Root());
  const bool copied = GetParam() == TWhere::OtherFileSystem;
  if (copied && !other.Reason().empty()) GTEST_SKIP() << other.Reason();
  TJournalFolder j;
  j.store = TJournalStore(copied ? other.Journal() : home / "journal");
  const auto before = Snapshot(music.Root());
  const struct stat replaced = Stat(music.replaced);

  TJournalHost host;
  const std::string id =
      j.Journaled(host, "rename", [&] { RenameOverwriting(host, music.Root()); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_FALSE(fs::exists(music.mover));
  const auto renamed = Snapshot(music.Root());
  ASSERT_EQ(renamed.at("0.mp3"), before.at("a.mp3"));

  const auto kept = KeptFiles(j.store.Folder());
  ASSERT_EQ(kept.size(), 1u);
  const struct stat keptStat = Stat(kept[0]);
  EXPECT_EQ(fixture::ReadFile(kept[0]), before.at("0.mp3"));
  EXPECT_EQ(keptStat.st_ino == replaced.st_ino && keptStat.st_dev == replaced.st_dev, !copied)
      << "a second name on one file system, a copy on another";
  if (copied) {
    EXPECT_EQ(keptStat.st_mode & 0777, 0600u);
  }
  EXPECT_GE(j.Run(id).bytes, static_cast<std::uint64_t>(keptStat.st_size))
      << "the kept file counts in the run's size";

  TJournalHost undoHost;
  const std::string undo = j.Undo(undoHost, id);
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  EXPECT_EQ(Snapshot(music.Root()), before);
  const struct stat back = Stat(music.replaced);
  EXPECT_EQ(back.st_nlink, 1u) << "no second name in the journal, which would make every later "
                                  "rebuild of the file write over it in place";
  EXPECT_EQ(back.st_mode & 07777, 0640u);
  EXPECT_EQ(back.st_mtim.tv_sec, 1000000);
  EXPECT_EQ(back.st_mtim.tv_nsec, 123456789);
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 0u);
  EXPECT_EQ(undoHost.summaries[0].changed, 1u);
  EXPECT_TRUE(j.Run(id).undone);

  TJournalHost redoHost;
  const std::string redo = j.Undo(redoHost, undo);
  EXPECT_TRUE(redoHost.errors.empty()) << redoHost.errors.front();
  EXPECT_EQ(Snapshot(music.Root()), renamed) << "the undo of the undo replaces the file again";
  j.Undo(redoHost, redo);
  EXPECT_TRUE(redoHost.errors.empty()) << redoHost.errors.front();
  EXPECT_EQ(Snapshot(music.Root()), before) << "and its undo brings it back once more";
}

INSTANTIATE_TEST_SUITE_P(Journal, UndoOfReplacingRename,
                         ::testing::Values(TWhere::SameFileSystem, TWhere::OtherFileSystem),
                         [](const auto& info) {
                           return info.param == TWhere::SameFileSystem ? "OnTheMusicsFileSystem"
                                                                       : "OnAnother";
                         });

// The kept file gone from the journal (removed by hand): the moved file still gets its old
// name back, and the undo reports the replaced one and counts the entry failed, so that its
// exit status and its counts tell the same.
TEST(UndoOfReplacingRenameLost, AKeptFileGoneIsReportedAndCounted) {
  TReplacedFolder music;
  const auto before = Snapshot(music.Root());
  TJournalFolder j;
  TJournalHost host;
  const std::string id =
      j.Journaled(host, "rename", [&] { RenameOverwriting(host, music.Root()); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  for (const auto& kept : KeptFiles(j.store.Folder())) fs::remove(kept);
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  ASSERT_EQ(undoHost.errors.size(), 1u);
  EXPECT_NE(undoHost.errors[0].find("could not be put back"), std::string::npos)
      << undoHost.errors[0];
  EXPECT_EQ(undoHost.failedFiles, std::vector<std::string>{music.replaced});
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 1u);
  EXPECT_EQ(fixture::ReadFile(music.mover), before.at("a.mp3"));
  EXPECT_FALSE(fs::exists(music.replaced));
}

// The moved file back under its old name by hand, and its new name taken by another file:
// that file stays, the undo tells the name as taken and counts the entry failed.
TEST(UndoOfReplacingRenameLost, ANameTakenAgainIsLeftAndReported) {
  TReplacedFolder music;
  const auto before = Snapshot(music.Root());
  TJournalFolder j;
  TJournalHost host;
  const std::string id =
      j.Journaled(host, "rename", [&] { RenameOverwriting(host, music.Root()); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_TRUE(MoveNoReplace(music.replaced, music.mover));
  fixture::WriteFile(music.replaced, fixture::B("another file"));
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  ASSERT_EQ(undoHost.errors.size(), 1u);
  EXPECT_NE(undoHost.errors[0].find(music.replaced + " was left as it is (the file the rename "
                                                     "replaced could not be put back: the name "
                                                     "is taken again)"),
            std::string::npos)
      << undoHost.errors[0];
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 1u);
  EXPECT_EQ(fixture::ReadFile(music.replaced), fixture::B("another file"));
  EXPECT_EQ(fixture::ReadFile(music.mover), before.at("a.mp3"));
  EXPECT_EQ(KeptFiles(j.store.Folder()).size(), 1u) << "the kept file stays in the journal";
}

// A journal that did not keep the replaced file (a rename told the journal as one that
// replaces nothing): the name comes back, the file cannot, and the undo counts that entry
// failed as well as telling it.
TEST(UndoOfReplacingRenameLost, AReplacementTheJournalDidNotKeepIsCountedFailed) {
  TReplacedFolder music;
  const auto before = Snapshot(music.Root());
  TJournalFolder j;
  std::string id;
  {
    TRunJournal journal(j.store.Folder(), "rename", {});
    ASSERT_TRUE(journal.BeforeRename(music.mover, music.replaced, false));
    ASSERT_TRUE(MoveReplacing(music.mover, music.replaced));
    journal.AfterRename(music.mover, music.replaced, true);
    journal.Finish();
    id = journal.Id();
  }
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  ASSERT_EQ(undoHost.errors.size(), 1u);
  EXPECT_NE(undoHost.errors[0].find("cannot be brought back"), std::string::npos)
      << undoHost.errors[0];
  ASSERT_EQ(undoHost.summaries.size(), 1u);
  EXPECT_EQ(undoHost.summaries[0].failed, 1u);
  EXPECT_EQ(undoHost.summaries[0].changed, 0u);
  EXPECT_EQ(fixture::ReadFile(music.mover), before.at("a.mp3"));
}

// A copy that would take the run's journal over its limit is not made, and the rename does
// not replace the file: counted failed, with the cause; a small file of the same run is
// kept and replaced. Without a journal (UndoRuns 0) the overwrite works as it always did.
TEST(UndoOfReplacingRenameLimit, AFileThatCannotBeKeptIsNotReplaced) {
  fixture::TempDir work;
  TOtherFileSystem other(work.path().string());
  if (!other.Reason().empty()) GTEST_SKIP() << other.Reason();
  auto song = [](const std::string& title, int frames, std::uint8_t fill) {
    return fixture::Id3v2(3, fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::B(title))),
                          64) +
           fixture::Frames(fixture::FrameSpec{}, frames, fill);
  };
  const std::string big = work / "0.mp3", small = work / "1.mp3";
  for (bool journaled : {true, false}) {
    SCOPED_TRACE(journaled ? "journaled" : "no journal");
    fixture::WriteFile(big, song("0", 4000, 1));  // 1.6 MB
    fixture::WriteFile(small, song("1", 10, 2));
    fixture::WriteFile(work / "a.mp3", song("0", 10, 3));
    fixture::WriteFile(work / "b.mp3", song("1", 10, 4));
    const auto before = Snapshot(work.path().string());
    TJournalFolder j;
    j.store = TJournalStore(other.Journal());
    TJournalHost host;
    const TJournalSettings settings{.runs = journaled ? 20 : 0, .maxMB = 1};
    const std::string id = j.Journaled(
        host, "rename", [&] { RenameOverwriting(host, work.path().string(), true); }, settings);
    EXPECT_EQ(fixture::ReadFile(small), before.at("b.mp3"));
    ASSERT_EQ(host.summaries.size(), 1u);
    if (!journaled) {
      EXPECT_TRUE(host.errors.empty()) << host.errors.front();
      EXPECT_EQ(fixture::ReadFile(big), before.at("a.mp3"));
      EXPECT_EQ(host.summaries[0].changed, 2u);
      EXPECT_TRUE(id.empty());
      continue;
    }
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("0.mp3, which the rename would replace, could not be kept for "
                                  "undo (a copy of 2 MB would take the journal over its size "
                                  "limit)"),
              std::string::npos)
        << host.errors[0];
    EXPECT_EQ(host.failedFiles, std::vector<std::string>{work / "a.mp3"});
    EXPECT_EQ(host.summaries[0].failed, 1u);
    EXPECT_EQ(host.summaries[0].changed, 1u);
    EXPECT_EQ(fixture::ReadFile(big), before.at("0.mp3")) << "nothing replaced";
    EXPECT_EQ(fixture::ReadFile(work / "a.mp3"), before.at("a.mp3"));
    EXPECT_EQ(KeptFiles(j.store.Folder()).size(), 1u) << "the small file only";

    TJournalHost undoHost;
    j.Undo(undoHost, id);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    EXPECT_EQ(Snapshot(work.path().string()), before);
    for (const auto& e : fs::directory_iterator(work.path())) fs::remove(e.path());
  }
}

// A run killed (SIGKILL) right after keeping the file, before or after its rename: the
// journal ends part-way, and its undo leaves both files as they were before the run.
TEST(UndoOfReplacingRenameKilled, AKilledRunIsUndoneWithItsKeptFile) {
  for (const TWhere where : {TWhere::SameFileSystem, TWhere::OtherFileSystem}) {
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(std::string(where == TWhere::SameFileSystem ? "one file system" : "two") +
                   (moved ? ", killed after the rename" : ", killed before it"));
      TReplacedFolder music;
      fixture::TempDir home;
      TOtherFileSystem other(music.Root());
      if (where == TWhere::OtherFileSystem && !other.Reason().empty()) {
        std::cout << "the case of two file systems is left out: " << other.Reason() << "\n";
        continue;
      }
      TJournalFolder j;
      j.store =
          TJournalStore(where == TWhere::OtherFileSystem ? other.Journal() : home / "journal");
      const auto before = Snapshot(music.Root());
      const pid_t pid = ::fork();
      if (pid == 0) {
        TRunJournal journal(j.store.Folder(), "killed", {});
        if (!journal.BeforeReplacingRename(music.mover, music.replaced)) ::_exit(1);
        if (moved && !MoveReplacing(music.mover, music.replaced)) ::_exit(2);
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      const auto runs = j.store.ListRuns();
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_FALSE(runs[0].complete);
      ASSERT_EQ(KeptFiles(j.store.Folder()).size(), 1u);
      EXPECT_EQ(fixture::ReadFile(music.replaced), before.at(moved ? "a.mp3" : "0.mp3"));

      TJournalHost undoHost;
      j.Undo(undoHost, runs[0].id);
      EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
      EXPECT_EQ(Snapshot(music.Root()), before);
      EXPECT_EQ(Stat(music.replaced).st_nlink, 1u) << "no second name left in the journal";
      ASSERT_EQ(undoHost.summaries.size(), 1u);
      EXPECT_EQ(undoHost.summaries[0].changed, moved ? 1u : 0u);
      EXPECT_EQ(undoHost.summaries[0].failed, 0u);
    }
  }
}

// A rename that failed after its file was kept replaced nothing: the kept second name goes
// at once, so the file does not keep two names until the run is dropped.
TEST(UndoOfReplacingRenameFailed, TheKeptNameOfARenameThatFailedGoes) {
  TReplacedFolder music;
  TJournalFolder j;
  TRunJournal journal(j.store.Folder(), "rename", {});
  ASSERT_TRUE(journal.BeforeReplacingRename(music.mover, music.replaced));
  ASSERT_EQ(KeptFiles(j.store.Folder()).size(), 1u);
  EXPECT_EQ(Stat(music.replaced).st_nlink, 2u);
  journal.AfterRename(music.mover, music.replaced, false);
  EXPECT_TRUE(KeptFiles(j.store.Folder()).empty());
  EXPECT_EQ(Stat(music.replaced).st_nlink, 1u);
}

// Retention drops a run's kept files with its journal, and kept files whose journal is gone.
TEST(UndoOfReplacingRenameRetention, KeptFilesGoWithTheirRun) {
  TJournalFolder j;
  TReplacedFolder first, second;
  TJournalHost host;
  const TJournalSettings one{.runs = 1, .maxMB = 500};
  j.Journaled(
      host, "first", [&] { RenameOverwriting(host, first.Root()); }, one);
  const auto firstKept = KeptFiles(j.store.Folder());
  ASSERT_EQ(firstKept.size(), 1u);
  const std::string orphan = j.store.Folder() + "/20000101-000000-000000-1.1.kept";
  fixture::WriteFile(orphan, fixture::B("left by a killed retention"));
  const std::string id = j.Journaled(
      host, "second", [&] { RenameOverwriting(host, second.Root()); }, one);
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const auto kept = KeptFiles(j.store.Folder());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(fs::path(kept[0]).filename().string(), journal::KeptName(id, 1));
  ASSERT_EQ(j.store.ListRuns().size(), 1u);
}

}  // namespace
