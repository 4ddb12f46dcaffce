#pragma once

#include <QDialog>
#include <string>

class QLabel;

// The About box: the program's name and version, its logo and a link to its home page.
// A small tool window without an owner, centred over the window given; Escape or Enter
// closes it.
class Tfrm_About : public QDialog {
  Q_OBJECT

 public:
  Tfrm_About(const std::string& versionText, QWidget* centreOver);

  QLabel* lbl_Heading = nullptr;
  QWidget* img_Logo = nullptr;
  QLabel* lbl_HomePage = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* centreOver_;
};
