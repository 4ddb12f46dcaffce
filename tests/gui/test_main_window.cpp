// The main window's start-up, settings, captions and controls, against a real settings file
// in a temporary XDG_CONFIG_HOME and real language files.
#include <sys/stat.h>
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"

namespace {

using gui::MainWindowTest;

void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(widget, &press);
  }
}

TEST_F(MainWindowTest, FirstStartShowsTheRenamingTabAtTheSmallestSize) {
  Voru_ZaduzidErez& w = Open();
  EXPECT_EQ(w.objectName(), "vad_UdevireVezi");
  EXPECT_EQ(w.PageControl1->currentWidget(), w.ts_rename);
  EXPECT_EQ(w.size(), QSize(624, 482));
  EXPECT_EQ(w.ed_RenamingFormula->currentText(), "%Artist - (%Track) - %Title");
  EXPECT_EQ(w.ed_FolderFormula->currentText(), "%Artist - %Album (%Year)");
  EXPECT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), "1");
  EXPECT_TRUE(w.chB_Overwrite_SameAudioLength->isChecked());
  EXPECT_FALSE(w.chB_Overwrite_SameAudioLength->isEnabled());
  EXPECT_FALSE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
  // The Writing rows' stored defaults apply on a first start: Title is not ticked.
  EXPECT_FALSE(w.chB_Title->isChecked());
  EXPECT_FALSE(w.ed_Title->isEnabled());
  EXPECT_TRUE(w.ed_Artist->isEnabled());
  EXPECT_EQ(w.SelectedPath(), "") << "LastDir is off: the tree is not moved";
  EXPECT_EQ(w.windowTitle().toStdString(),
            "Roriroz " + w.VersionText.substr(0, w.VersionText.size() - 2));
  // The width may grow, the height stays.
  w.resize(900, 700);
  EXPECT_EQ(w.size(), QSize(900, 482));
  w.resize(300, 200);
  EXPECT_EQ(w.size(), QSize(624, 482));
}

TEST_F(MainWindowTest, StoredValuesApplyOnlyUnderTheirBehaviorBoxes) {
  const std::string stored =
      "LastTab=2\nAppWindowSize_Width=800\nAppWindowSize_Height=300\n"
      "[Renaming]\nRenamingFormula=%Title\nForceOverwrite=1\nPaddingZerosCount4FixedLength=3\n"
      "[Writing]\nCheckedTitle=1\nTextArtist=Stored Artist\n"
      "[Special]\nGenerateM3UPlaylist_Simple=1\n";
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "boxes on" : "boxes off");
    const std::string flag = on ? "1" : "0";
    WriteIni("[Global]\nPresetLastTab=" + flag + "\nAppWindowSize=" + flag + "\nRenameConfig=" +
             flag + "\nWriteConfig=" + flag + "\nSpecialConfig=" + flag + "\n" + stored);
    Voru_ZaduzidErez& w = Open();
    EXPECT_EQ(w.PageControl1->currentIndex(), on ? 2 : 1);
    EXPECT_EQ(w.size(), on ? QSize(800, 482) : QSize(624, 482));
    EXPECT_EQ(w.ed_RenamingFormula->currentText(), on ? "%Title" : "%Artist - (%Track) - %Title");
    EXPECT_EQ(w.chB_Overwrite->isChecked(), on);
    EXPECT_EQ(w.chB_Overwrite_SameAudioLength->isEnabled(), on) << "follows Overwrite";
    EXPECT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), on ? "3" : "1");
    EXPECT_TRUE(w.chB_Title->isChecked()) << "stored 1, built-in checked";
    EXPECT_EQ(w.ed_Artist->text(), on ? "Stored Artist" : "");
    EXPECT_EQ(w.chB_GenerateM3UPlaylist_Simple->isChecked(), on);
    EXPECT_EQ(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled(), on);
    window.reset();
  }
}

