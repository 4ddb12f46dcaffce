// The commands of the main window: each reads the controls of this window and of the
// preferences at the moment it runs and starts one worker with every input.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

#include "app/clIniFile.h"
#include "app/clTrans.h"
#include "app/frmAbout.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/CodePage.h"
#include "core/FailureCause.h"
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

namespace {

std::string Caption(const QWidget* tab, const QTabWidget* tabs) {
  return WithoutMnemonic(tabs->tabText(tabs->indexOf(tab)).toStdString());
}

std::string Caption(const QAbstractButton* button) {
  return WithoutMnemonic(button->text().toStdString());
}

std::string Caption(const QAction* action) {
  return WithoutMnemonic(action->text().toStdString());
}

}  // namespace

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::WriteCommand() {
  return {Caption(ts_write, PageControl1), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_WritingBasic>(host_, Handle(), SelectedPath(),
                                          p.chB_SubDir->isChecked(), GetTagVersions(),
                                          p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                                          GetTagFieldValues(), GetTagFieldMask(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::btn_GoWriteClick() {
  if (!ConfirmClearedFields()) return;
  RunJournaled(WriteCommand());
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::TrackOrderCommand() {
  return {Caption(mi_TrackFromFileOrderWriting), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_Writing_TrackFromFileOrder>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), GetTagFieldValues(),
                GetTagFieldMask(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::mi_TrackFromFileOrderWritingClick() {
  if (!ConfirmClearedFields(tfTrack)) return;
  RunJournaled(TrackOrderCommand());
}

bool Voru_ZaduzidErez::ReadTextFileForCommand(const std::string& path, std::string& text) {
  // The same reading and decoding as the command line: byte-order marks honoured, else UTF-8
  // or the tags' code page.
  std::string bytes;
  if (!ReadTitlesFile(path, TCodePage(frm_Preferences->TagCodePage()), bytes)) {
    const std::string cause = TakeFailureCause();
    if (!frm_Preferences->chB_NoWarning->isChecked()) {
      ShowError(FormatText(Translator.Translate("FileReadingError", "General",
                                                "Could not read the file %s ."),
                           {path}) +
                (cause.empty() ? "" : " (" + cause + ")"));
    }
    return false;
  }
  text.clear();
  for (const std::string& line : SplitTitleLines(bytes)) text += line + "\n";
  return true;
}

bool Voru_ZaduzidErez::AskTitlesFile(std::string& titles) {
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
    return false;
  }
  return ReadTextFileForCommand(od_TitleFromFile.selectedFiles().first().toStdString(), titles);
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::TitleFromFileCommand(const std::string& titles) {
  return {Caption(mi_TitleFromFileWriting), [this, titles] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_Writing_TitleFromFile>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), GetTagFieldValues(),
                GetTagFieldMask(), titles, p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::mi_TitleFromFileWritingClick() {
  if (!ConfirmClearedFields(tfTitle)) return;
  std::string titles;
  if (AskTitlesFile(titles)) RunJournaled(TitleFromFileCommand(titles));
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::RemoveDiakWritingCommand() {
  return {Caption(btn_RemoveDiakWritingFea), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_ReplacingCharsW>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), GetTagFieldMask(),
                DiacriticsPairs(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::btn_RemoveDiakWritingFeaClick() {
  RunJournaled(RemoveDiakWritingCommand());
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::CharacterSubstWritingCommand(
    const std::string& replaced, const std::string& with) {
  return {Caption(btn_CharacterSubstWritingFea), [this, replaced, with] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_ReplacingCharsW>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(), GetTagFieldMask(),
                replaced, with, p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::btn_CharacterSubstWritingFeaClick() {
  std::string replaced, with;
  if (SelectReplacedChars(replaced, with))
    RunJournaled(CharacterSubstWritingCommand(replaced, with));
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::TagFromFilenameCommand(
    std::function<void()> start) {
  return {Caption(btn_TagFromFileNameWritingFea), [this, start = std::move(start)] {
            runKind_ = TRunKind::Written;
            start();
          }};
}

void Voru_ZaduzidErez::btn_TagFromFileNameWritingFeaClick() {
  // The dialog starts its worker itself, in the journal of this run.
  RunJournaled(TagFromFilenameCommand([this] {
    Tfrm_TagFromFilename dialog(host_, Handle(), *frm_Preferences, SelectedPath(),
                                frm_Preferences->chB_SubDir->isChecked(), this);
    if (RunModal(dialog) != QDialog::Accepted) runKind_ = TRunKind::Changed;
  }));
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::RemoveTagCommand() {
  return {Caption(btn_RemoveTagWritingFea), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Removed;
            StartWorker<Tth_TagRemoval>(host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                                        GetTagVersions(), p.chB_Confirm->isChecked(),
                                        p.chB_NoWarning->isChecked(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::btn_RemoveTagWritingFeaClick() {
  if (!AskQuestion(Translator.Translate("GeneralQuestion", "General", "Are you sure?"))) return;
  RunJournaled(RemoveTagCommand());
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::TagSynchronizingCommand(bool from2to1) {
  return {Caption(from2to1 ? mi_2to1 : mi_1to2), [this, from2to1] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Written;
            StartWorker<Tth_TagSynchonizing>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(), GetTagVersions(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                from2to1 ? Tth_TagSynchonizing::kV2ToV1 : Tth_TagSynchonizing::kV1ToV2,
                p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::TagSynchronizingClick(bool from2to1) {
  RunJournaled(TagSynchronizingCommand(from2to1));
}

// --- Renaming tab -------------------------------------------------------------------------

void Voru_ZaduzidErez::btn_GoRenameClick() {
  if (ConfirmOverwrite()) RunJournaled(FormulaRenamingCommand(false));
}

void Voru_ZaduzidErez::mi_AllowCreatingDirectoriesInFormulaClick() {
  if (ConfirmOverwrite()) RunJournaled(FormulaRenamingCommand(true));
}

bool Voru_ZaduzidErez::ConfirmOverwrite() {
  return !chB_Overwrite->isChecked() ||
         ShowWarning(Translator.Translate("OverwriteLoosingFiles", "Renaming",
                                          "You may delete files with this option. Are you sure?"));
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::FormulaRenamingCommand(bool createDirectories) {
  const std::string what = createDirectories ? Caption(mi_AllowCreatingDirectoriesInFormula)
                                             : Caption(ts_rename, PageControl1);
  return {what, [this, createDirectories] { StartFormulaRenaming(createDirectories); }};
}

void Voru_ZaduzidErez::StartFormulaRenaming(bool createDirectories) {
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

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::RemoveDiakRenamingCommand() {
  return {Caption(btn_RemoveDiakRenamingFea), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Renamed;
            StartWorker<Tth_ReplacingCharsR>(
                host_, Handle(), SelectedPath(), DiacriticsPairs(), p.chB_SubDir->isChecked(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                chB_Overwrite->isChecked(), chB_Overwrite_SameAudioLength->isChecked(),
                chB_FolderRename->isChecked(), p.SpecialCharReplacements(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::btn_RemoveDiakRenamingFeaClick() {
  RunJournaled(RemoveDiakRenamingCommand());
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::CharacterSubstRenamingCommand(
    const std::string& replaced, const std::string& with) {
  return {Caption(btn_CharacterSubtsRenamingFea), [this, replaced, with] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Renamed;
            StartWorker<Tth_ReplacingCharsR>(
                host_, Handle(), SelectedPath(), replaced, with, p.chB_SubDir->isChecked(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                chB_Overwrite->isChecked(), chB_Overwrite_SameAudioLength->isChecked(),
                chB_FolderRename->isChecked(), p.SpecialCharReplacements(), p.TagCodePage());
          }};
}

void Voru_ZaduzidErez::CharacterSubtsRenamingClick(const std::string& replaced,
                                                   const std::string& with) {
  RunJournaled(CharacterSubstRenamingCommand(replaced, with));
}

void Voru_ZaduzidErez::mi_CharSubstSelectClick() {
  std::string replaced, with;
  if (SelectReplacedChars(replaced, with)) CharacterSubtsRenamingClick(replaced, with);
}

Voru_ZaduzidErez::TRunCommand Voru_ZaduzidErez::CapitalizeCommand() {
  return {Caption(btn_CapitalizeFirstLetterRenamingFea), [this] {
            const Tfrm_Preferences& p = *frm_Preferences;
            runKind_ = TRunKind::Renamed;
            StartWorker<Tth_CapitalizeFirstLetter>(
                host_, Handle(), SelectedPath(), p.chB_SubDir->isChecked(),
                p.chB_Confirm->isChecked(), p.chB_NoWarning->isChecked(),
                chB_FolderRename->isChecked());
          }};
}

void Voru_ZaduzidErez::btn_CapitalizeFirstLetterRenamingFeaClick() {
  RunJournaled(CapitalizeCommand());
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
