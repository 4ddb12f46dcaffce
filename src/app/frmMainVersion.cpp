// The main window's version checks: the silent one at start-up and "Check for new version".
#include <QMessageBox>
#include <QPushButton>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "app/thVersionThread.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"

void ShowVersionBox(const TVersionMessage& m) {
  // Owned by the application: the main window may still be disabled by the progress window.
  QMessageBox box(m.style == kVersionBoxError ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(m.caption), QString::fromStdString(m.text));
  box.setWindowModality(Qt::ApplicationModal);
  // The release notes come from the server: shown as they are, never as HTML with links.
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setText(QString::fromStdString(Translator.Translate("OK", "General", "OK")));
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  RunModal(box);
}

void Voru_ZaduzidErez::StartVersionCheck(bool interactive) {
  TDeploymentSettings deployment;
  LoadDeploymentSettings(frm_Preferences->IniFile(), deployment);
  Tth_VersionThread::Start(host_, Handle(), VersionText, interactive,
                           VersionCheckServer(deployment.VersionCheckURL), ShowVersionBox);
}

void Voru_ZaduzidErez::a_NewVerExecute() {
  StartVersionCheck(true);
}
