// The preferences window against a real settings file in a temporary XDG_CONFIG_HOME, real
// language files and real desktop entries in a temporary XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <memory>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "app/frmPreferences.h"
#include "gui/GuiSupport.h"
#include "support/Fixture.h"

namespace {

using gui::ReadText;
using gui::WriteText;

std::string LanguageFile(const std::string& lang, const std::string& text,
                         const std::string& body = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lang app=\"Roriroz\" lang=\"" + lang +
         "\" text=\"" + text + "\">" + body + "</lang>\n";
}

// The first key event makes Qt create its keyboard device, a child of the QApplication. The
// QApplication is a function static and is destroyed at exit after Qt's device registry, so
// the device's destructor would crash the program; the devices go before exit instead.
class TInputDeviceCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const QInputDevice* device : QInputDevice::devices()) delete device;
  }
};
[[maybe_unused]] ::testing::Environment* const kInputDeviceCleanup =
    ::testing::AddGlobalTestEnvironment(new TInputDeviceCleanup);

void Press(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
}

void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) Press(widget, 0, QString(c));
}

class PreferencesTest : public gui::GuiTest {
 protected:
  void TearDown() override {
    prefs.reset();
    gui::GuiTest::TearDown();
  }

  Tfrm_Preferences& Open() {
    prefs = std::make_unique<Tfrm_Preferences>();
    prefs->SetLanguagesFolder(langs.path().string());
    return *prefs;
  }
  std::string LangPath(const std::string& name) const { return langs / name; }
  std::string EntryPath(const std::string& name) const { return data / ("applications/" + name); }
  // The texts of the boxes shown so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : answers.boxes) texts.push_back(box.text);
    return texts;
  }

  std::unique_ptr<Tfrm_Preferences> prefs;
  gui::TBoxAnswers answers;
};

// Every box of the preferences group with its key and built-in state.
struct BoundBox {
  QCheckBox* Tfrm_Preferences::*box;
  const char* key;
  bool def;
};
const BoundBox kBoundBoxes[] = {
    {&Tfrm_Preferences::chB_v1, "v1", true},
    {&Tfrm_Preferences::chB_v2, "v2", true},
    {&Tfrm_Preferences::chB_WriteConfig, "WriteConfig", true},
    {&Tfrm_Preferences::chB_RenameConfig, "RenameConfig", true},
    {&Tfrm_Preferences::chB_SubDir, "SubDir", false},
    {&Tfrm_Preferences::chB_Confirm, "Confirm", false},
    {&Tfrm_Preferences::chB_NoWarning, "NoWarning", false},
    {&Tfrm_Preferences::chB_LastTab, "PresetLastTab", true},
    {&Tfrm_Preferences::chB_LastDirectory, "LastDir", false},
    {&Tfrm_Preferences::chB_NewVerAtStart, "NewVerAtStart", true},
    {&Tfrm_Preferences::chB_SaveAppWindowSize, "AppWindowSize", true},
    {&Tfrm_Preferences::chB_SaveAppWindowPos, "AppWindowPos", true},
    {&Tfrm_Preferences::chB_WriteFeaturesConfig, "WriteFeaturesConfig", true},
    {&Tfrm_Preferences::chB_RenameFeaturesConfig, "RenameFeaturesConfig", true},
    {&Tfrm_Preferences::chB_SpecialConfig, "SpecialConfig", true},
};

TEST_F(PreferencesTest, FirstStartShowsDefaultsAndSaveWritesEveryBoxToItsKey) {
  Tfrm_Preferences& p = Open();
  for (const BoundBox& b : kBoundBoxes) EXPECT_EQ((p.*b.box)->isChecked(), b.def) << b.key;
  for (QLineEdit* edit : p.SpecialCharEdits()) EXPECT_EQ(edit->text(), "_");
  EXPECT_EQ(p.GetTagVersions(), 3);

  p.show();
  for (const BoundBox& b : kBoundBoxes) (p.*b.box)->setChecked(!b.def);
  p.ed_SpecialChar3->setText("-");
  p.cb_FreeDBServers->setCurrentIndex(4);
  p.btn_Save->click();

  EXPECT_FALSE(p.isVisible());
  for (const BoundBox& b : kBoundBoxes)
    EXPECT_EQ(Stored("Global", b.key), b.def ? "0" : "1") << b.key;
  EXPECT_EQ(Stored("PrefRenaming", "SpecialChar3"), "-");
  EXPECT_EQ(Stored("PrefRenaming", "SpecialChar1"), "_");
  EXPECT_EQ(Stored("Global", "FreeDBServer"), "4");
  EXPECT_EQ(p.GetTagVersions(), 0);
}

