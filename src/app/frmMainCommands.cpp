// The commands of the main window: each reads the controls of this window and of the
// preferences at the moment it runs and starts one worker with every input.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrl>

#include "app/clIniFile.h"
#include "app/clTrans.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "core/frmProcessing.h"
#include "core/functions.h"
#include "renaming/frmCharsReplacingUserSelect.h"
#include "renaming/thCapitalizeFirstLetter.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "renaming/thReplacingCharsR.h"
#include "writing/TextBytes.h"
#include "writing/frmTagFromFilename.h"
#include "writing/thReplacingCharsW.h"
#include "writing/thTagRemoval.h"
#include "writing/thTagSynchonizing.h"
#include "writing/thWritingBasic.h"

namespace {

std::string Text(const QComboBox* combo) {
  return combo->currentText().toStdString();
}

}  // namespace

// --- Writing tab --------------------------------------------------------------------------

void Voru_ZaduzidErez::btn_GoWriteClick() {
  if (!ConfirmClearedFields()) return;
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_WritingBasic>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                GetTagVersions(), p.chB_Confirm->isChecked(),
                                p.chB_NoWarning->isChecked(), GetTagFieldValues(),
                                GetTagFieldMask(), p.TagCodePage());
}

void Voru_ZaduzidErez::mi_TrackFromFileOrderWritingClick() {
  if (!ConfirmClearedFields(tfTrack)) return;
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_Writing_TrackFromFileOrder>(
      host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
      p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), GetTagFieldValues(),
      GetTagFieldMask(), p.TagCodePage());
}

bool Voru_ZaduzidErez::ReadTextFileForCommand(const std::string& path, std::string& text) {
  std::string bytes;
  TReadFile file(path);
  std::optional<std::vector<std::uint8_t>> data;
  if (file.IsOpen()) data = file.ReadExact(0, static_cast<std::size_t>(file.Size()));
  if (!data) {
    if (!frm_Preferences->chB_NoWarning->isChecked()) {
      ShowError(FormatText(
          Translator.Translate("FileReadingError", "General", "Could not read the file %s ."),
          {path}));
    }
    return false;
  }
  bytes.assign(data->begin(), data->end());
  // The same decoding as the command line: byte-order marks honoured, else UTF-8 or the tags'
  // code page.
  bytes = TextFileToUtf8(bytes, TCodePage(frm_Preferences->TagCodePage()));
  text.clear();
  for (const std::string& line : SplitTitleLines(bytes)) text += line + "\n";
  return true;
}

void Voru_ZaduzidErez::mi_TitleFromFileWritingClick() {
  if (!ConfirmClearedFields(tfTitle)) return;
  QFileDialog od_TitleFromFile(this);
  od_TitleFromFile.setObjectName(QStringLiteral("od_TitleFromFile"));
  od_TitleFromFile.setAcceptMode(QFileDialog::AcceptOpen);
  od_TitleFromFile.setFileMode(QFileDialog::ExistingFile);
  od_TitleFromFile.setDefaultSuffix(QStringLiteral("txt"));
  od_TitleFromFile.setNameFilters(
      {QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
  od_TitleFromFile.setDirectory(QString::fromStdString(SelectedPath()));
  if (RunModal(od_TitleFromFile) != QDialog::Accepted ||
      od_TitleFromFile.selectedFiles().isEmpty()) {
    return;
  }
  std::string titles;
  if (!ReadTextFileForCommand(od_TitleFromFile.selectedFiles().first().toStdString(), titles))
    return;
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_Writing_TitleFromFile>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                         GetTagVersions(), p.chB_Confirm->isChecked(),
                                         p.chB_NoWarning->isChecked(), GetTagFieldValues(),
                                         GetTagFieldMask(), titles, p.TagCodePage());
}

void Voru_ZaduzidErez::btn_RemoveDiakWritingFeaClick() {
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_ReplacingCharsW>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                   GetTagVersions(), p.chB_Confirm->isChecked(),
                                   p.chB_NoWarning->isChecked(), GetTagFieldMask(),
                                   DiacriticsPairs(), p.TagCodePage());
}

void Voru_ZaduzidErez::btn_CharacterSubstWritingFeaClick() {
  std::string replaced, with;
  if (!SelectReplacedChars(replaced, with)) return;
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_ReplacingCharsW>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                   GetTagVersions(), p.chB_Confirm->isChecked(),
                                   p.chB_NoWarning->isChecked(), GetTagFieldMask(), replaced, with,
                                   p.TagCodePage());
}

void Voru_ZaduzidErez::btn_TagFromFileNameWritingFeaClick() {
  Tfrm_TagFromFilename dialog(host_, Handle(), *frm_Preferences, SelectedPath(),
                              frm_Preferences->chB_SubDir->isChecked(), this);
  runKind_ = TRunKind::Written;
  if (RunModal(dialog) != QDialog::Accepted) runKind_ = TRunKind::Changed;
}

void Voru_ZaduzidErez::btn_RemoveTagWritingFeaClick() {
  if (!AskQuestion(Translator.Translate("GeneralQuestion", "General", "Are you sure?"))) return;
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Removed;
  StartWorker<Tth_TagRemoval>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                              GetTagVersions(), p.chB_Confirm->isChecked(),
                              p.chB_NoWarning->isChecked(), p.TagCodePage());
}

