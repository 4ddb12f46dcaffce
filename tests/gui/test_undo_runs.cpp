// "Undo last run" of the Tools menu after runs started from the main window, on real folders
// of generated MP3 files and real journals in the test's own state folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <map>

#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "gui/GuiSupport.h"
#include "tags/MPEGaudio.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, fixture::Bytes> Snapshot(const std::string& folder) {
  std::map<std::string, fixture::Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder)] = fixture::ReadFile(e.path());
  return files;
}

class UndoRunTest : public gui::MainWindowTest {
 protected:
  Voru_ZaduzidErez& OpenOn(const std::string& folder) {
    Voru_ZaduzidErez& w = Open({folder});
    for (const auto& row : w.TagRows()) row.check->setChecked(false);
    w.chB_Artist->setChecked(true);
    w.ed_Artist->setText("New Artist");
    return w;
  }
  std::size_t Journals() const {
    const fs::path folder = state.path() / "Roriroz/journal";
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }
  // Undo last run as the user picks it in the Tools menu, answering its question.
  void Undo(Voru_ZaduzidErez& w, bool answer) {
    answers.Script({answer});
    emit w.mnu_Tools->aboutToShow();
    ASSERT_TRUE(w.a_UndoLastRun->isEnabled());
    w.a_UndoLastRun->trigger();
    gui::FinishRun(host);
  }

  fixture::TempDir music;
  gui::TBoxAnswers answers;
};

TEST_F(UndoRunTest, NothingToUndoBeforeTheFirstRun) {
  Voru_ZaduzidErez& w = Open();
  emit w.mnu_Tools->aboutToShow();
  EXPECT_FALSE(w.a_UndoLastRun->isEnabled());
  EXPECT_EQ(w.a_UndoLastRun->text(), "&Undo last run");
}

TEST_F(UndoRunTest, UndoAfterAWriteRestoresEveryByteAfterItsQuestion) {
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}, {"b.mp3", "Old", "Two", 2}});
  const auto before = Snapshot(music.path());
  Voru_ZaduzidErez& w = OpenOn(music.path());
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_NE(Snapshot(music.path()), before);
  EXPECT_EQ(Journals(), 1u);
  emit w.mnu_Tools->aboutToShow();
  EXPECT_NE(w.a_UndoLastRun->toolTip().toStdString().find("\"Writing " + music.path().string() +
                                                          "\" of "),
            std::string::npos)
      << w.a_UndoLastRun->toolTip().toStdString();
  EXPECT_TRUE(w.a_UndoLastRun->toolTip().endsWith(" (2 files)"));

  Undo(w, false);  // Cancel: nothing happens
  ASSERT_EQ(answers.boxes.size(), 1u);
  const std::string question = answers.boxes[0].text;
  EXPECT_NE(question.find("Writing " + music.path().string() + ", 2 files, "), std::string::npos)
      << question;
  EXPECT_NE(Snapshot(music.path()), before);

  Undo(w, true);
  EXPECT_EQ(Snapshot(music.path()), before);
  EXPECT_EQ(answers.boxes.size(), 2u) << "no error box";
  // In the words of the command line's undo.
  EXPECT_EQ(w.RunSummaryShown(), "2 files: 2 restored, 0 skipped, 0 failed");
  EXPECT_EQ(Journals(), 2u) << "the undo keeps a journal of its own";
  emit w.mnu_Tools->aboutToShow();
  EXPECT_TRUE(w.a_UndoLastRun->isEnabled()) << "the undo can be undone";
}

