// Operations started from the main window's buttons on real folders of generated MP3 files,
// with the boxes answered through the host's hook; the command line and dropped files.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "tags/MPEGaudio.h"

namespace {

namespace fs = std::filesystem;
using gui::MainWindowTest;
using gui::TSong;

std::vector<std::string> Arg(const std::string& path) {
  return {path};
}

bool Contains(const fixture::Bytes& haystack, const fixture::Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

fixture::Bytes Audio() {
  return fixture::Frames(fixture::FrameSpec{}, 8);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void UntickAllTagRows(Voru_ZaduzidErez& w) {
  for (const auto& row : w.TagRows()) row.check->setChecked(false);
}

TEST_F(MainWindowTest, RenameFromTheButtonAsksPerFileAndFollowsTheRenamedFolder) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}, {"b.mp3", "Band", "Two", 2}}, "old");
  Voru_ZaduzidErez& w = Open(Arg(music / "old"));
  w.frm_Preferences->chB_Confirm->setChecked(true);
  w.ed_RenamingFormula->setEditText("%Track - %Title");
  w.ed_FolderFormula->setEditText("%Artist");
  gui::TBoxAnswers answers;
  // Yes to a.mp3 and to the folder, no to b.mp3.
  answers.decide = [](const std::string& text) { return text.find("b.mp3") == std::string::npos; };
  w.btn_GoRename->click();
  EXPECT_FALSE(w.isEnabled()) << "the progress window disables the window";
  gui::FinishRun(host);

  EXPECT_TRUE(w.isEnabled());
  EXPECT_EQ(Names(music / "Band"), (std::vector<std::string>{"1 - One.mp3", "b.mp3"}));
  EXPECT_FALSE(fs::exists(music / "old"));
  EXPECT_EQ(fs::canonical(w.SelectedPath()), fs::canonical(music / "Band"))
      << "the tree shows the renamed folder";
  ASSERT_EQ(answers.boxes.size(), 3u);
  bool askedA = false;
  for (const auto& box : answers.boxes) {
    EXPECT_EQ(box.title, "Roriroz: Question?");
    askedA |= box.text == "Would you like to rename file a.mp3 to 1 - One.mp3 ?";
  }
  EXPECT_TRUE(askedA);
  EXPECT_TRUE(Contains(fixture::ReadFile(music / "Band/1 - One.mp3"), Audio()));
}

TEST_F(MainWindowTest, OverwriteWarningAnsweredCancelStartsNothing) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.chB_FolderRename->setChecked(false);
  w.chB_Overwrite->setChecked(true);
  w.ed_RenamingFormula->setEditText("%Title");
  gui::TBoxAnswers answers;
  answers.Script({false});
  w.btn_GoRename->click();
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].title, "Roriroz: Warning.");
  EXPECT_EQ(answers.boxes[0].text, "You may delete files with this option. Are you sure?");
  EXPECT_EQ(w.findChild<Tfrm_Processing*>(), nullptr);
  EXPECT_EQ(host.RunningThreads(), 0);
  EXPECT_EQ(Names(music.path()), std::vector<std::string>{"a.mp3"});

  w.btn_GoRename->click();  // OK this time
  gui::FinishRun(host);
  EXPECT_EQ(Names(music.path()), std::vector<std::string>{"One.mp3"});
}

TEST_F(MainWindowTest, WriteFromTheButtonWritesTheTickedFieldsIntoBothTags) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Old", "One", 1}, {"b.mp3", "Old", "Two", 2}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  UntickAllTagRows(w);
  w.chB_Artist->setChecked(true);
  w.ed_Artist->setText("New Artist");
  w.chB_Track->setChecked(true);
  w.ed_Track->setText("5");
  gui::TBoxAnswers answers;
  w.btn_GoWrite->click();
  gui::FinishRun(host);

  EXPECT_TRUE(answers.boxes.empty()) << "no confirmation, no errors";
  for (const auto& [file, title] : {std::pair{"a.mp3", "One"}, std::pair{"b.mp3", "Two"}}) {
    SCOPED_TRACE(file);
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(music / file));
    EXPECT_EQ(audio.ID3v1().Artist(), "New Artist");
    EXPECT_EQ(audio.ID3v1().Track(), 5);
    EXPECT_EQ(audio.ID3v1().Title(), title) << "an unticked field keeps its value";
    ASSERT_TRUE(audio.ID3v2().Exists());
    EXPECT_EQ(audio.ID3v2().Artist(), "New Artist");
    EXPECT_EQ(audio.ID3v2().Track(), 5);
    EXPECT_TRUE(Contains(fixture::ReadFile(music / file), Audio()));
  }
}

TEST_F(MainWindowTest, RemovingTagsAsksAreYouSureFirst) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}});
  const fixture::Bytes before = fixture::ReadFile(music / "a.mp3");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  gui::TBoxAnswers answers;
  answers.Script({false});
  w.btn_RemoveTagWritingFea->click();
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, "Are you sure?");
  EXPECT_EQ(host.RunningThreads(), 0);
  EXPECT_EQ(fixture::ReadFile(music / "a.mp3"), before);

  w.btn_RemoveTagWritingFea->click();  // OK
  gui::FinishRun(host);
  EXPECT_EQ(fixture::ReadFile(music / "a.mp3"), Audio());
}