TEST_F(PreferencesTest, CancelRestoresTheFileAndWritesNothing) {
  WriteIni("[Global]\nSubDir=1\nConfirm=0\n[PrefRenaming]\nSpecialChar2=+\n");
  const std::string before = ReadText(IniPath());
  Tfrm_Preferences& p = Open();
  p.show();
  p.chB_SubDir->setChecked(false);
  p.chB_Confirm->setChecked(true);
  p.ed_SpecialChar2->setText("x");
  p.btn_Cancel->click();

  EXPECT_FALSE(p.isVisible());
  EXPECT_TRUE(p.chB_SubDir->isChecked());
  EXPECT_FALSE(p.chB_Confirm->isChecked());
  EXPECT_EQ(p.ed_SpecialChar2->text(), "+");
  EXPECT_EQ(ReadText(IniPath()), before);
}

TEST_F(PreferencesTest, EscapeIsCancel) {
  Tfrm_Preferences& p = Open();
  p.show();
  p.chB_NoWarning->setChecked(true);
  Press(&p, Qt::Key_Escape);
  EXPECT_FALSE(p.isVisible());
  EXPECT_FALSE(p.chB_NoWarning->isChecked());
}

TEST_F(PreferencesTest, CloseBoxKeepsChangesUntilTheWindowIsShownAgain) {
  WriteIni("[Global]\nSubDir=0\n");
  const std::string before = ReadText(IniPath());
  Tfrm_Preferences& p = Open();
  p.show();
  // A tool window whose close box is its only title-bar button.
  EXPECT_TRUE(p.windowFlags() & Qt::Tool);
  EXPECT_TRUE(p.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(p.windowFlags() & Qt::WindowMinMaxButtonsHint);
  p.chB_SubDir->setChecked(true);
  p.close();

  EXPECT_FALSE(p.isVisible());
  EXPECT_TRUE(p.chB_SubDir->isChecked()) << "the operations see the changed box";
  EXPECT_EQ(ReadText(IniPath()), before);

  p.show();  // activation reloads the file
  EXPECT_FALSE(p.chB_SubDir->isChecked());
}

TEST_F(PreferencesTest, ActivationShowsValuesWrittenToTheSettingsMeanwhile) {
  Tfrm_Preferences& p = Open();
  EXPECT_FALSE(p.chB_Confirm->isChecked());
  p.IniFile().WriteBool("Global", "Confirm", true);  // as a backup of all settings would
  p.IniFile().WriteString("PrefRenaming", "SpecialChar9", "!");
  p.show();
  EXPECT_TRUE(p.chB_Confirm->isChecked());
  EXPECT_EQ(p.ed_SpecialChar9->text(), "!");
}

TEST_F(PreferencesTest, TagVersionBoxesAndCommandsCheckEachOther) {
  Tfrm_Preferences& p = Open();
  QAction v1, v2;
  p.BindTagVersionActions(&v1, &v2);
  EXPECT_TRUE(v1.isChecked());
  v1.setChecked(false);
  EXPECT_FALSE(p.chB_v1->isChecked());
  EXPECT_EQ(p.GetTagVersions(), 2);
  p.chB_v2->setChecked(false);
  EXPECT_FALSE(v2.isChecked());
  EXPECT_EQ(p.GetTagVersions(), 0);
}

// --- special characters ---------------------------------------------------------------------

TEST_F(PreferencesTest, StoredReplacementsAreCutAtTheFirstSpecialChar) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"-", "-"},
      {"\\", ""},
      {"/", ""},
      {":", ""},
      {"*", ""},
      {"?", ""},
      {"\"", ""},
      {"<", ""},
      {">", ""},
      {"|", ""},
      {"ab", "ab"},
      {"a|b", "a"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"", ""},
  };
  // Nine boxes per file: check the cases in runs of nine.
  for (std::size_t first = 0; first < std::size(cases); first += 9) {
    std::string text = "[PrefRenaming]\n";
    for (std::size_t i = first; i < std::min(first + 9, std::size(cases)); ++i)
      text += "SpecialChar" + std::to_string(i - first + 1) + "=" + cases[i].stored + "\n";
    WriteIni(text);
    Tfrm_Preferences& p = Open();
    const auto edits = p.SpecialCharEdits();
    for (std::size_t i = first; i < std::min(first + 9, std::size(cases)); ++i)
      EXPECT_EQ(edits[i - first]->text().toStdString(), cases[i].shown)
          << "stored " << cases[i].stored;
  }
}

