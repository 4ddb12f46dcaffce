// The Writing tab's CD-database lookup: the lookup window, and an album from a local
// FreeDB entry file written at once.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/FileUtils.h"
#include "core/frmProcessing.h"
#include "core/functions.h"
#include "freedb/frmFreeDB.h"
#include "freedb/thFreeDB.h"

void Voru_ZaduzidErez::btn_FreeDBWritingFeaClick() {
  // The window asks for the album; its write (or the preview of it) starts once it closed.
  std::function<void()> start;
  bool preview = false;
  {
    Tfrm_FreeDB dialog(host_, Handle(), *frm_Preferences, SelectedPath(),
                       frm_Preferences->FreeDBServer(), GetTagFieldMask(),
                       frm_Preferences->chB_SubDir->isChecked(), this);
    dialog.SetStartHook([&](std::function<void()> s, bool p) {
      start = std::move(s);
      preview = p;
    });
    if (RunModal(dialog) != QDialog::Accepted || !start) return;
  }
  const TRunCommand command{WithoutMnemonic(btn_FreeDBWritingFea->text().toStdString()), start};
  if (preview) {
    RunPreview(command);
  } else {
    RunJournaled(command);
  }
}

bool Voru_ZaduzidErez::AskFreeDBLocalFile(std::string& entryText) {
  QFileDialog od_FreeDBLocalFile(this);
  od_FreeDBLocalFile.setObjectName(QStringLiteral("od_FreeDBLocalFile"));
  od_FreeDBLocalFile.setAcceptMode(QFileDialog::AcceptOpen);
  od_FreeDBLocalFile.setFileMode(QFileDialog::ExistingFile);
  od_FreeDBLocalFile.setNameFilter(QStringLiteral("All files (*)"));
  od_FreeDBLocalFile.setDirectory(QString::fromStdString(SelectedPath()));
  if (RunModal(od_FreeDBLocalFile) != QDialog::Accepted ||
      od_FreeDBLocalFile.selectedFiles().isEmpty()) {
    return false;
  }
  const std::string path = od_FreeDBLocalFile.selectedFiles().first().toStdString();
  const Tfrm_Preferences& p = *frm_Preferences;
  const TEntryFile entry = ReadEntryFile(path, p.TagCodePage());
  if (!entry.ok) {
    if (!p.chB_NoWarning->isChecked()) {
      std::string text = FormatText(
          Translator.Translate("FileReadingError", "General", "Could not read the file %s ."),
          {path});
      if (!entry.reason.empty()) text += " (" + entry.reason + ")";
      ShowError(text);
    }
    return false;
  }
  entryText = entry.text;
  return true;
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::FreeDBLocalFileCommand(
    const std::string& entryText) {
  return {WithoutMnemonic(mi_FreeDBLocalFile->text().toStdString()), [this, entryText] {
            const Tfrm_Preferences& p = *frm_Preferences;
            StartWorker<Tth_FreeDB_LocalFile>(host_, Handle(), SelectedPath(), entryText,
                                              GetTagFieldMask(), p.chB_NoWarning->isChecked(),
                                              p.chB_Confirm->isChecked(),
                                              static_cast<std::uint8_t>(GetTagVersions()),
                                              p.chB_SubDir->isChecked(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::mi_FreeDBLocalFileClick() {
  std::string entryText;
  if (AskFreeDBLocalFile(entryText)) RunJournaled(FreeDBLocalFileCommand(entryText));
}
