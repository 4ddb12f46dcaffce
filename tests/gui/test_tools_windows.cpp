// The Special tab's playlist commands and the unfilled-files window, offscreen, over real
// files and a real settings file.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "app/frmQtTranslations.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "tools/frmUnfilledFiles.h"

namespace {

namespace fs = std::filesystem;
using gui::MainWindowTest;

std::vector<std::string> Arg(const std::string& path) {
  return {path};
}

class SpecialTabTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gui::WriteSongs(music, {{"01.mp3", "Band", "Two", 2}, {"02.mp3", "", "One", 1}});
  }
  fixture::TempDir music;
};

TEST_F(SpecialTabTest, PlaylistMenuHasFiveEntriesAndAlphabeticalFollowsSimple) {
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  const QList<QAction*> actions = w.pm_GeneratePlaylist->actions();
  const struct {
    const char *name, *caption;
  } expected[] = {{"mi_GenerateM3U_TrackOrder", "in track order"},
                  {"mi_GenerateM3U_TitleOrder", "in title order"},
                  {"mi_GenerateM3U_AlbumTitleOrder", "in album and title order"},
                  {"mi_GenerateM3U_DiscTrackOrder", "in disc and track order"},
                  {"mi_GenerateM3U_AlphabeticalOrder", "in alphabetical order"}};
  ASSERT_EQ(actions.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(actions[i]->objectName().toStdString(), expected[i].name);
    EXPECT_EQ(actions[i]->text().toStdString(), expected[i].caption);
  }
  EXPECT_FALSE(w.chB_GenerateM3UPlaylist_Simple->isChecked());
  EXPECT_FALSE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
  w.chB_GenerateM3UPlaylist_Simple->setChecked(true);
  EXPECT_TRUE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
  w.chB_GenerateM3UPlaylist_Simple->setChecked(false);
  EXPECT_FALSE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
  // A disabled entry starts nothing, not even the save dialog.
  bool asked = false;
  SetDialogHook([&](QDialog&) { asked = true; });
  w.mi_GenerateM3U_AlphabeticalOrder->trigger();
  EXPECT_FALSE(asked);
}

TEST_F(SpecialTabTest, StoredSimpleEnablesAlphabeticalFromStartUp) {
  WriteIni("[Special]\nGenerateM3UPlaylist_Simple=1\n");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  EXPECT_TRUE(w.chB_GenerateM3UPlaylist_Simple->isChecked());
  EXPECT_TRUE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
}

TEST_F(SpecialTabTest, EntryAsksForThePlaylistFileThenWritesIt) {
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  w.chB_GenerateM3UPlaylist_FullPath->setChecked(true);
  const std::string target = music / "list.m3u";
  QString seenDir;
  SetDialogHook([&](QDialog& d) {
    auto& save = static_cast<QFileDialog&>(d);
    EXPECT_EQ(save.objectName(), "sd_GeneratePlaylist");
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.defaultSuffix(), "m3u");
    EXPECT_EQ(save.nameFilters(), (QStringList{"M3U playlists (*.m3u)", "All files (*)"}));
    EXPECT_TRUE(save.testOption(QFileDialog::DontConfirmOverwrite));
    seenDir = save.directory().absolutePath();
    save.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(target));
    QMetaObject::invokeMethod(&save, "accept", Qt::DirectConnection);
  });
  w.mi_GenerateM3U_TrackOrder->trigger();
  gui::FinishRun(host);
  EXPECT_EQ(seenDir.toStdString(), music.path().string());
  EXPECT_EQ(gui::ReadText(target), "#EXTM3U\n#EXTINF:0, - One\n" + (music / "02.mp3") +
                                       "\n#EXTINF:0,Band - Two\n" + (music / "01.mp3") + "\n");
  // What the run did, in the playlist's words: its files were only read, not "unchanged".
  EXPECT_EQ(w.RunSummaryShown(), "Playlist: 2 entries, 0 files left out, written to list.m3u");

  // Cancel starts nothing: the old playlist stays.
  w.chB_GenerateM3UPlaylist_Simple->setChecked(true);
  SetDialogHook([](QDialog& d) { d.reject(); });
  w.mi_GenerateM3U_AlphabeticalOrder->trigger();
  EXPECT_EQ(host.RunningThreads(), 0);
  EXPECT_NE(gui::ReadText(target).find("#EXTM3U"), std::string::npos);
}