void Voru_ZaduzidErez::TagSynchronizingClick(bool from2to1) {
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Written;
  StartWorker<Tth_TagSynchonizing>(
      host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
      p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
      from2to1 ? Tth_TagSynchonizing::kV2ToV1 : Tth_TagSynchonizing::kV1ToV2, p.TagCodePage());
}

// --- Renaming tab -------------------------------------------------------------------------

void Voru_ZaduzidErez::btn_GoRenameClick() {
  StartFormulaRenaming(false);
}

void Voru_ZaduzidErez::mi_AllowCreatingDirectoriesInFormulaClick() {
  StartFormulaRenaming(true);
}

void Voru_ZaduzidErez::StartFormulaRenaming(bool createDirectories) {
  if (chB_Overwrite->isChecked() &&
      !ShowWarning(Translator.Translate("OverwriteLoosingFiles", "Renaming",
                                        "You may delete files with this option. Are you sure?"))) {
    return;
  }
  const Tfrm_Preferences& p = *frm_Preferences;
  TSpecialCharReplacements special = p.SpecialCharReplacements();
  // A backslash left in the formula separates folder levels.
  if (createDirectories) special[0] = "\\";
  runKind_ = TRunKind::Renamed;
  auto start = [&]<class TWorker>() {
    StartWorker<TWorker>(
        host_, Handle(), Text(ed_RenamingFormula), SelectedPath(), p.chB_SubDir->isChecked(),
        GetTagVersions(), p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
        chB_Overwrite->isChecked(), chB_Overwrite_SameAudioLength->isChecked(),
        chB_IgnoreBlankFields->isChecked(), chB_TrimLeftPaddingZerosInTrack->isChecked(),
        static_cast<std::uint16_t>(ud_PaddingZerosCount4FixedLength->Position()),
        Text(ed_FolderFormula), chB_FolderRename->isChecked(), special, p.TagCodePage());
  };
  if (createDirectories) {
    start.template operator()<Tth_Renaming_WithSystemCharsInFormula>();
  } else {
    start.template operator()<Tth_RenamingBasic>();
  }
}

void Voru_ZaduzidErez::btn_RemoveDiakRenamingFeaClick() {
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Renamed;
  StartWorker<Tth_ReplacingCharsR>(
      host_, Handle(), SelectedPath(), DiacriticsPairs(), p.chB_SubDir->isChecked(),
      p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), chB_Overwrite->isChecked(),
      chB_Overwrite_SameAudioLength->isChecked(), chB_FolderRename->isChecked(),
      p.SpecialCharReplacements(), p.TagCodePage());
}

void Voru_ZaduzidErez::CharacterSubtsRenamingClick(const std::string& replaced,
                                                   const std::string& with) {
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Renamed;
  StartWorker<Tth_ReplacingCharsR>(
      host_, Handle(), SelectedPath(), replaced, with, p.chB_SubDir->isChecked(),
      p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), chB_Overwrite->isChecked(),
      chB_Overwrite_SameAudioLength->isChecked(), chB_FolderRename->isChecked(),
      p.SpecialCharReplacements(), p.TagCodePage());
}

void Voru_ZaduzidErez::mi_CharSubstSelectClick() {
  std::string replaced, with;
  if (SelectReplacedChars(replaced, with)) CharacterSubtsRenamingClick(replaced, with);
}

void Voru_ZaduzidErez::btn_CapitalizeFirstLetterRenamingFeaClick() {
  const Tfrm_Preferences& p = *frm_Preferences;
  runKind_ = TRunKind::Renamed;
  StartWorker<Tth_CapitalizeFirstLetter>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                         p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                                         chB_FolderRename->isChecked());
}

// --- Tools and Help -----------------------------------------------------------------------

void Voru_ZaduzidErez::a_PreferencesExecute() {
  RunModal(*frm_Preferences);
}

void Voru_ZaduzidErez::a_BackupSettingsExecute() {
  QFileDialog sd_BackupSettings(this);
  sd_BackupSettings.setObjectName(QStringLiteral("sd_BackupSettings"));
  sd_BackupSettings.setAcceptMode(QFileDialog::AcceptSave);
  sd_BackupSettings.setFileMode(QFileDialog::AnyFile);
  sd_BackupSettings.setDefaultSuffix(QStringLiteral("ini"));
  sd_BackupSettings.setNameFilter(QStringLiteral("All files (*)"));
  // The current folder is the program's, which a user cannot normally write to.
  sd_BackupSettings.setDirectory(QDir::homePath());
  sd_BackupSettings.selectFile(QStringLiteral("roriroz.conf"));
  if (RunModal(sd_BackupSettings) != QDialog::Accepted ||
      sd_BackupSettings.selectedFiles().isEmpty()) {
    return;
  }
  const std::string target = sd_BackupSettings.selectedFiles().first().toStdString();
  SaveAllSettings();
  if (BackupSettingsFile(frm_Preferences->IniFile().FileName(), target)) {
    ShowInfo(Translator.Translate("OperOKDone", "General", "Operation was successful."));
  } else {
    ShowError(FormatText(
        Translator.Translate("FileSavingError", "General", "Could not save the file %s ."),
        {target}));
  }
}

void Voru_ZaduzidErez::a_HelpExecute() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HelpFilePath())));
}

void Voru_ZaduzidErez::a_UserForumExecute() {
  OpenWebAddress(UserForumAddress());
}

void Voru_ZaduzidErez::a_HomePageExecute() {
  OpenWebAddress(HomePageAddress());
}

void Voru_ZaduzidErez::a_AboutExecute() {
  Tfrm_About about(VersionText, this);
  RunModal(about);
}