TEST_F(PreferencesTest, StoredSpecialCharIsSavedAgainAsEmpty) {
  WriteIni("[PrefRenaming]\nSpecialChar5=?\nSpecialChar6=long\n");
  Tfrm_Preferences& p = Open();
  p.show();
  p.btn_Save->click();
  EXPECT_EQ(Stored("PrefRenaming", "SpecialChar5"), "");
  EXPECT_EQ(Stored("PrefRenaming", "SpecialChar6"), "long");
  EXPECT_EQ(p.SpecialCharReplacements()[4], "");
  EXPECT_EQ(p.SpecialCharReplacements()[5], "long");
}

TEST_F(PreferencesTest, TypingTakesOneCharacterAndASpecialCharEmptiesTheBox) {
  Tfrm_Preferences& p = Open();
  p.show();
  QLineEdit* edit = p.ed_SpecialChar1;
  edit->clear();
  Type(edit, "ab");
  EXPECT_EQ(edit->text(), "a");
  edit->clear();
  Type(edit, ":");
  EXPECT_EQ(edit->text(), "");
  edit->setText("xyz");  // a longer value from the file may still be shortened by the user
  Press(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "xy");
  Type(edit, "q");
  EXPECT_EQ(edit->text(), "xy");
}

// --- tree and pages -------------------------------------------------------------------------

TEST_F(PreferencesTest, EveryNodeShowsThePageAtItsExpandedTreePosition) {
  Tfrm_Preferences& p = Open();
  p.show();
  const char* pages[] = {"ts_TagHandling", "ts_Global",       "ts_Translation",      "ts_Behavior",
                         "ts_RenamingGen", "ts_SpecialChars", "ts_ShellIntegration", "ts_FreeDB"};
  const char* captions[] = {
      "Tag handling",     "General settings",     "Program language",  "Behavior",
      "Renaming general", "Special chars fixing", "Shell integration", "FreeDB"};
  ASSERT_EQ(p.TreeView1->topLevelItemCount(), 6);
  EXPECT_EQ(p.TreeView1->currentItem(), p.TreeView1->topLevelItem(0)) << "first node on show";
  int index = 0;
  for (QTreeWidgetItemIterator it(p.TreeView1); *it; ++it, ++index) {
    ASSERT_LT(index, 8);
    EXPECT_TRUE((*it)->isExpanded() || (*it)->childCount() == 0);
    p.TreeView1->setCurrentItem(*it);
    EXPECT_EQ(p.PageControl1->currentIndex(), index);
    EXPECT_EQ(p.PageControl1->currentWidget()->findChild<QWidget*>(pages[index]) != nullptr, true)
        << pages[index];
    EXPECT_EQ(p.lbl_Heading->text(), QString("    ") + captions[index]);
  }
  EXPECT_EQ(index, 8);
  EXPECT_EQ(p.TreeView1->topLevelItem(1)->child(0)->text(0), "Program language");
  EXPECT_EQ(p.TreeView1->topLevelItem(3)->child(0)->text(0), "Special chars fixing");
}

// --- language list --------------------------------------------------------------------------

