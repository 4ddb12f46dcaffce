#include <QApplication>
#include <QStringList>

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
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();  // the program itself
    Voru_ZaduzidErez window(host, arguments);
    window.show();
    status = QApplication::exec();
  }
  RemoveCrashDialog();
  return status;
}