TEST_F(MainWindowTest, ClosingWritesEveryValueWhateverTheBehaviorBoxesSay) {
  fixture::TempDir music;
  WriteIni("[Global]\nWriteConfig=0\nRenameConfig=0\n");
  Voru_ZaduzidErez& w = Open({music.path().string()});
  w.ed_Artist->setText("Typed Artist");
  w.ed_RenamingFormula->setEditText("%Track");
  w.PageControl1->setCurrentIndex(0);
  ASSERT_TRUE(Close());
  EXPECT_EQ(Stored("Writing", "TextArtist"), "Typed Artist");
  EXPECT_EQ(Stored("Renaming", "RenamingFormula"), "%Track");
  EXPECT_EQ(Stored("Global", "LastTab"), "0");
  EXPECT_EQ(Stored("Global", "Path"), music.path().string());
  EXPECT_EQ(Stored("Global", "AppWindowSize_Height"), "482");
  window.reset();
  // The next start still shows the built-in state for the switched-off groups.
  Voru_ZaduzidErez& again = Open();
  EXPECT_EQ(again.ed_Artist->text(), "");
  EXPECT_EQ(again.ed_RenamingFormula->currentText(), "%Artist - (%Track) - %Title");
}

TEST_F(MainWindowTest, ClosingIsRefusedWhileAProgressWindowExists) {
  Voru_ZaduzidErez& w = Open();
  Tfrm_Processing* progress = ShowProgressWindow(&w);
  EXPECT_FALSE(Close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(Stored("Renaming", "RenamingFormula"), "<missing>") << "nothing saved";
  host.SendMessage(HandleOf(progress), WM_PROCESSING_CLOSE, 0, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isEnabled());
  EXPECT_TRUE(Close());
  EXPECT_EQ(Stored("Renaming", "RenamingFormula"), "%Artist - (%Track) - %Title");
}

TEST_F(MainWindowTest, CaptionsComeFromTheLanguageFileAndMissingKeysKeepTheirDefaults) {
  gui::WriteText(langs / "test.xml",
                 gui::LanguageFile("<General><Artist value=\"Interpret\"/></General>\n"
                                   "<Renaming><Tab value=\"Prejmenovani\"/>"
                                   "<OriginalName value=\"Puvodni jmeno\"/></Renaming>\n"
                                   "<Menu><ToolsCategory value=\"Nastroje\"/>"
                                   "<NewVer value=\"Nova verze\"/></Menu>\n"));
  WriteIni("[Global]\nTrans=test\n");
  Voru_ZaduzidErez& w = Open();
  const QList<QAction*> placeholders = w.pm_UDsRenaming->actions();
  ASSERT_EQ(placeholders.size(), 19);
  EXPECT_EQ(w.chB_Artist->text(), "Interpret");
  EXPECT_EQ(placeholders[0]->text(), "Interpret") << "the same text goes to both targets";
  EXPECT_EQ(placeholders[18]->text(), "Puvodni jmeno");
  EXPECT_EQ(placeholders[18]->data().toString(), "%OriginalName");
  EXPECT_EQ(w.PageControl1->tabText(1), "Prejmenovani");
  EXPECT_EQ(w.mnu_Tools->title(), "Nastroje");
  EXPECT_EQ(w.a_NewVer->text(), "Nova verze");
  // Keys the file lacks.
  EXPECT_EQ(w.chB_DiscNumber->text(), "Disc #");
  EXPECT_EQ(placeholders[4]->text(), "Disc #");
  EXPECT_EQ(w.btn_GoWrite->text(), "Go !");
  EXPECT_EQ(w.PageControl1->tabText(0), "Writing");
  EXPECT_EQ(w.mnu_Help->title(), "&Help");
  EXPECT_EQ(w.mi_CharSubstSelect->text(), "user select chars...");

  // A later load of a file of this program re-captions the window; another program's not.
  gui::WriteText(langs / "second.xml",
                 gui::LanguageFile("<General><Artist value=\"Kuenstler\"/></General>\n"));
  Translator.LoadLanguageFile(langs / "second.xml");
  EXPECT_EQ(w.chB_Artist->text(), "Kuenstler");
  EXPECT_EQ(w.mnu_Tools->title(), "&Tools");
  gui::WriteText(langs / "other.xml",
                 gui::LanguageFile("<General><Artist value=\"Other\"/></General>\n", "roriroz"));
  Translator.LoadLanguageFile(langs / "other.xml");
  EXPECT_EQ(w.chB_Artist->text(), "Kuenstler");
}

// Every caption key of the main window, by section.
const std::pair<const char*, std::vector<const char*>> kCaptionKeys[] = {
    {"General",
     {"Artist", "Album", "Title", "Track", "DiscNumber", "Year", "Genre", "Comment", "Composer",
      "Copyright", "Link", "Language", "Encoder", "ID3Tag"}},
    {"Writing",
     {"Tab", "StartButton", "TitleFromFile", "TrackFromFileOrder", "FeaturesBox",
      "RemoveDiakFromTagFea", "TagFromFileNameFea", "FreeDBFea", "FreeDBFea_LocalFile",
      "RemoveTagFea", "TagSynchronizingFea", "TagSynchronizingFea_1to2", "TagSynchronizingFea_2to1",
      "CharacterSubtsFea"}},
    {"Renaming",
     {"Tab",
      "FileSetupBox",
      "CaptionRenamingFormula",
      "FolderRename",
      "IgnoreBlankFields",
      "TrimLeftPaddingZerosInTrack",
      "PaddingZerosCount4FixedLength",
      "Overwrite",
      "OverwriteOnlySameAudioLength",
      "StartButton",
      "AllowCreatingDirectoriesInFormula",
      "FeaturesBox",
      "RemoveDiakFromFileNameFea",
      "CharacterSubtsFea",
      "CharacterSubtsFea_SpaceToUnderline",
      "CharacterSubtsFea_UnderlineToSpace",
      "CharacterSubtsFea_SelectChars",
      "CapitalizeFirstLetter",
      "BitRate",
      "Length",
      "SampleRate",
      "ChannelMode",
      "Layer",
      "OriginalName"}},
    {"Special",
     {"Tab", "SpecialFuncsBox", "UnfilledFiles", "GenerateM3UPlaylist", "GenerateM3UPlaylist_Track",
      "GenerateM3UPlaylist_Title", "GenerateM3UPlaylist_AlbumTitle",
      "GenerateM3UPlaylist_DiscTrack", "GenerateM3UPlaylist_Alphabetical",
      "GenerateM3UPlaylist_FullPath", "GenerateM3UPlaylist_Simple"}},
    {"Menu",
     {"ToolsCategory", "Preferences", "BackupSettings", "NewVer", "HelpCategory", "Help",
      "UserForum", "HomePage", "About", "UndoLastRun"}},
    {"Preview", {"Preview", "PreviewOf"}},
};

// The visible texts of the main window itself (not of the preferences window it owns).
std::vector<std::string> WindowTexts(Voru_ZaduzidErez& w) {
  std::vector<std::string> texts;
  auto own = [&](QObject* o) {
    for (QObject* p = o; p != nullptr; p = p->parent())
      if (p == w.frm_Preferences) return false;
    return true;
  };
  for (auto* b : w.findChildren<QAbstractButton*>())
    if (own(b)) texts.push_back(b->text().toStdString());
  for (auto* l : w.findChildren<QLabel*>())
    if (own(l)) texts.push_back(l->text().toStdString());
  for (auto* g : w.findChildren<QGroupBox*>())
    if (own(g)) texts.push_back(g->title().toStdString());
  for (auto* a : w.findChildren<QAction*>())
    if (own(a) && !a->isSeparator()) texts.push_back(a->text().toStdString());
  for (int i = 0; i < w.PageControl1->count(); ++i)
    texts.push_back(w.PageControl1->tabText(i).toStdString());
  std::erase(texts, std::string());
  return texts;
}

TEST_F(MainWindowTest, EveryCaptionHasItsOwnKey) {
  std::string body;
  for (const auto& [section, keys] : kCaptionKeys) {
    body += std::string("<") + section + ">";
    for (const char* key : keys)
      body += std::string("<") + key + " value=\"[" + section + "." + key + "]\"/>";
    body += std::string("</") + section + ">\n";
  }
  gui::WriteText(langs / "keys.xml", gui::LanguageFile(body));
  WriteIni("[Global]\nTrans=keys\n");
  Voru_ZaduzidErez& w = Open();
  const std::vector<std::string> texts = WindowTexts(w);
  for (const std::string& text : texts) EXPECT_EQ(text.front(), '[') << "untranslated: " << text;
  for (const auto& [section, keys] : kCaptionKeys) {
    for (const char* key : keys) {
      const std::string value = std::string("[") + section + "." + key + "]";
      EXPECT_NE(std::find(texts.begin(), texts.end(), value), texts.end()) << value << " unused";
    }
  }
}

TEST_F(MainWindowTest, BrokenLanguageFileIsReportedAndStartUpGoesOn) {
  fixture::TempDir music;
  gui::WriteText(langs / "broken.xml", "<lang app=\"Roriroz\">\n<General>\n<Artist value=\"x\">\n");
  WriteIni("[Global]\nTrans=broken\n");
  gui::TBoxAnswers answers;
  Voru_ZaduzidErez& w = Open({music.path().string()});
  ASSERT_EQ(answers.boxes.size(), 1u);
  EXPECT_EQ(answers.boxes[0].title, "Roriroz: Error!");
  EXPECT_NE(answers.boxes[0].text.find("broken.xml"), std::string::npos) << answers.boxes[0].text;
  EXPECT_EQ(w.chB_Artist->text(), "Artist");
  EXPECT_EQ(w.SelectedPath(), music.path().string()) << "the command line still applies";
  EXPECT_TRUE(w.acceptDrops());
}

// A folder given that the tree cannot show (a name from an old CD rip or a FAT stick) is said at
// start, and no folder is chosen, so Go! has nothing to act on (not the tree's first row, "/").
TEST_F(MainWindowTest, FolderArgumentTheWindowCannotOpenIsReportedAndChoosesNoFolder) {
  fixture::TempDir music;
  const std::string latin = music.path().string() + "/latin\xe9";
  ASSERT_EQ(::mkdir(latin.c_str(), 0755), 0);
  fixture::WriteFile(latin + "/a.mp3", fixture::B("x"));
  struct Case {
    std::string argument, cause;
  };
  for (const Case& c : {Case{latin, "(its name is not valid UTF-8"},
                        Case{latin + "/a.mp3", "(its name is not valid UTF-8"}}) {
    SCOPED_TRACE(c.argument);
    gui::TBoxAnswers answers;
    Voru_ZaduzidErez& w = Open({c.argument});
    ASSERT_EQ(answers.boxes.size(), 1u);
    // The box shows the name as the window can (the odd byte as a replacement mark).
    EXPECT_EQ(answers.boxes[0].text.rfind("Could not read the folder ", 0), 0u);
    EXPECT_NE(answers.boxes[0].text.find(c.cause), std::string::npos) << answers.boxes[0].text;
    EXPECT_EQ(w.SelectedPath(), "");
    window.reset();
  }
  gui::TBoxAnswers answers;
  EXPECT_EQ(Open({music.path().string()}).SelectedPath(), music.path().string());
  EXPECT_TRUE(answers.boxes.empty());
}

TEST(StepPaddingCount, NeverStepsOntoOne) {
  struct Case {
    int from, delta, to;
  };
  for (const Case& c : {Case{0, 1, 2}, Case{2, -1, 0}, Case{1, 1, 2}, Case{1, -1, 0}, Case{2, 1, 3},
                        Case{6, 1, 6}, Case{0, -1, 0}, Case{3, -1, 2}}) {
    EXPECT_EQ(StepPaddingCount(c.from, c.delta), c.to) << c.from << " by " << c.delta;
  }
}

TEST_F(MainWindowTest, PaddingArrowsShowTheSteppedCount) {
  Voru_ZaduzidErez& w = Open();
  TUpDown* ud = w.ud_PaddingZerosCount4FixedLength;
  ASSERT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), "1");
  ud->UpButton->click();
  EXPECT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), "2");
  ud->DownButton->click();
  EXPECT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), "0");
  ud->DownButton->click();
  EXPECT_EQ(w.ed_PaddingZerosCount4FixedLength->text(), "0");
  ud->UpButton->click();
  EXPECT_EQ(ud->Position(), 2);
  EXPECT_TRUE(w.ed_PaddingZerosCount4FixedLength->isReadOnly());
}