TEST_F(PreferencesTest, LanguageListComesFromTheFolderAndSelectsTheStoredName) {
  WriteText(LangPath("de.xml"), LanguageFile("Deutsch", "Von Hand übersetzt"));
  WriteText(LangPath("cs.xml"), LanguageFile("Čeština", "Přeloženo ručně"));
  WriteText(LangPath("FR.XML"), LanguageFile("Français", "En capitales"));
  WriteText(LangPath(".hidden.xml"), LanguageFile("Hidden", ""));
  WriteText(LangPath("notes.txt"), "not a language");
  WriteIni("[Global]\nTrans=de\n");
  Tfrm_Preferences& p = Open();
  p.show();
  p.TreeView1->setCurrentItem(p.TreeView1->topLevelItem(1)->child(0));

  QStringList items;
  for (int i = 0; i < p.cb_Trans->count(); ++i) items << p.cb_Trans->itemText(i);
  items.sort();
  EXPECT_EQ(items, (QStringList{"Deutsch;|;de", "Français;|;FR", "Čeština;|;cs"}));
  EXPECT_EQ(p.cb_Trans->currentText(), "Deutsch;|;de");
  EXPECT_EQ(p.lbl_TransText->text(), "Von Hand übersetzt");

  // Picking an item as the user does; a capital extension still names its file.
  const int fr = p.cb_Trans->findText("Français;|;FR");
  p.cb_Trans->setCurrentIndex(fr);
  emit p.cb_Trans->activated(fr);
  EXPECT_EQ(p.TranslationName(), "FR");
  EXPECT_EQ(p.TranslationFile(), LangPath("FR.XML"));
  EXPECT_EQ(p.lbl_TransText->text(), "En capitales");
}

TEST_F(PreferencesTest, SaveStoresTheChosenLanguageAndLoadsIt) {
  WriteText(
      LangPath("de.xml"),
      LanguageFile("Deutsch", "", "<Preferences><SaveButton value=\"Speichern\"/></Preferences>"));
  Tfrm_Preferences& p = Open();
  p.show();
  p.TreeView1->setCurrentItem(p.TreeView1->topLevelItem(1)->child(0));
  ASSERT_EQ(p.cb_Trans->count(), 1);
  EXPECT_EQ(p.cb_Trans->currentIndex(), -1) << "no stored name, no selection";
  p.cb_Trans->setCurrentIndex(0);
  emit p.cb_Trans->activated(0);
  p.btn_Save->click();

  EXPECT_EQ(Stored("Global", "Trans"), "de");
  EXPECT_EQ(Translator.LanguageFileName(), LangPath("de.xml"));
  EXPECT_EQ(Translator.Translate("SaveButton", "Preferences", "Save"), "Speichern");
  p.show();  // captions come from the loaded file on the next showing
  EXPECT_EQ(p.btn_Save->text(), "Speichern");
}

TEST_F(PreferencesTest, EmptyLanguagesFolderKeepsTheStoredName) {
  WriteIni("[Global]\nTrans=gone\n");
  Tfrm_Preferences& p = Open();
  p.show();
  p.TreeView1->setCurrentItem(p.TreeView1->topLevelItem(1)->child(0));
  EXPECT_EQ(p.cb_Trans->count(), 0);
  p.btn_Save->click();
  EXPECT_EQ(Stored("Global", "Trans"), "gone");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PreferencesTest, BrokenLanguageFileIsReportedByNameAndEndsTheList) {
  WriteText(LangPath("broken.xml"), "<lang app=\"Roriroz\" lang=\"X\">\n<General>\n</lang>");
  Tfrm_Preferences& p = Open();
  p.show();
  p.TreeView1->setCurrentItem(p.TreeView1->topLevelItem(1)->child(0));
  EXPECT_EQ(p.cb_Trans->count(), 0);
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("broken.xml"), std::string::npos) << boxes[0];
}

TEST_F(PreferencesTest, SaveWithABrokenChosenLanguageReportsItAndStaysOpen) {
  WriteText(LangPath("bad.xml"), "<lang app=\"Roriroz\" lang=\"Bad\"><General></lang>");
  WriteIni("[Global]\nTrans=bad\n");
  Tfrm_Preferences& p = Open();
  p.show();
  p.chB_SubDir->setChecked(true);
  p.btn_Save->click();
  EXPECT_TRUE(p.isVisible());
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("bad.xml"), std::string::npos) << boxes[0];
  EXPECT_EQ(Stored("Global", "SubDir"), "1") << "the preferences were written before the load";
}