TEST_F(MainWindowTest, EnterPressesTheFocusedButtonElseTheTabsGoButton) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}});
  const fixture::Bytes before = fixture::ReadFile(music / "a.mp3");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.PageControl1->setCurrentWidget(w.ts_write);
  UntickAllTagRows(w);
  w.chB_Artist->setChecked(true);
  w.ed_Artist->setText("New Artist");
  gui::TBoxAnswers answers;
  answers.Script({false});
  auto enter = [](QWidget* target) {
    target->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(target, &press);
  };
  enter(w.btn_RemoveTagWritingFea);
  gui::FinishRun(host);
  ASSERT_EQ(answers.boxes.size(), 1u) << "Remove tag has the focus, not Go !";
  EXPECT_EQ(answers.boxes[0].text, "Are you sure?");
  EXPECT_EQ(fixture::ReadFile(music / "a.mp3"), before);

  enter(w.ed_Artist);  // an edit box leaves Enter to the default button
  gui::FinishRun(host);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music / "a.mp3"));
  EXPECT_EQ(audio.ID3v1().Artist(), "New Artist");
}

TEST_F(MainWindowTest, CharacterPairFromTheDialogRenamesTheFiles) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"My Song.mp3", "Band", "One", 1}});
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.chB_FolderRename->setChecked(false);
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_ReplacedChar")->setText(" ");
    d.findChild<QLineEdit*>("ed_WithChar")->setText("-");
    d.findChild<QPushButton*>("btn_OK")->click();
  });
  w.mi_CharSubstSelect->trigger();
  gui::FinishRun(host);
  EXPECT_EQ(Names(music.path()), std::vector<std::string>{"My-Song.mp3"});

  SetDialogHook([](QDialog& d) { d.reject(); });
  w.mi_CharSubstSelect->trigger();
  EXPECT_EQ(host.RunningThreads(), 0) << "Cancel starts nothing";
  w.mi_UnderlineToSpaceRenamingFea->trigger();  // nothing to replace
  gui::FinishRun(host);
  EXPECT_EQ(Names(music.path()), std::vector<std::string>{"My-Song.mp3"});
}

TEST_F(MainWindowTest, BackupSavesBothWindowsThenCopiesTheSettingsFile) {
  fixture::TempDir backups;
  Voru_ZaduzidErez& w = Open();
  w.ed_RenamingFormula->setEditText("%Title (backup)");
  w.frm_Preferences->chB_SubDir->setChecked(true);
  gui::TBoxAnswers answers;
  std::string target = backups / "roriroz.conf";
  QString proposed;
  SetDialogHook([&](QDialog& d) {
    auto& save = static_cast<QFileDialog&>(d);
    proposed = save.selectedFiles().value(0);
    // Typed into the name box, as a user gives a folder of their own.
    save.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(target));
    QMetaObject::invokeMethod(&save, "accept", Qt::DirectConnection);  // as the Save button
  });
  w.a_BackupSettings->trigger();
  // Proposed in the home folder: the current folder is the program's, rarely writable.
  EXPECT_EQ(proposed, QDir::home().filePath("roriroz.conf"));
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].text, "Operation was successful.");
  EXPECT_EQ(gui::ReadText(target), gui::ReadText(IniPath()));
  EXPECT_NE(gui::ReadText(target).find("RenamingFormula=%Title (backup)"), std::string::npos);
  EXPECT_NE(gui::ReadText(target).find("SubDir=1"), std::string::npos);

  target = backups / "missing/roriroz.conf";
  w.a_BackupSettings->trigger();
  ASSERT_EQ(answers.boxes.size(), 2u);
  EXPECT_EQ(answers.boxes[1].title, "Roriroz: Error!");
  EXPECT_EQ(answers.boxes[1].text, "Could not save the file " + target + " .");
}

TEST_F(MainWindowTest, CommandLineArgumentChoosesTheFolder) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}}, "album");
  fs::create_directories(music / "last");
  const std::string album = music / "album";
  WriteIni("[Global]\nLastDir=1\nPath=" + (music / "last") + "\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;
  };
  const Case cases[] = {
      {Arg(album), album},          {Arg(album + "/"), album}, {Arg(album + "/a.mp3"), album},
      {Arg(music / "missing"), ""},  // ignored, and the stored path is not used either
      {{}, music / "last"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments.front());
    Voru_ZaduzidErez& w = Open(c.arguments);
    EXPECT_EQ(w.SelectedPath(), c.shown);
    window.reset();
  }
}

TEST_F(MainWindowTest, DroppedItemsShowTheFolderOfTheFirst) {
  fixture::TempDir music;
  gui::WriteSongs(music, {{"a.mp3", "Band", "One", 1}}, "one");
  gui::WriteSongs(music, {{"b.mp3", "Band", "Two", 2}}, "two");
  Voru_ZaduzidErez& w = Open();
  auto drop = [&](const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    // A drop reaches only the window that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
  };
  drop({music / "one/a.mp3", music / "two"});
  EXPECT_EQ(w.SelectedPath(), music / "one");
  drop({music / "two", music / "one"});
  EXPECT_EQ(w.SelectedPath(), music / "two");
  drop({music / "gone/x.mp3"});
  EXPECT_EQ(w.SelectedPath(), music / "two") << "a missing folder changes nothing";
}

}  // namespace
