// The small dialogs: the character pair, tag from filename with its live preview, About.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "Version.h"
#include "app/clTrans.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"
#include "gui/GuiSupport.h"
#include "renaming/frmCharsReplacingUserSelect.h"
#include "tags/MPEGaudio.h"
#include "writing/frmTagFromFilename.h"

namespace {

using gui::GuiTest;
using gui::MainWindowTest;

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

TEST_F(GuiTest, CharacterPairOkNeedsBothCharacters) {
  Tfrm_CharsReplacingUserSelect d;
  EXPECT_EQ(d.windowTitle(), "user select...");
  EXPECT_EQ(d.ed_ReplacedChar->maxLength(), 1);
  EXPECT_EQ(d.ed_WithChar->maxLength(), 1);
  EXPECT_FALSE(d.btn_OK->isEnabled());
  d.ed_ReplacedChar->setText("a");
  EXPECT_FALSE(d.btn_OK->isEnabled());
  d.ed_WithChar->setText("b");
  EXPECT_TRUE(d.btn_OK->isEnabled());
  EXPECT_TRUE(d.btn_OK->isDefault());
  d.ed_ReplacedChar->clear();
  EXPECT_FALSE(d.btn_OK->isEnabled());
  EXPECT_FALSE(d.btn_OK->isDefault());
}

TEST_F(GuiTest, SelectReplacedCharsGivesTheChosenPairOnlyOnOk) {
  std::string replaced = "?", with = "?";
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_ReplacedChar")->setText("ř");
    d.findChild<QLineEdit*>("ed_WithChar")->setText("_");
    d.findChild<QPushButton*>("btn_OK")->click();
  });
  EXPECT_TRUE(SelectReplacedChars(replaced, with));
  EXPECT_EQ(replaced, "ř");
  EXPECT_EQ(with, "_");
  SetDialogHook([](QDialog& d) {
    d.findChild<QLineEdit*>("ed_ReplacedChar")->setText("x");
    d.show();
    PressKey(&d, Qt::Key_Escape);
  });
  EXPECT_FALSE(SelectReplacedChars(replaced, with)) << "Escape is Cancel";
}

TEST_F(GuiTest, AboutShowsTheShortVersionAndClosesOnEscapeOrEnter) {
  QWidget main;
  Tfrm_About about(RORIROZ_VERSION, &main);
  const std::string version = RORIROZ_VERSION;
  EXPECT_EQ(about.windowTitle(), "About...");
  EXPECT_EQ(about.lbl_Heading->text().toStdString(),
            "Roriroz v. " + version.substr(0, version.size() - 2));
  EXPECT_NE(about.lbl_HomePage->text().toStdString().find(HomePageAddress()), std::string::npos);
  EXPECT_EQ(about.parent(), nullptr) << "created without an owner";
  for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
    about.show();
    PressKey(&about, key);
    EXPECT_FALSE(about.isVisible()) << key;
  }
  EXPECT_EQ(Tfrm_About("", &main).lbl_Heading->text(), "Roriroz v. ");
}

class TagFromFilenameTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    gui::WriteSongs(music, {{"01 - Song.mp3", "Band", "Old", 0}});
  }
  std::unique_ptr<Tfrm_TagFromFilename> Dialog(const std::string& folder) {
    if (!window) Open();
    return std::make_unique<Tfrm_TagFromFilename>(host, window->Handle(), *window->frm_Preferences,
                                                  folder, false);
  }
  fixture::TempDir music;
};

