// What the main window tells around a run: the warning before Go! clears fields, the
// changes in a write question, Stop in the progress window and the status bar's counts.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "tags/MPEGaudio.h"

namespace {

namespace fs = std::filesystem;
using gui::MainWindowTest;

std::vector<std::string> Arg(const std::string& path) {
  return {path};
}

// One box as the hook saw it, answered OK or Cancel.
struct TSeenBox {
  std::string text, informative;
  bool cancelIsDefault = false;
};

class TBoxRecorder {
 public:
  explicit TBoxRecorder(std::function<bool(QMessageBox&)> answer = {}) {
    SetBoxHook([this, answer](QMessageBox& box) {
      QAbstractButton* cancel = box.button(QMessageBox::Cancel);
      boxes.push_back({box.text().toStdString(), box.informativeText().toStdString(),
                       cancel != nullptr && box.defaultButton() == cancel});
      const bool ok = answer ? answer(box) : true;
      (ok ? box.button(QMessageBox::Ok) : box.escapeButton())->click();
    });
  }
  ~TBoxRecorder() { SetBoxHook(nullptr); }
  std::vector<TSeenBox> boxes;
};

std::string ArtistV1(const std::string& path) {
  TMPEGaudio audio;
  EXPECT_TRUE(audio.LoadFile(path));
  return audio.ID3v1().Artist();
}

void TickOnly(Voru_ZaduzidErez& w, std::initializer_list<QCheckBox*> ticked) {
  for (const auto& row : w.TagRows()) row.check->setChecked(false);
  for (QCheckBox* check : ticked) check->setChecked(true);
}

TEST_F(MainWindowTest, GoWarnsBeforeItClearsTickedEmptyFieldsAndCancelIsTheDefault) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  const fixture::Bytes before = fixture::ReadFile(music / "a.mp3");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  // A first start: nine fields ticked, every box empty; the user types only an artist.
  w.ed_Artist->setText("New");
  TBoxRecorder cancel([](QMessageBox&) { return false; });
  w.btn_GoWrite->click();
  ASSERT_EQ(cancel.boxes.size(), 1u);
  EXPECT_EQ(cancel.boxes[0].text,
            "Go! will clear Album, Disc #, Year, Genre, Composer, Copyright, Link, Language in "
            "every file of the folder. Continue?");
  EXPECT_TRUE(cancel.boxes[0].cancelIsDefault);
  EXPECT_EQ(host.RunningThreads(), 0);
  EXPECT_EQ(fixture::ReadFile(music / "a.mp3"), before);
}

TEST_F(MainWindowTest, TheClearWarningNamesWhatTheRunWouldReallyClear) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  const std::string file = langs / "cs.xml";
  gui::WriteText(file, gui::LanguageFile("<General><Album value=\"Album CZ\"/></General>\n"
                                         "<Writing><ClearFieldsWarning value=\"Vymaže %s?\"/>"
                                         "</Writing>\n"));
  WriteIni("[Global]\nTrans=cs\n");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void()> start;
    std::string warning;  // empty: no box
  };
  const Case cases[] = {
      {"only ID3v1: no Composer", [&] { w.frm_Preferences->chB_v2->setChecked(false); },
       [&] { w.btn_GoWrite->click(); }, "Vymaže Artist, Album CZ, Year, Genre?"},
      {"track from file order fills Track",
       [&] {
         TickOnly(w, {w.chB_Track, w.chB_Album});
       },
       [&] { w.mi_TrackFromFileOrderWriting->trigger(); }, "Vymaže Album CZ?"},
      {"blank after trimming",
       [&] {
         TickOnly(w, {w.chB_Artist, w.chB_Title});
         w.ed_Artist->setText("  ");
         w.ed_Title->setText("T");
       },
       [&] { w.btn_GoWrite->click(); }, "Vymaže Artist?"},
      {"every ticked box filled", [&] { w.ed_Artist->setText("A"); },
       [&] { w.btn_GoWrite->click(); }, ""},
      {"no tag version written",
       [&] {
         TickOnly(w, {w.chB_Album});
         w.frm_Preferences->chB_v1->setChecked(false);
         w.frm_Preferences->chB_v2->setChecked(false);
       },
       [&] { w.btn_GoWrite->click(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    TBoxRecorder cancel([](QMessageBox&) { return false; });
    c.start();
    gui::FinishRun(host);
    if (c.warning.empty()) {
      EXPECT_TRUE(cancel.boxes.empty());
    } else {
      ASSERT_EQ(cancel.boxes.size(), 1u);
      EXPECT_EQ(cancel.boxes[0].text, c.warning);
    }
  }
}

TEST_F(MainWindowTest, AWriteQuestionListsTheChangesBelowItsText) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.frm_Preferences->chB_Confirm->setChecked(true);
  TickOnly(w, {w.chB_Artist});
  w.ed_Artist->setText("New");
  TBoxRecorder answers;
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, "Would you like to write tag(s) into a.mp3 ?");
  EXPECT_EQ(answers.boxes[0].informative,
            "ID3v2 Artist: \"\" -> \"New\"\nID3v1 Artist: \"Old\" -> \"New\"");
  EXPECT_EQ(ArtistV1(music / "a.mp3"), "New");
}

