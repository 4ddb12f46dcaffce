#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <string>

#include "crash/CrashFile.h"
#include "crash/CrashReport.h"

class QFrame;
class QPlainTextEdit;
class QProcess;
class QPushButton;

// The dialog every error that no code handles ends in: the message, and on request the
// report (exception, call stack, system, modules, focused controls) to copy or mail.
class TExceptionDialogMail : public QDialog {
  Q_OBJECT

 public:
  explicit TExceptionDialogMail(QWidget* parent = nullptr);
  ~TExceptionDialogMail() override;

  // The error to show: the message and the exception lines of the report.
  void SetError(const TCrashInfo& info);
  // A report that an ended run left behind; its sections replace the ones of this run.
  void SetPendingCrash(const TPendingCrash& crash);
  // The message, a blank line and the report, with CR LF line ends.
  std::string ReportText() const;
  bool ReportBuilt() const { return reportBuilt_; }
  void BuildReport();
  void SetDetailsShown(bool shown);
  void DetailsBtnClick() { SetDetailsShown(!DetailsShown); }
  void SendBtnClick();
  void CopyReportToClipboard();

  QPlainTextEdit* TextLabel = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* SendBtn = nullptr;
  QPushButton* DetailsBtn = nullptr;
  QFrame* Bevel1 = nullptr;
  QPlainTextEdit* DetailsMemo = nullptr;

  bool DetailsShown = true;
  int CollapsedHeight = 0;
  int ExpandedClientHeight = 255;
  QPointer<QWidget> ActiveControl;
  bool ShownFromMainThread = false;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void CreateControls();
  void PlaceControls();
  void RunMailer(QProcess& mail);
  void ReportMailerFailure(QProcess& mail);
  void AdjustTextScrollBar();
  void AppendSections();
  void ShowSendError(const std::string& text);

  std::string details_;  // the report area's text, CR LF line ends
  TRawStack stackOfError_;
  std::optional<TPendingCrash> pending_;
  bool reportBuilt_ = false;
};

// The application object of the program: an exception that escapes an event handler goes
// to the crash dialog (while installed) instead of ending the program.
class TRorirozApplication : public QApplication {
 public:
  TRorirozApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* e) override;
};

// Around the program's life: recording of throw stacks, the handler for exceptions that
// reach the application, std::terminate and the fatal signals.
void InstallCrashDialog();
void RemoveCrashDialog();
// The application's handler. While a crash dialog is shown, a further error goes to a
// plain message box.
void ExceptionHandler(QObject* sender, const TCrashInfo& info);
// Builds and shows the dialog modally, then frees it.
void ShowException(const TCrashInfo& info);
// At start: the report a crash of the last run left, in the dialog; false when none.
bool ShowPendingCrashReport();