TEST_F(TagFromFilenameTest, PreviewShowsOneRowPerGroupOfTheSample) {
  auto d = Dialog(music.path());
  EXPECT_EQ(d->lbl_File->text(), "01 - Song.mp3");
  EXPECT_FALSE(d->btn_Go->isEnabled());
  d->ed_Expression->setEditText("(..) - (.*)");
  ASSERT_EQ(d->MatchRowCount(), 2);
  EXPECT_EQ(d->MatchEdit(0)->text(), "01");
  EXPECT_EQ(d->MatchEdit(1)->text(), "Song") << "without the extension";
  EXPECT_TRUE(d->MatchEdit(0)->isReadOnly());
  ASSERT_EQ(d->KamCB(0)->count(), 13);
  EXPECT_EQ(GetPairedComboValue(d->KamCB(0)->itemText(4).toStdString()), "12") << "Disc #";
  EXPECT_TRUE(d->btn_Go->isEnabled());

  d->chB_WithoutExt->setChecked(false);
  EXPECT_EQ(d->MatchEdit(1)->text(), "Song.mp3");
  d->chB_FullPath->setChecked(true);
  EXPECT_EQ(d->lbl_File->text().toStdString(), music / "01 - Song.mp3");

  struct Case {
    const char* expression;
    int rows;
    const char* error;  // under the box; empty: none shown
  };
  const Case cases[] = {
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)", 0,
       "The expression does not compile: more than 14 capturing groups"},
      {"(unmatched", 0,
       "The expression does not compile: missing closing parenthesis at offset 10"},
      {"xyz(.)", 0, ""},  // no match
      {"Song", 0, ""},    // a match without groups
      {"", 0, ""},
  };
  d->show();
  for (const Case& c : cases) {
    d->ed_Expression->setEditText(c.expression);
    EXPECT_EQ(d->MatchRowCount(), c.rows) << c.expression;
    EXPECT_FALSE(d->btn_Go->isEnabled()) << c.expression;
    EXPECT_EQ(d->lbl_ExpressionError->text().toStdString(), c.error);
    EXPECT_EQ(d->lbl_ExpressionError->isVisible(), *c.error != 0) << c.expression;
  }
  d->ed_Expression->setEditText("(..) - (.*)");
  EXPECT_FALSE(d->lbl_ExpressionError->isVisible()) << "a mended expression clears the message";
}

TEST_F(TagFromFilenameTest, ThanksButtonAndItsBoxSpeakTheLanguage) {
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "built-in");
    if (translated) {
      const std::string file = langs / "cs.xml";
      gui::WriteText(file, gui::LanguageFile("<TagFromFilename><ThanksButton value=\"Díky\"/>"
                                             "<ThanksTitle value=\"Poděkování\"/>"
                                             "<ThanksText value=\"Díky PCRE2.\"/>"
                                             "</TagFromFilename>\n"));
      Translator.LoadLanguageFile(file);
    }
    auto d = Dialog(music.path());
    gui::TBoxAnswers answers;
    EXPECT_EQ(d->btn_Thanks->text().toStdString(), translated ? "Díky" : "Thanks");
    d->btn_Thanks->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title,
              translated ? "Poděkování" : "Thanks for the regular expression engine");
    EXPECT_NE(answers.boxes[0].text.find("PCRE2"), std::string::npos);
  }
}

TEST_F(TagFromFilenameTest, NothingIsCutOffInAnyShippedLanguage) {
  for (const char* lang : {"", "en", "cs", "de"}) {
    SCOPED_TRACE(lang);
    Translator.LoadLanguageFile(*lang ? std::string(RORIROZ_SOURCE_DIR) + "/langs/" + lang + ".xml"
                                      : std::string());
    auto d = Dialog(music.path());
    d->show();
    d->ed_Expression->setEditText("(unmatched");  // the error line takes room as well
    QCoreApplication::processEvents();
    const QWidget* bottom = d->btn_Go;
    const QRect matches = d->gb_Matches->geometry();
    EXPECT_LT(matches.bottom(), bottom->geometry().top()) << "the matches box ends above";
    EXPECT_GE(d->sb_MatchesSelection->height(), d->sb_MatchesSelection->minimumHeight());
    EXPECT_GE(d->gb_Matches->height(), d->gb_Matches->minimumSizeHint().height());
    EXPECT_LE(bottom->geometry().bottom(), d->height());
    for (const QLabel* label : {d->lbl_WhiteDescription, d->lbl_ExpressionError}) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width()))
          << label->text().toStdString();
    }
  }
}

TEST_F(TagFromFilenameTest, PreviewReadsANameThatIsNotUtf8AsTheWorkerDoes) {
  fixture::TempDir latin1;
  fixture::WriteFile(latin1 / "01 - Caf\xe9.mp3", gui::SongBytes({"", "Band", "Old", 0}));
  Open();
  window->frm_Preferences->cb_TagCodePage->setCurrentText("ISO-8859-1");
  auto d = Dialog(latin1.path());
  EXPECT_EQ(d->lbl_File->text(), "01 - Café.mp3");
  d->ed_Expression->setEditText("(..) - (.*)");
  ASSERT_EQ(d->MatchRowCount(), 2);
  EXPECT_EQ(d->MatchEdit(1)->text(), "Café");
}

