#include <QApplication>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "core/frmOperationHost.h"
#include "crash/frmExceptDlgMail.h"

int main(int argc, char** argv) {
  TRorirozApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Roriroz"));
  InstallCrashDialog();
  ShowPendingCrashReport();  // a crash of the last run left its report
  int status = 0;
  {
    TQtOperationHost host;
    // argv as the system gave it (Qt took its own options out): QApplication::arguments()
    // would turn a name that is no UTF-8 into another one.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Voru_ZaduzidErez window(host, arguments);
    window.show();
    status = QApplication::exec();
  }
  RemoveCrashDialog();
  return status;
}
