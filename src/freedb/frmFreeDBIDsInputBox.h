#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for a disc ID and a category typed by hand; OK trims both.
class Tfrm_FreeDBIDsInputBox : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_FreeDBIDsInputBox(QWidget* parent = nullptr);

  std::string DiscID() const;
  std::string Category() const;
  void btn_OKClick();

  QLabel* lbl_id = nullptr;
  QLineEdit* ed_id = nullptr;
  QLabel* lbl_categ = nullptr;
  QLineEdit* ed_categ = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
};