TEST_F(TagFromFilenameTest, ClosingAShownDialogWithFocusInTheExpressionIsSafe) {
  auto d = Dialog(music.path());
  d->show();
  d->activateWindow();
  d->ed_Expression->setFocus();
  d->ed_Expression->setEditText("(..) - (.*)");
  QCoreApplication::processEvents();
  d.reset();  // its children go after its own members: they must not call back into it
  SUCCEED();
}

TEST_F(TagFromFilenameTest, TrackIsRefusedForAGroupThatIsNotANumber) {
  auto d = Dialog(music.path());
  d->ed_Expression->setEditText("(..) - (.*)");
  d->KamCB(1)->setCurrentIndex(3);
  EXPECT_EQ(d->KamCB(1)->currentIndex(), 0) << "Song is no track number";
  d->KamCB(0)->setCurrentIndex(3);
  EXPECT_EQ(d->KamCB(0)->currentIndex(), 3);
  d->KamCB(1)->setCurrentIndex(2);
  EXPECT_EQ(d->FieldMap(), (std::vector<int>{tfTrack, tfTitle}));
}

TEST_F(TagFromFilenameTest, EmptyFolderStillBuildsRowsForAnExpressionMatchingNothing) {
  fixture::TempDir empty;
  auto d = Dialog(empty.path());
  EXPECT_EQ(d->SampleFile, "");
  d->ed_Expression->setEditText("(.*)");
  EXPECT_EQ(d->MatchRowCount(), 1);
}

TEST_F(TagFromFilenameTest, ContinueFromTheWritingTabWritesTheMappedFieldsAndKeepsTheExpression) {
  Voru_ZaduzidErez& w = Open({music.path().string()});
  SetDialogHook([](QDialog& dialog) {
    auto& d = static_cast<Tfrm_TagFromFilename&>(dialog);
    d.ed_Expression->setEditText("(..) - (.*)");
    d.KamCB(0)->setCurrentIndex(3);  // Track
    d.KamCB(1)->setCurrentIndex(2);  // Title
    d.btn_Go->click();
  });
  w.btn_TagFromFileNameWritingFea->click();
  gui::FinishRun(host);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music / "01 - Song.mp3"));
  EXPECT_EQ(audio.ID3v2().Title(), "Song");
  EXPECT_EQ(audio.ID3v2().Track(), 1);
  EXPECT_EQ(audio.ID3v1().Title(), "Song");
  EXPECT_EQ(audio.ID3v1().Track(), 1);
  EXPECT_EQ(audio.ID3v1().Artist(), "Band") << "unmapped fields keep their values";
  EXPECT_EQ(Stored("TagFromFilename", "LastUsedRE"), "(..) - (.*)");

  // The next dialog shows the stored expression with its rows at once.
  SetDialogHook(nullptr);
  auto d = Dialog(music.path());
  EXPECT_EQ(d->ed_Expression->currentText(), "(..) - (.*)");
  EXPECT_EQ(d->MatchRowCount(), 2);
  EXPECT_TRUE(d->btn_Go->isEnabled());
}

TEST_F(TagFromFilenameTest, SettingsAreKeptOnlyWhileWritingFeaturesConfigIsOn) {
  WriteIni("[Global]\nWriteFeaturesConfig=0\n[TagFromFilename]\nLastUsedRE=(.*)\nFullPath=1\n");
  auto d = Dialog(music.path());
  EXPECT_EQ(d->ed_Expression->currentText(), "");
  EXPECT_FALSE(d->chB_FullPath->isChecked());
  d->ed_Expression->setEditText("(..)");
  d->reject();
  EXPECT_EQ(Stored("TagFromFilename", "LastUsedRE"), "(.*)");

  window->frm_Preferences->chB_WriteFeaturesConfig->setChecked(true);
  d = Dialog(music.path());
  EXPECT_EQ(d->ed_Expression->currentText(), "(.*)");
  EXPECT_TRUE(d->chB_FullPath->isChecked());
  d->chB_WithoutExt->setChecked(false);
  d->show();
  d->close();  // the close box saves as well
  EXPECT_EQ(Stored("TagFromFilename", "ExcludeExt"), "0");
}

}  // namespace