// The run filled the disk of the journal: the undo asks whether to go on without a journal of
// its own, and then restores every file.
TEST_F(UndoRunTest, WithoutRoomForItsJournalTheUndoAsksThenRestores) {
  const fs::path small = state.path() / "Roriroz";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  struct TUnmount {
    std::string path;
    ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  std::vector<gui::TSong> songs;
  for (int i = 0; i < 150; ++i)
    songs.push_back({"s" + std::to_string(i) + ".mp3", "Old", "T" + std::to_string(i), i + 1});
  gui::WriteSongs(music, songs);
  const auto before = Snapshot(music.path());
  Voru_ZaduzidErez& w = OpenOn(music.path());
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_NE(w.RunSummaryShown().find(" failed"), std::string::npos);
  ASSERT_EQ(w.RunSummaryShown().find(" 0 failed"), std::string::npos)
      << "the journal's disk did not fill: " << w.RunSummaryShown();
  answers.decide = [](const std::string&) { return true; };
  Undo(w, true);
  EXPECT_EQ(Snapshot(music.path()), before) << w.RunSummaryShown();
  std::size_t asked = 0;
  for (const auto& box : answers.boxes)
    if (box.text.find("Go on without it?") != std::string::npos) ++asked;
  EXPECT_EQ(asked, 1u);
}

// While another process undoes the run, the window's undo is refused: the error box and the
// run's summary line tell why, in the words of the language file.
TEST_F(UndoRunTest, AnUndoRefusedAsAWholeSaysWhyInTheSummary) {
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  Voru_ZaduzidErez& w = OpenOn(music.path());
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  const auto written = Snapshot(music.path());
  const fs::path journal = *fs::directory_iterator(state.path() / "Roriroz/journal");
  const std::string id = journal.stem().string();
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Undo(w, true);
  ::close(fd);
  const std::string why =
      "The run " + id + " is being undone by another process; it is left to that undo.";
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[1].text, why);
  EXPECT_EQ(w.RunSummaryShown(), why);
  EXPECT_EQ(Snapshot(music.path()), written);
}

TEST_F(UndoRunTest, UndoAfterARenameWithItsFolderRestoresTheNamesAndShowsTheOldFolder) {
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}, {"b.mp3", "Band", "Two", 2}}, "old");
  const auto before = Snapshot(music.path());
  Voru_ZaduzidErez& w = OpenOn(music / "old");
  w.ed_RenamingFormula->setEditText("%Track - %Title");
  w.chB_FolderRename->setChecked(true);
  w.ed_FolderFormula->setEditText("%Artist");
  w.btn_GoRename->click();
  gui::FinishRun(host);
  ASSERT_TRUE(fs::exists(music / "Band/1 - One.mp3"));
  ASSERT_EQ(w.SelectedPath(), music / "Band");

  Undo(w, true);
  EXPECT_EQ(Snapshot(music.path()), before);
  EXPECT_FALSE(fs::exists(music / "Band"));
  EXPECT_EQ(w.SelectedPath(), music / "old") << "the folder view shows the folder again";
  EXPECT_EQ(w.RunSummaryShown(),
            "2 files: 2 restored, 0 skipped, 0 failed; 1 folder: 1 restored, 0 unchanged, 0 "
            "skipped, 0 failed");
}

TEST_F(UndoRunTest, NoRunsKeptMeansNoJournalAndNothingToUndo) {
  WriteIni("[Global]\nUndoRuns=0\n");
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  Voru_ZaduzidErez& w = OpenOn(music.path());
  EXPECT_EQ(w.frm_Preferences->UndoRuns(), 0);
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music / "a.mp3"));
  EXPECT_EQ(audio.ID3v1().Artist(), "New Artist");
  EXPECT_EQ(Journals(), 0u);
  emit w.mnu_Tools->aboutToShow();
  EXPECT_FALSE(w.a_UndoLastRun->isEnabled());
}

// Journaling turned off in the preferences after a journaled run: Undo last run still takes
// that run back, and the next run drops what was kept, so no older run is offered as the
// last one.
TEST_F(UndoRunTest, RunsKeptBeforeJournalingWasTurnedOffGoWithTheNextRun) {
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  const auto before = Snapshot(music.path());
  Voru_ZaduzidErez& w = OpenOn(music.path());
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_EQ(Journals(), 1u);
  w.frm_Preferences->sp_UndoRuns->setValue(0);
  Undo(w, true);
  EXPECT_EQ(Snapshot(music.path()), before);

  w.frm_Preferences->sp_UndoRuns->setValue(20);
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_EQ(Journals(), 2u) << "the write and the undo";
  w.frm_Preferences->sp_UndoRuns->setValue(0);
  w.ed_Artist->setText("Not kept");
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  EXPECT_EQ(Journals(), 0u);
  emit w.mnu_Tools->aboutToShow();
  EXPECT_FALSE(w.a_UndoLastRun->isEnabled());
}

}  // namespace