TEST_F(SpecialTabTest, ThePlaylistSaveDialogSpeaksTheProgramsLanguage) {
  if (QtTranslationFile("cs.xml").empty()) {
    GTEST_SKIP() << "Qt's Czech translation (qtbase_cs.qm, qt6-translations-l10n) is missing";
  }
  gui::WriteText(langs / "cs.xml", gui::LanguageFile(""));
  WriteIni("[Global]\nTrans=cs\n");
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  QStringList buttons;
  SetDialogHook([&](QDialog& d) {
    auto& save = static_cast<QFileDialog&>(d);
    save.setOption(QFileDialog::DontUseNativeDialog);
    for (const QPushButton* b : save.findChildren<QPushButton*>()) buttons << b->text();
    d.reject();
  });
  w.mi_GenerateM3U_TrackOrder->trigger();
  EXPECT_TRUE(buttons.contains(QStringLiteral("&Uložit"))) << buttons.join(u'|').toStdString();

  // Back to English with the program's language.
  Translator.LoadLanguageFile("");
  buttons.clear();
  w.mi_GenerateM3U_TrackOrder->trigger();
  EXPECT_TRUE(buttons.contains(QStringLiteral("&Save"))) << buttons.join(u'|').toStdString();
}

// a.mp3: ID3v1 with artist only; b.mp3: no tag; sub/c.mp3: ID3v1 with title only.
class UnfilledWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gui::WriteSongs(music, {{"a.mp3", "A", "", 0}});
    fixture::WriteFile(music / "b.mp3", fixture::Frames(fixture::FrameSpec{}, 8));
    gui::WriteSongs(music, {{"c.mp3", "", "T", 0}}, "sub");
  }
  std::unique_ptr<Tfrm_UnfilledFiles> Window(bool subDir = true) {
    if (!window) Open(Arg(music.path()));
    auto d = std::make_unique<Tfrm_UnfilledFiles>(host, *window->frm_Preferences,
                                                  music.path().string(), subDir, false);
    gui::FinishRun(host);
    return d;
  }
  static QStringList Listed(const Tfrm_UnfilledFiles& d) {
    QStringList out;
    for (int i = 0; i < d.lv_Files->topLevelItemCount(); ++i)
      out << d.lv_Files->topLevelItem(i)->text(0);
    return out;
  }
  static std::vector<QCheckBox*> FieldBoxes(const Tfrm_UnfilledFiles& d) {
    return {d.chB_Artist1,   d.chB_Album1,      d.chB_Title1,  d.chB_Track1,    d.chB_Year1,
            d.chB_Genre1,    d.chB_Comment1,    d.chB_Artist2, d.chB_Album2,    d.chB_Title2,
            d.chB_Track2,    d.chB_DiscNumber2, d.chB_Year2,   d.chB_Genre2,    d.chB_Comment2,
            d.chB_Composer2, d.chB_Copyright2,  d.chB_Link2,   d.chB_Language2, d.chB_Encoder2};
  }
  fixture::TempDir music;
};

TEST_F(UnfilledWindowTest, RowsHoldTheAccentsOfCapitals) {
  auto d = Window();
  d->show();
  QCoreApplication::processEvents();
  ASSERT_GT(d->lv_Files->topLevelItemCount(), 0);
  const QRect row = d->lv_Files->visualItemRect(d->lv_Files->topLevelItem(0));
  const QFontMetrics fm(d->lv_Files->font());
  // The text is centred in its row; the caron of "Ř" and the dots of "Ü" must stay inside.
  const int inkAbove = -fm.tightBoundingRect(QStringLiteral("ŘÜ")).top();
  const int baseline = (row.height() - fm.height()) / 2 + fm.ascent();
  EXPECT_GE(baseline - inkAbove, 0) << "row " << row.height() << ", font " << fm.height();
  EXPECT_LE(baseline + fm.descent(), row.height());
}

