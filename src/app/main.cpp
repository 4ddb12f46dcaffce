#include <QApplication>
#include <QMainWindow>

#include "Version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Roriroz");
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Roriroz ") + QStringLiteral(RORIROZ_VERSION));
  window.resize(624, 482);
  window.show();
  return app.exec();
}