// --- shell integration ----------------------------------------------------------------------

TEST_F(PreferencesTest, OneClickAndSaveWritesTheDesktopEntry) {
  Tfrm_Preferences& p = Open();
  p.show();
  EXPECT_FALSE(p.chB_RightClickFile->isChecked());
  p.chB_RightClickFile->click();
  p.chB_RightClickFolder->click();
  p.btn_Save->click();

  const std::string mp3 = ReadText(EntryPath("roriroz-mp3.desktop"));
  EXPECT_NE(mp3.find("MimeType=audio/mpeg;\n"), std::string::npos) << mp3;
  const std::string exec =
      "Exec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\" %f\n";
  EXPECT_NE(mp3.find(exec), std::string::npos) << mp3;
  const std::string folder = ReadText(EntryPath("roriroz-folder.desktop"));
  EXPECT_NE(folder.find("MimeType=inode/directory;\n"), std::string::npos) << folder;

  p.show();  // the next load reads the entries back
  EXPECT_TRUE(p.chB_RightClickFile->isChecked());
  EXPECT_TRUE(p.chB_RightClickFolder->isChecked());
  EXPECT_FALSE(p.FileVerbChanged);

  p.chB_RightClickFile->click();
  p.btn_Save->click();
  EXPECT_FALSE(std::filesystem::exists(EntryPath("roriroz-mp3.desktop")));
  EXPECT_TRUE(std::filesystem::exists(EntryPath("roriroz-folder.desktop")));
}

TEST_F(PreferencesTest, TwoClicksOrCancelChangeNoDesktopEntry) {
  ASSERT_TRUE(std::filesystem::create_directories(data.path() / "applications"));
  WriteText(EntryPath("roriroz-folder.desktop"), "[Desktop Entry]\nName=kept as it is\n");
  Tfrm_Preferences& p = Open();
  p.show();
  EXPECT_TRUE(p.chB_RightClickFolder->isChecked());
  p.chB_RightClickFolder->click();
  p.chB_RightClickFolder->click();
  p.chB_RightClickFile->click();
  p.chB_RightClickFile->click();
  p.btn_Save->click();
  EXPECT_EQ(ReadText(EntryPath("roriroz-folder.desktop")), "[Desktop Entry]\nName=kept as it is\n");
  EXPECT_FALSE(std::filesystem::exists(EntryPath("roriroz-mp3.desktop")));

  p.show();
  p.chB_RightClickFolder->click();
  p.btn_Cancel->click();
  EXPECT_TRUE(p.chB_RightClickFolder->isChecked()) << "restored from the entry on disk";
  EXPECT_FALSE(p.FolderVerbChanged);
  EXPECT_TRUE(std::filesystem::exists(EntryPath("roriroz-folder.desktop")));
}

// --- FreeDB server and code page ------------------------------------------------------------

TEST_F(PreferencesTest, FreeDBServerListAndTheValuePassedOn) {
  struct Case {
    const char* ini;
    int index;
    const char* server;
  };
  const Case cases[] = {
      {"", 0, "gnudb.gnudb.org"},
      {"[Global]\nFreeDBServer=5\n", 5, "de.freedb.org"},
      {"[Global]\nFreeDBServer=13\n", -1, "gnudb.gnudb.org"},
      {"[Global]\nFreeDBServer=-1\n", -1, "gnudb.gnudb.org"},
      {"[Global]\nFreeDBServer=2\nFreeDBServerHost= cddb.example.net \n", 2, "cddb.example.net"},
  };
  for (const Case& c : cases) {
    WriteIni(c.ini);
    Tfrm_Preferences& p = Open();
    ASSERT_EQ(p.cb_FreeDBServers->count(), 13);
    EXPECT_EQ(p.cb_FreeDBServers->currentIndex(), c.index) << c.ini;
    EXPECT_EQ(p.FreeDBServer(), c.server) << c.ini;
  }
  EXPECT_EQ(prefs->cb_FreeDBServers->itemText(0),
            "gnudb.gnudb.org (Random freedb server);|;"
            "gnudb.gnudb.org");
  EXPECT_EQ(prefs->cb_FreeDBServers->itemText(11), "jp.freedb.org (Tokyo, Japan);|;jp.freedb.org");
}