TEST_F(UnfilledWindowTest, CaptionsLayoutAndDefaults) {
  auto d = Window();
  EXPECT_EQ(d->windowTitle(), "Unfilled files...");
  EXPECT_EQ(d->lbl_Heading->text(), "Unfilled files...");
  EXPECT_TRUE(d->lbl_Heading->font().bold());
  EXPECT_EQ(d->lbl_WhiteDescription->text(),
            "Check options right and files without this fields will be shown.");
  auto* header = d->findChild<QWidget*>("pnl_Header");
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->autoFillBackground());
  EXPECT_EQ(header->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(d->lv_Files->headerItem()->text(0), "Path");
  EXPECT_EQ(d->lv_Files->columnCount(), 1);
  EXPECT_EQ(d->lv_Files->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(d->lv_Files->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(d->gb_JoinType->title(), "Join type");
  EXPECT_EQ(d->rb_OR->text(), "OR");
  EXPECT_EQ(d->rb_AND->text(), "AND");
  EXPECT_EQ(d->chB_Tag1->text(), "ID3v1 tag");
  EXPECT_EQ(d->chB_Tag2->text(), "ID3v2 tag");
  const char* captions[] = {"Artist v1",    "Album v1", "Title v1",    "Track v1",
                            "Year v1",      "Genre v1", "Comment v1",  "Artist v2",
                            "Album v2",     "Title v2", "Track v2",    "Disc # v2",
                            "Year v2",      "Genre v2", "Comment v2",  "Composer v2",
                            "Copyright v2", "Link v2",  "Language v2", "Encoder v2"};
  const auto boxes = FieldBoxes(*d);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i]->text().toStdString(), captions[i]);
    EXPECT_FALSE(boxes[i]->isChecked()) << captions[i];
    EXPECT_FALSE(boxes[i]->isEnabled()) << captions[i];
  }
  // The two columns top to bottom: ID3v1 on the left, ID3v2 on the right.
  auto* grid = static_cast<QGridLayout*>(d->gb_FileFields->layout());
  EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), d->chB_Tag1);
  EXPECT_EQ(grid->itemAtPosition(5, 1)->widget(), d->chB_DiscNumber2);
  EXPECT_EQ(grid->itemAtPosition(13, 1)->widget(), d->chB_Encoder2);
  EXPECT_TRUE(d->chB_Tag1->isChecked() && d->chB_Tag2->isChecked() && d->rb_AND->isChecked());
  EXPECT_EQ(Listed(*d), QStringList{"./b.mp3"});
}

TEST_F(UnfilledWindowTest, EveryClickFiltersAgainWithoutReadingTheFiles) {
  auto d = Window();
  fs::remove_all(music.path() / "sub");  // read once: the list no longer looks at the disk
  d->chB_Tag1->setChecked(false);
  EXPECT_TRUE(d->chB_Artist1->isEnabled());
  EXPECT_FALSE(d->chB_Artist2->isEnabled());
  EXPECT_EQ(Listed(*d), (QStringList{"./a.mp3", "./b.mp3", "./sub/c.mp3"})) << "no ID3v2 tag";
  d->chB_Artist1->setChecked(true);
  EXPECT_EQ(Listed(*d), (QStringList{"./b.mp3", "./sub/c.mp3"}));
  d->rb_OR->setChecked(true);
  EXPECT_EQ(Listed(*d), (QStringList{"./a.mp3", "./b.mp3", "./sub/c.mp3"}));
  d->chB_Tag2->setChecked(false);
  EXPECT_TRUE(d->chB_Encoder2->isEnabled());
  EXPECT_EQ(Listed(*d), (QStringList{"./b.mp3", "./sub/c.mp3"})) << "v1 artist empty";
  d->chB_Title1->setChecked(true);
  EXPECT_EQ(Listed(*d), (QStringList{"./a.mp3", "./b.mp3", "./sub/c.mp3"}));
  d->chB_Tag1->setChecked(true);  // the field boxes keep their state while disabled
  EXPECT_FALSE(d->chB_Artist1->isEnabled());
  EXPECT_TRUE(d->chB_Artist1->isChecked());
  EXPECT_EQ(Listed(*d), (QStringList{"./b.mp3"}));
  d->rb_AND->setChecked(true);
  d->chB_Tag1->setChecked(false);
  d->chB_Artist1->setChecked(false);
  d->chB_Title1->setChecked(false);
  EXPECT_EQ(Listed(*d).size(), 3) << "AND without a criterion lists every file";
  d->rb_OR->setChecked(true);
  EXPECT_TRUE(Listed(*d).isEmpty()) << "OR without a criterion lists none";
}

