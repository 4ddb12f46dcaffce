// Editable combo boxes run what the user typed: nothing completes it from the presets.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "gui/GuiSupport.h"
#include "writing/frmTagFromFilename.h"

namespace {

namespace fs = std::filesystem;
using gui::MainWindowTest;

// Types `text` key by key into the combo's edit, as the keyboard does.
void Type(QComboBox& combo, const QString& text) {
  // The completer follows the focused box only, as on the desktop.
  QApplication::setActiveWindow(combo.window());
  combo.setFocus();
  EXPECT_TRUE(combo.lineEdit()->hasFocus());
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(combo.lineEdit(), &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(combo.lineEdit(), &release);
  }
}

// Every editable combo box under `root` takes the start of each of its presets as typed.
void ExpectTypedTextStays(QWidget& root) {
  const QList<QComboBox*> combos = root.findChildren<QComboBox*>();
  int editable = 0;
  for (QComboBox* combo : combos) {
    if (!combo->isEditable()) continue;
    ++editable;
    SCOPED_TRACE(combo->objectName().toStdString());
    EXPECT_EQ(combo->completer(), nullptr);
    const int presets = combo->count();
    for (int i = 0; i < presets; ++i) {
      const QString preset = combo->itemText(i);
      const QString typed = preset.left(preset.size() / 2 + 1);
      combo->clearEditText();
      Type(*combo, typed);
      EXPECT_EQ(combo->currentText().toStdString(), typed.toStdString());
      // Leaving the box (for Go!) keeps the text too.
      combo->clearFocus();
      EXPECT_EQ(combo->currentText().toStdString(), typed.toStdString()) << "after leaving";
      EXPECT_EQ(combo->count(), presets) << "nothing typed joins the list";
    }
  }
  EXPECT_GT(editable, 0) << "the window has editable boxes to check";
}

TEST_F(MainWindowTest, FormulaBoxesKeepWhatIsTyped) {
  Voru_ZaduzidErez& w = Open();
  w.PageControl1->setCurrentWidget(w.ts_rename);  // a hidden box takes no typing
  ExpectTypedTextStays(w);
  // The case that renamed a folder by the wrong formula.
  w.ed_FolderFormula->clearEditText();
  Type(*w.ed_FolderFormula, "%Year - %Album");
  EXPECT_EQ(w.ed_FolderFormula->currentText(), "%Year - %Album");
}

TEST_F(MainWindowTest, ExpressionBoxKeepsWhatIsTyped) {
  Voru_ZaduzidErez& w = Open();
  Tfrm_TagFromFilename dialog(host, w.Handle(), *w.frm_Preferences, "", false);
  dialog.show();
  ExpectTypedTextStays(dialog);
}

// A combo box made editable anywhere else would complete again.
TEST(EditableComboBoxes, AreAllMadeThroughTheOneHelper) {
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(RORIROZ_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::size_t at = source.find("setEditable("); at != std::string::npos;
         at = source.find("setEditable(", at + 1)) {
      ++found;
      EXPECT_EQ(entry.path().filename(), "frmPairedCombo.cpp")
          << "use MakeTypedTextCombo instead of setEditable";
    }
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