TEST_F(MainWindowTest, TrackTakesOnlyTypedDigits) {
  Voru_ZaduzidErez& w = Open();
  w.chB_Track->setChecked(true);
  Type(w.ed_Track, "1a2/ 3");
  EXPECT_EQ(w.ed_Track->text(), "123");
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
  QCoreApplication::sendEvent(w.ed_Track, &backspace);
  EXPECT_EQ(w.ed_Track->text(), "12");
  Type(w.ed_Album, "a1/");
  EXPECT_EQ(w.ed_Album->text(), "a1/");

  // Keys that type nothing keep working in Track: Delete deletes, Tab leaves the box.
  w.ed_Track->setCursorPosition(0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, "\x7f");
  QCoreApplication::sendEvent(w.ed_Track, &del);
  EXPECT_EQ(w.ed_Track->text(), "2");
  w.ed_Track->setFocus();
  ASSERT_EQ(w.focusWidget(), w.ed_Track);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
  QCoreApplication::sendEvent(w.ed_Track, &tab);
  EXPECT_NE(w.focusWidget(), w.ed_Track);
}

// A number past 65535 would be stored as no track: neither typed nor pasted can it get in.
TEST_F(MainWindowTest, TrackTakesNoNumberTheTagCannotHold) {
  Voru_ZaduzidErez& w = Open();
  w.chB_Track->setChecked(true);
  Type(w.ed_Track, "65536");
  EXPECT_EQ(w.ed_Track->text(), "6553");
  Type(w.ed_Track, "5");
  EXPECT_EQ(w.ed_Track->text(), "65535");
  w.ed_Track->clear();
  w.ed_Track->insert("99999999999");
  EXPECT_EQ(w.ed_Track->text(), "");
  w.ed_Track->insert("0042");
  EXPECT_EQ(w.ed_Track->text(), "0042");
}