std::string Section(const std::string& ini, const std::string& name) {
  const std::size_t at = ini.find("[" + name + "]");
  if (at == std::string::npos) return {};
  const std::size_t end = ini.find("\n[", at + 1);
  return ini.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

TEST_F(UnfilledWindowTest, SavedStatesAreRestoredAndWrittenBack) {
  WriteIni("[UnfilledFiles]\nJoinType=7\nTag1=0\nTitle1=1\nTag2=0\nDiscNumber2=1\n");
  auto d = Window();
  EXPECT_TRUE(d->rb_OR->isChecked()) << "any JoinType but 1 is OR";
  EXPECT_FALSE(d->chB_Tag1->isChecked());
  EXPECT_TRUE(d->chB_Title1->isChecked() && d->chB_Title1->isEnabled());
  EXPECT_TRUE(d->chB_DiscNumber2->isChecked() && d->chB_DiscNumber2->isEnabled());
  EXPECT_EQ(Listed(*d), (QStringList{"./a.mp3", "./b.mp3", "./sub/c.mp3"}));
  d->rb_AND->setChecked(true);
  d->chB_Encoder2->setChecked(true);
  d->chB_Tag1->setChecked(true);
  d->done(QDialog::Accepted);
  EXPECT_EQ(Section(gui::ReadText(IniPath()), "UnfilledFiles"),
            "[UnfilledFiles]\nJoinType=1\nTag1=1\nTitle1=1\nTag2=0\nDiscNumber2=1\n"
            "Artist1=0\nAlbum1=0\nTrack1=0\nYear1=0\nGenre1=0\nComment1=0\nArtist2=0\n"
            "Album2=0\nTitle2=0\nTrack2=0\nYear2=0\nGenre2=0\nComment2=0\nComposer2=0\n"
            "Copyright2=0\nLink2=0\nLanguage2=0\nEncoder2=1\n");
  d.reset();
  auto again = Window();
  EXPECT_TRUE(again->rb_AND->isChecked());
  EXPECT_TRUE(again->chB_Tag1->isChecked());
  EXPECT_TRUE(again->chB_Title1->isChecked() && !again->chB_Title1->isEnabled());
  EXPECT_TRUE(again->chB_Encoder2->isChecked());
  EXPECT_EQ(Stored("UnfilledFiles", "JoinType"), "1");
  again->rb_OR->setChecked(true);
  again->done(QDialog::Rejected);
  EXPECT_EQ(Stored("UnfilledFiles", "JoinType"), "2");
}

TEST_F(UnfilledWindowTest, WithSavingOffDefaultsAndNothingWritten) {
  WriteIni("[UnfilledFiles]\nJoinType=2\nTag1=0\n");
  Open(Arg(music.path()));
  window->frm_Preferences->chB_WriteFeaturesConfig->setChecked(false);
  const std::string before = gui::ReadText(IniPath());
  auto d = Window();
  EXPECT_TRUE(d->rb_AND->isChecked());
  EXPECT_TRUE(d->chB_Tag1->isChecked());
  d->chB_Tag2->setChecked(false);
  d->done(QDialog::Accepted);
  EXPECT_EQ(gui::ReadText(IniPath()), before);
}

TEST_F(UnfilledWindowTest, DoubleClickOpensTheFilesFolder) {
  // Opening a folder lands in a browser widget here instead of starting a file manager.
  QTextBrowser catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "setSource");
  auto d = Window();
  d->chB_Tag1->setChecked(false);
  ASSERT_EQ(Listed(*d).size(), 3);
  emit d->lv_Files->itemDoubleClicked(d->lv_Files->topLevelItem(2), 0);
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(catcher.source(), QUrl::fromLocalFile(QString::fromStdString(music / "sub")));
}

// The main window's button opens the window modally over the chosen folder.
TEST_F(UnfilledWindowTest, ButtonOpensTheWindowOnTheChosenFolder) {
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  QStringList seen;
  SetDialogHook([&](QDialog& dialog) {
    auto& d = static_cast<Tfrm_UnfilledFiles&>(dialog);
    gui::FinishRun(host);
    EXPECT_EQ(d.Directory, music.path().string());
    seen = Listed(d);
    d.reject();
  });
  w.btn_UnfilledFiles->click();
  EXPECT_EQ(seen, QStringList{"./b.mp3"});
}

// Shown for real (exec): the loader's progress window covers it, then the list fills.
TEST_F(UnfilledWindowTest, ModalWindowShowsTheResultOnceLoaded) {
  Voru_ZaduzidErez& w = Open(Arg(music.path()));
  QStringList seen;
  bool enabled = false;
  QTimer::singleShot(0, [&] {
    auto* d = QApplication::activeModalWidget();
    gui::FinishRun(host);
    QCoreApplication::processEvents();
    if (auto* u = qobject_cast<Tfrm_UnfilledFiles*>(d)) {
      seen = Listed(*u);
      enabled = u->isEnabled();
    }
    if (d != nullptr) static_cast<QDialog*>(d)->reject();
  });
  w.btn_UnfilledFiles->click();
  EXPECT_EQ(seen, QStringList{"./b.mp3"});
  EXPECT_TRUE(enabled) << "the progress window gives the window back";
}

}  // namespace
