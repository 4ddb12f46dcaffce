// The menu bar and its menus are reached from the keyboard in every shipped language.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <set>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "gui/GuiSupport.h"

namespace {

using gui::MainWindowTest;

// The letter after a single "&"; 0 when the caption has none.
QChar Mnemonic(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption[i + 1].toLower();
    ++i;
  }
  return QChar();
}

// Each entry of `actions` has a mnemonic of its own.
void ExpectUniqueMnemonics(const QList<QAction*>& actions, const std::string& where) {
  std::set<QChar> seen;
  for (const QAction* a : actions) {
    if (a->isSeparator()) continue;
    const QChar m = Mnemonic(a->text());
    EXPECT_FALSE(m.isNull()) << where << ": " << a->text().toStdString();
    EXPECT_TRUE(seen.insert(m).second)
        << where << ": " << a->text().toStdString() << " repeats " << QString(m).toStdString();
  }
}

TEST_F(MainWindowTest, MenuBarAndMenusHaveUniqueMnemonicsInEveryLanguage) {
  Voru_ZaduzidErez& w = Open();
  for (const char* language : {"", "en", "cs", "de"}) {
    SCOPED_TRACE(*language ? language : "built-in");
    if (*language)
      Translator.LoadLanguageFile(std::string(RORIROZ_SOURCE_DIR) + "/langs/" + language + ".xml");
    ExpectUniqueMnemonics(w.ActionMainMenuBar1->actions(), "menu bar");
    ExpectUniqueMnemonics(w.mnu_Tools->actions(), "Tools");
    ExpectUniqueMnemonics(w.mnu_Help->actions(), "Help");
  }
}

TEST_F(MainWindowTest, AltTOpensToolsInsteadOfTypingIntoTheTitleBox) {
  Voru_ZaduzidErez& w = Open();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.ed_Title->setFocus();
  QTest::keyClick(w.ed_Title, Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(w.ed_Title->text(), "");
  EXPECT_TRUE(w.mnu_Tools->isVisible());
  w.mnu_Tools->close();
}

}  // namespace