TEST_F(MainWindowTest, TreeTakingTheFocusChoosesNoFolder) {
  fixture::TempDir music;
  Voru_ZaduzidErez& w = Open();
  // The view makes its first row, "/", current when it gets the focus; nobody chose it.
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(w.Shell1, &focus);
  ASSERT_TRUE(w.Shell1->currentIndex().isValid());
  EXPECT_EQ(w.SelectedPath(), "");
  w.BrowseTo(music.path());
  EXPECT_EQ(w.SelectedPath(), music.path().string());
}

TEST_F(MainWindowTest, TagCheckBoxesLineUpWhateverTheirCaptions) {
  Voru_ZaduzidErez& w = Open();
  w.PageControl1->setCurrentWidget(w.ts_write);
  w.gb_ID3Tag->layout()->activate();
  const QRect first = w.chB_Artist->geometry();
  for (const auto& row : w.TagRows()) {
    EXPECT_EQ(row.check->geometry().left(), first.left()) << row.check->objectName().toStdString();
    EXPECT_EQ(row.check->geometry().right(), first.right())
        << row.check->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, PlaceholderReplacesTheSelectionAndLeavesTheCaretAfterIt) {
  Voru_ZaduzidErez& w = Open();
  w.ed_RenamingFormula->setEditText("%Artist - %Title");
  w.ed_RenamingFormula->lineEdit()->setSelection(10, 6);
  w.ud_RenamingFormula->click();
  w.pm_UDsRenaming->actions()[3]->trigger();  // %Track
  w.pm_UDsRenaming->hide();
  EXPECT_EQ(w.ed_RenamingFormula->currentText(), "%Artist - %Track");
  EXPECT_EQ(w.ed_RenamingFormula->lineEdit()->cursorPosition(), 16);

  w.ed_FolderFormula->setEditText("%Album ()");
  w.ed_FolderFormula->lineEdit()->setCursorPosition(8);
  w.ud_FolderFormula->click();
  w.pm_UDsRenaming->actions()[5]->trigger();  // %Year
  w.pm_UDsRenaming->hide();
  EXPECT_EQ(w.ed_FolderFormula->currentText(), "%Album (%Year)");
  EXPECT_EQ(w.ed_FolderFormula->lineEdit()->cursorPosition(), 13);
  EXPECT_EQ(w.ed_RenamingFormula->currentText(), "%Artist - %Track") << "the other box";
}

TEST_F(MainWindowTest, EnablingRulesFollowTheirCheckBoxes) {
  Voru_ZaduzidErez& w = Open();
  struct Rule {
    QCheckBox* box;
    std::vector<QWidget*> dependents;
  };
  std::vector<Rule> rules = {
      {w.chB_FolderRename, {w.ed_FolderFormula, w.ud_FolderFormula}},
      {w.chB_Overwrite, {w.chB_Overwrite_SameAudioLength}},
      {w.chB_TrimLeftPaddingZerosInTrack,
       {w.ud_PaddingZerosCount4FixedLength, w.ed_PaddingZerosCount4FixedLength,
        w.lbl_PaddingZerosCount4FixedLength}},
  };
  for (const auto& row : w.TagRows()) rules.push_back({row.check, {row.edit}});
  for (const Rule& rule : rules) {
    for (const bool on : {true, false, true}) {
      rule.box->setChecked(on);
      for (QWidget* d : rule.dependents) {
        EXPECT_EQ(d->isEnabled(), on)
            << rule.box->objectName().toStdString() << " -> " << d->objectName().toStdString();
      }
    }
  }
  w.chB_GenerateM3UPlaylist_Simple->setChecked(true);
  EXPECT_TRUE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
  w.chB_GenerateM3UPlaylist_Simple->setChecked(false);
  EXPECT_FALSE(w.mi_GenerateM3U_AlphabeticalOrder->isEnabled());
}

TEST_F(MainWindowTest, TagFieldMaskAndValuesComeFromTheTickedRowsOnly) {
  Voru_ZaduzidErez& w = Open();
  for (const auto& row : w.TagRows()) {
    row.check->setChecked(false);
    row.edit->setText("unticked");
  }
  EXPECT_EQ(w.GetTagFieldMask(), 0);
  EXPECT_EQ(w.GetTagFieldValues(), TagFieldValues{});
  w.chB_Year->setChecked(true);
  w.ed_Year->setText("1999");
  w.chB_Track->setChecked(true);
  w.ed_Track->setText("7");
  w.chB_DiscNumber->setChecked(true);
  w.ed_DiscNumber->setText("2");
  EXPECT_EQ(w.GetTagFieldMask(), 0x8 | 0x10 | 0x1000) << "Year has the lower bit";
  TagFieldValues expected{};
  expected[tfYear] = "1999";
  expected[tfTrack] = "7";
  expected[tfDiscNumber] = "2";
  EXPECT_EQ(w.GetTagFieldValues(), expected);
}

TEST_F(MainWindowTest, TagVersionsFollowThePreferences) {
  Voru_ZaduzidErez& w = Open();
  struct Case {
    bool v1, v2;
    int set;
  };
  for (const Case& c :
       {Case{true, true, 3}, Case{false, true, 2}, Case{true, false, 1}, Case{false, false, 0}}) {
    w.frm_Preferences->chB_v1->setChecked(c.v1);
    w.frm_Preferences->chB_v2->setChecked(c.v2);
    EXPECT_EQ(w.GetTagVersions(), c.set);
    EXPECT_EQ(w.a_ID3v1->isChecked(), c.v1) << "the command is bound to the box";
  }
}

}  // namespace
