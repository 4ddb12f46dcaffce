// Folders a rename makes for its target are journaled before they are made: the undo of a run
// killed (SIGKILL) while it made them removes them, and one that another made first stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "UndoFiles.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "undo/RunJournal.h"

namespace {

using namespace undo_test;

// As --create-dirs: "new\%Artist\%Title", a folder level at each backslash.
void RenameIntoFolders(TJournalHost& host, const std::string& folder) {
  TSpecialCharReplacements levels = {"\\", "_", "_", "_", "_", "_", "_", "_", "_"};
  StartWorker<Tth_Renaming_WithSystemCharsInFormula>(
      host, nullptr, "new\\%Artist\\%Title", folder, false, std::uint8_t{3}, false, false, false,
      false, true, true, std::uint16_t{1}, std::string(), false, levels);
}

// A journal that lets a step of the folder making happen to the run: the nth time it is
// told the folders to make (`afterMaking`: told those not made, which comes after the mkdir).
class TStepJournal : public TRunJournal {
 public:
  TStepJournal(const std::string& folder, int nth, bool afterMaking, std::function<void()> step)
      : TRunJournal(folder, "rename", {}), nth_(nth), after_(afterMaking), step_(std::move(step)) {}
  bool BeforeMakingFolders(const std::vector<std::string>& folders) override {
    const bool ok = TRunJournal::BeforeMakingFolders(folders);
    if (!after_ && ++seen_ == nth_) step_();
    return ok;
  }
  bool FoldersNotMade(const std::vector<std::string>& folders) override {
    const bool ok = TRunJournal::FoldersNotMade(folders);
    if (after_ && ++seen_ == nth_) step_();
    return ok;
  }

 private:
  int nth_, seen_ = 0;
  bool after_;
  std::function<void()> step_;
};

struct TMusic {
  fixture::TempDir work;
  std::string music = work / "music";
  TMusic() {
    std::filesystem::create_directories(music);
    for (const char* name : {"a", "b"}) {
      TSong song;
      song.title = std::string("Song ") + name;
      song.artist = std::string("Artist ") + name;  // each file gets folders of its own
      fixture::WriteFile(music + "/" + name + ".mp3", Song(song));
    }
  }
};

TEST(UndoOfFoldersMade, AKillWhileTheyAreMadeLeavesNoneAfterTheUndo) {
  struct TKill {
    const char* name;
    int nth;
    bool afterMaking;
  };
  const TKill kills[] = {
      {"before the first file's folders are made", 1, false},
      {"after the first file's folders are made", 1, true},
      {"before the second file's folder is made", 2, false},
      {"after the second file's folder is made", 2, true},
  };
  for (const TKill& k : kills) {
    SCOPED_TRACE(k.name);
    TMusic m;
    TJournalFolder j;
    const auto before = Snapshot(m.music);
    const pid_t pid = ::fork();
    if (pid == 0) {
      TJournalHost host;
      host.journal = std::make_shared<TStepJournal>(j.store.Folder(), k.nth, k.afterMaking,
                                                    [] { ::kill(::getpid(), SIGKILL); });
      RenameIntoFolders(host, m.music);
      ::_exit(3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    if (k.afterMaking) {
      ASSERT_TRUE(std::filesystem::is_directory(m.music + "/new")) << "the kill came too early";
    }
    const auto runs = j.store.ListRuns();
    ASSERT_EQ(runs.size(), 1u);

    TJournalHost undoHost;
    j.Undo(undoHost, runs[0].id);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    const auto after = Snapshot(m.music);
    EXPECT_EQ(after, before) << "now:\n" << Listing(after) << "before:\n" << Listing(before);
  }
}

// Another program makes a folder of the target between the run's look and its mkdir: the
// run uses it, and its undo leaves it, though empty, while it removes the ones the run made.
TEST(UndoOfFoldersMade, AFolderAnotherMadeFirstStays) {
  TMusic m;
  TJournalFolder j;
  auto before = Snapshot(m.music);
  const std::string theirs = m.music + "/new";
  TJournalHost host;
  auto journal = std::make_shared<TStepJournal>(j.store.Folder(), 1, false,
                                                [&] { std::filesystem::create_directory(theirs); });
  host.journal = journal;
  RenameIntoFolders(host, m.music);
  host.journal.reset();
  journal->Finish();
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_TRUE(std::filesystem::exists(theirs + "/Artist a/Song a.mp3"));

  TJournalHost undoHost;
  j.Undo(undoHost, journal->Id());
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  before["new/"] = {};
  const auto after = Snapshot(m.music);
  EXPECT_EQ(after, before) << "now:\n" << Listing(after) << "before:\n" << Listing(before);
}

}  // namespace
