// A program that starts like Roriroz, with the crash dialog installed, and then fails in the
// way its argument names: throw (from an event handler), terminate, segv (a null pointer),
// or start (only the start, which shows what the last crash left). The dialog is not run
// modally: its report is printed between REPORT-BEGIN and REPORT-END, and a plain box's
// text after "BOX ".
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "core/frmProcessing.h"
#include "crash/frmExceptDlgMail.h"

namespace {

void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);  // before an abort ends the process
}

void ReportDialog(QDialog& d) {
  auto* crash = qobject_cast<TExceptionDialogMail*>(&d);
  if (crash == nullptr) {
    Print("BOX " + d.findChild<QObject*>()->objectName().toStdString() + "\n");
    return;
  }
  crash->show();
  while (!crash->ReportBuilt()) QCoreApplication::processEvents();
  Print("TITLE " + crash->windowTitle().toStdString() + "\nREPORT-BEGIN\n" + crash->ReportText() +
        "REPORT-END\n");
  d.accept();
}

[[gnu::noinline]] void ThrowInEventHandler() {
  throw std::runtime_error("thrown in an event handler");
}

[[gnu::noinline]] void CallTerminate() {
  std::terminate();
}

[[gnu::noinline]] void DereferenceNullPointer() {
  volatile int* volatile nothing = nullptr;
  *nothing = 1;
}

}  // namespace

int main(int argc, char** argv) {
  TRorirozApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Roriroz"));
  InstallCrashDialog();
  SetDialogHook(ReportDialog);
  ShowPendingCrashReport();
  const std::string mode = argc > 1 ? argv[1] : "start";
  if (mode == "start") return 0;

  QWidget window;
  window.setObjectName(QStringLiteral("vad_UdevireVezi"));
  auto* edit = new QLineEdit(&window);
  edit->setObjectName(QStringLiteral("ed_Artist"));
  (new QVBoxLayout(&window))->addWidget(edit);
  window.show();
  window.activateWindow();
  edit->setFocus();
  QTimer::singleShot(50, &window, [mode] {
    if (mode == "throw") ThrowInEventHandler();
    if (mode == "terminate") CallTerminate();
    if (mode == "segv") DereferenceNullPointer();
  });
  // After an error the dialog handled, the program goes on; this is its end.
  QTimer::singleShot(100, &window, [] { QCoreApplication::quit(); });
  const int status = QApplication::exec();
  RemoveCrashDialog();
  return status;
}
