#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for one character to replace and the one to put in its place. OK is enabled, and is
// the default button, only while both boxes hold a character.
class Tfrm_CharsReplacingUserSelect : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_CharsReplacingUserSelect(QWidget* parent = nullptr);

  QLabel* lbl_ReplacedChar = nullptr;
  QLineEdit* ed_ReplacedChar = nullptr;
  QLabel* lbl_WithChar = nullptr;
  QLineEdit* ed_WithChar = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;

 private:
  void EditChange();
};

// Shows the dialog modally; on OK true with the character of each box (UTF-8).
bool SelectReplacedChars(std::string& replaced, std::string& with);