TEST_F(PreferencesTest, CodePageComboIsBoundToTagCodePage) {
  Tfrm_Preferences& first = Open();
  EXPECT_EQ(first.TagCodePage(), "ISO-8859-1");

  WriteIni("[Global]\nTagCodePage=windows-1250\n");
  Tfrm_Preferences& p = Open();
  EXPECT_EQ(p.TagCodePage(), "windows-1250");
  p.show();
  p.cb_TagCodePage->setCurrentIndex(p.cb_TagCodePage->findText("windows-1251"));
  p.btn_Save->click();
  EXPECT_EQ(Stored("Global", "TagCodePage"), "windows-1251");

  WriteIni("[Global]\nTagCodePage=CP437\n");  // written by hand: kept, not replaced
  Tfrm_Preferences& q = Open();
  EXPECT_EQ(q.TagCodePage(), "CP437");
}

TEST_F(PreferencesTest, BehaviorPageBindsTheUndoBoxesToTheirKeys) {
  Tfrm_Preferences& first = Open();
  EXPECT_EQ(first.sp_UndoRuns->value(), 20);
  EXPECT_EQ(first.sp_UndoMaxMB->value(), 500);
  EXPECT_EQ(first.sp_UndoRuns->minimum(), 0) << "0 turns the journal off";
  EXPECT_EQ(first.sp_UndoRuns->maximum(), 1000);
  EXPECT_EQ(first.sp_UndoRuns->parentWidget()->objectName(), "ts_Behavior");
  EXPECT_EQ(first.lbl_UndoRuns->text(), "Runs kept for undo");
  EXPECT_EQ(first.lbl_UndoMaxMB->text(), "Undo storage limit (MB)");

  struct Case {
    const char* stored;
    int runs, mb;
  };
  // Stored by hand past the boxes' ranges: shown at the nearest end.
  for (const Case& c :
       {Case{"UndoRuns=0\nUndoMaxMB=64\n", 0, 64}, Case{"UndoRuns=5000\nUndoMaxMB=0\n", 1000, 1}}) {
    SCOPED_TRACE(c.stored);
    WriteIni(std::string("[Global]\n") + c.stored);
    Tfrm_Preferences& p = Open();
    EXPECT_EQ(p.sp_UndoRuns->value(), c.runs);
    EXPECT_EQ(p.UndoRuns(), c.runs);
    EXPECT_EQ(p.sp_UndoMaxMB->value(), c.mb);
    EXPECT_EQ(p.UndoMaxMB(), c.mb);
  }

  Tfrm_Preferences& p = Open();
  p.show();
  p.sp_UndoRuns->setValue(7);
  p.sp_UndoMaxMB->setValue(42);
  p.btn_Save->click();
  EXPECT_EQ(Stored("Global", "UndoRuns"), "7");
  EXPECT_EQ(Stored("Global", "UndoMaxMB"), "42");
  p.show();
  p.sp_UndoRuns->setValue(9);
  p.btn_Cancel->click();
  EXPECT_EQ(p.UndoRuns(), 7) << "Cancel puts the stored value back";
  EXPECT_EQ(Stored("Global", "UndoRuns"), "7");
}

TEST_F(PreferencesTest, CaptionsComeFromTheLanguageFile) {
  WriteText(LangPath("x.xml"), LanguageFile("X", "",
                                            "<Menu><Preferences value=\"Einstellungen\"/></Menu>"
                                            "<preferences><TagHandlingTab value=\"Tags\"/>"
                                            "<TagCodePage value=\"Zeichensatz\"/></preferences>"));
  Translator.LoadLanguageFile(LangPath("x.xml"));
  Tfrm_Preferences& p = Open();
  p.show();
  EXPECT_EQ(p.windowTitle(), "Einstellungen");
  EXPECT_EQ(p.TreeView1->topLevelItem(0)->text(0), "Tags");
  EXPECT_EQ(p.lbl_Heading->text(), "    Tags");
  EXPECT_EQ(p.lbl_TagCodePage->text(), "Zeichensatz");
  EXPECT_EQ(p.btn_Cancel->text(), "Cancel") << "missing keys keep their defaults";
}

}  // namespace
