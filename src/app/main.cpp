#include <QApplication>
#include <QStringList>

#include "app/frmMain.h"
#include "core/frmOperationHost.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Roriroz"));
  TQtOperationHost host;
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();  // the program itself
  Voru_ZaduzidErez window(host, arguments);
  window.show();
  return QApplication::exec();
}