TEST_F(MainWindowTest, AWriteQuestionNamesTheFieldsAsTheWritingTabDoesInItsLanguage) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}});
  gui::WriteText(langs / "cs.xml",
                 gui::LanguageFile("<General><Artist value=\"Interpret\"/></General>\n"));
  WriteIni("[Global]\nTrans=cs\n");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.frm_Preferences->chB_Confirm->setChecked(true);
  TickOnly(w, {w.chB_Artist, w.chB_DiscNumber});
  w.ed_Artist->setText("New");
  w.ed_DiscNumber->setText("2");
  TBoxRecorder answers;
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  ASSERT_EQ(answers.boxes.size(), 1u);
  // A field the language file leaves out keeps the tab's English caption.
  EXPECT_EQ(answers.boxes[0].informative,
            "ID3v2 Interpret: \"\" -> \"New\"\nID3v2 Disc #: \"\" -> \"2\"\n"
            "ID3v1 Interpret: \"Old\" -> \"New\"");
}

TEST_F(MainWindowTest, StatusBarShowsTheFolderAndWhatEachRunDid) {
  fixture::TempDir music, empty;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}, {"b.mp3", "Old", "Two", 2}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  EXPECT_EQ(w.CurrentFolderShown(), w.SelectedPath());
  EXPECT_EQ(fs::canonical(w.CurrentFolderShown()), fs::canonical(music.path()));
  EXPECT_EQ(w.RunSummaryShown(), "");

  TickOnly(w, {w.chB_Artist});
  w.ed_Artist->setText("New");
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  EXPECT_EQ(w.RunSummaryShown(), "2 files: 2 written, 0 skipped, 0 failed");
  gui::TBoxAnswers sure;  // "Are you sure?"
  w.btn_RemoveTagWritingFea->click();
  gui::FinishRun(host);
  EXPECT_EQ(w.RunSummaryShown(), "2 files: 2 removed, 0 skipped, 0 failed");

  w.BrowseTo(empty.path());
  EXPECT_EQ(fs::canonical(w.CurrentFolderShown()), fs::canonical(empty.path()));
  EXPECT_EQ(w.RunSummaryShown(), "") << "the counts were about the other folder";
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  EXPECT_EQ(w.RunSummaryShown(), "No MP3 files in this folder");
}

TEST_F(MainWindowTest, AfterAFolderRenameTheStatusBarShowsTheNewFolderAndTheCounts) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}}, "old");
  Voru_ZaduzidErez& w = Open(Arg(music / "old"));
  w.ed_RenamingFormula->setEditText("%Title");
  w.ed_FolderFormula->setEditText("%Artist");
  w.btn_GoRename->click();
  gui::FinishRun(host);
  ASSERT_TRUE(fs::exists(music / "Band/One.mp3"));
  EXPECT_EQ(fs::canonical(w.CurrentFolderShown()), fs::canonical(music / "Band"));
  EXPECT_EQ(w.RunSummaryShown(),
            "1 file: 1 renamed, 0 unchanged, 0 skipped, 0 failed; 1 folder: 1 renamed, 0 "
            "unchanged, 0 skipped, 0 failed")
      << "the counts come after the tree followed the folder";
}

TEST_F(MainWindowTest, StopInTheProgressWindowEndsAfterTheFileInHandAndSaysHowFar) {
  fixture::TempDir music;
  gui::WriteSongs(
      music,
      {{"a.mp3", "Old", "One", 1}, {"b.mp3", "Old", "Two", 2}, {"c.mp3", "Old", "Three", 3}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.frm_Preferences->chB_Confirm->setChecked(true);
  TickOnly(w, {w.chB_Artist});
  w.ed_Artist->setText("New");
  // While the first file's question is open the user presses Stop, then answers OK.
  TBoxRecorder answers([&](QMessageBox&) {
    auto* progress = w.findChild<Tfrm_Processing*>(QStringLiteral("frm_Processing"));
    EXPECT_NE(progress, nullptr);
    if (progress != nullptr) progress->btn_Stop->click();
    return true;
  });
  w.btn_GoWrite->click();
  gui::FinishRun(host);
  EXPECT_EQ(answers.boxes.size(), 1u) << "no question after the stop";
  EXPECT_EQ(ArtistV1(music / "a.mp3"), "New") << "the file in hand was written";
  EXPECT_EQ(ArtistV1(music / "b.mp3"), "Old");
  EXPECT_EQ(ArtistV1(music / "c.mp3"), "Old");
  EXPECT_EQ(w.RunSummaryShown(), "Stopped after 1 of 3 files: 1 written, 0 skipped, 0 failed");
  EXPECT_TRUE(w.isEnabled());
}

}  // namespace
