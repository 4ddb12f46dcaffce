#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/OperationHost.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;
class TCodePage;
class TRegExpr;
class Tfrm_Preferences;

// Fills tag fields from parts of the file names: the user types a regular expression, sees
// what each capturing group matches in a sample file of the folder, picks a field per group
// and starts the worker with Continue.
class Tfrm_TagFromFilename : public QDialog {
  Q_OBJECT

 public:
  // `owner` owns the worker's progress window; the preferences give the run's options.
  Tfrm_TagFromFilename(IOperationHost& host, TWindowHandle owner, Tfrm_Preferences& preferences,
                       std::string Directory, bool SubDir, QWidget* parent = nullptr);
  ~Tfrm_TagFromFilename() override;

  // The first .mp3 file under Directory: its full path with "Use full path", else its name.
  std::string GetSampleFile() const;
  void RefreshMatches();
  void ClearMatchRows();
  void BuildMatchRows(int count);
  // A group whose sample text is not a number cannot be given to Track.
  void MatchFieldChange(QComboBox* chooser);
  void btn_GoClick();
  // While set, Continue hands the start of its worker, every input read, to the hook instead
  // of starting it (the main window's preview starts it in preview mode, and again for real).
  std::function<void(std::function<void()> start)> StartHook;
  void btn_ThanksClick();
  void lbl_NeedHelpWithREClick();

  // The field number chosen for row n (GetPairedComboValue of KamCB n).
  std::vector<int> FieldMap() const;
  int MatchRowCount() const { return rowCount_; }
  QLineEdit* MatchEdit(int n) const;
  QComboBox* KamCB(int n) const;

  const std::string Directory;
  const bool SubDir;
  std::string SampleFile;

  QLabel* lbl_Heading = nullptr;
  QLabel* lbl_WhiteDescription = nullptr;
  QGroupBox* gb_FileSetup = nullptr;
  QLabel* lbl_REFormula = nullptr;
  QComboBox* ed_Expression = nullptr;
  QLabel* lbl_ExpressionError = nullptr;  // why the expression does not compile
  QCheckBox* chB_WithoutExt = nullptr;
  QCheckBox* chB_FullPath = nullptr;
  QLabel* lbl_RandomFile = nullptr;
  QLabel* lbl_File = nullptr;
  QGroupBox* gb_Matches = nullptr;
  QScrollArea* sb_MatchesSelection = nullptr;
  QPushButton* btn_Go = nullptr;
  QPushButton* btn_Thanks = nullptr;
  QLabel* lbl_NeedHelpWithRE = nullptr;

 public slots:
  // Every way of closing passes here; the settings are written then (never refused).
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Grows the window to what its wrapped texts need at its width: a window does not ask
  // its layout's height for a width by itself, and the matches box was cut off.
  void FitHeight();
  void BuildLayout();
  QWidget* BuildSetupGroup();
  QWidget* BuildMatchesGroup();
  QLayout* BuildBottomRow();
  void ApplyCaptions();
  void LoadSettings();
  void SaveSettings();
  void chB_FullPathClick();
  // Compiles the expression; false (and the engine's message shown) when it does not.
  bool CompileExpression(const std::string& expression);
  // SampleFile from the folder, shown as text in lbl_File.
  void ShowSampleFile();
  // The names of files are read in the code page of the tags where they are not UTF-8.
  TCodePage SampleCodePage() const;

  IOperationHost& host_;
  TWindowHandle owner_;
  Tfrm_Preferences& preferences_;
  std::unique_ptr<TRegExpr> RegExpr;
  QWidget* rows_ = nullptr;  // the content of sb_MatchesSelection
  int rowCount_ = 0;
  bool closing_ = false;
};
