#include "app/frmQtTranslations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace {

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

std::string QtTranslationFile(const std::string& languageFile) {
  if (languageFile.empty()) return {};
  const QString code = QFileInfo(QString::fromStdString(languageFile)).completeBaseName();
  if (code.isEmpty()) return {};
  const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_") + code + QStringLiteral(".qm");
  return QFileInfo::exists(file) ? file.toStdString() : std::string();
}

void LoadQtTranslations(const std::string& languageFile) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const std::string file = QtTranslationFile(languageFile);
  if (file.empty()) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QString::fromStdString(file))) return;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
}
