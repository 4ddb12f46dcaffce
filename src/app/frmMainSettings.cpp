// The main-window settings group: stored values go into the controls at start, each row group
// only under its Behavior box of the preferences; at exit every value is written.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <array>

#include "app/clIniFile.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"

namespace {

using S = TMainWindowSettings;

struct TWritingKeys {
  bool S::*checked;
  std::string S::*text;
};

// In the order of TagFieldValues, so entry i belongs to field i.
constexpr std::array<TWritingKeys, kTagFieldCount> kWritingKeys{{
    {&S::CheckedArtist, &S::TextArtist},
    {&S::CheckedAlbum, &S::TextAlbum},
    {&S::CheckedTitle, &S::TextTitle},
    {&S::CheckedTrack, &S::TextTrack},
    {&S::CheckedYear, &S::TextYear},
    {&S::CheckedGenre, &S::TextGenre},
    {&S::CheckedComment, &S::TextComment},
    {&S::CheckedComposer, &S::TextComposer},
    {&S::CheckedCopyright, &S::TextCopyright},
    {&S::CheckedLink, &S::TextLink},
    {&S::CheckedLanguage, &S::TextLanguage},
    {&S::CheckedEncoder, &S::TextEncoder},
    {&S::CheckedDiscNumber, &S::TextDiscNumber},
}};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void Voru_ZaduzidErez::LoadMainWindowSettings() {
  TMainWindowSettings s;
  ::LoadMainWindowSettings(frm_Preferences->IniFile(), s);
  const Tfrm_Preferences& p = *frm_Preferences;
  // The size limits of the window apply to the stored size (a first start stores 0 x 0).
  if (p.chB_SaveAppWindowSize->isChecked()) resize(s.AppWindowSize_Width, s.AppWindowSize_Height);
  // 0, 0 is also what a first start stores; the desktop places the window then.
  const bool storedPosition = s.AppWindowPos_Left != 0 || s.AppWindowPos_Top != 0;
  if (p.chB_SaveAppWindowPos->isChecked() && storedPosition) {
    move(s.AppWindowPos_Left, s.AppWindowPos_Top);
  }
  int tab = p.chB_LastTab->isChecked() ? s.LastTab : 1;
  if (tab < 0 || tab >= PageControl1->count()) tab = 1;
  PageControl1->setCurrentIndex(tab);
  if (p.chB_RenameConfig->isChecked()) ApplyRenamingSettings(s);
  if (p.chB_WriteConfig->isChecked()) ApplyWritingSettings(s);
  if (p.chB_SpecialConfig->isChecked()) ApplySpecialSettings(s);
}

void Voru_ZaduzidErez::ApplyRenamingSettings(const TMainWindowSettings& s) {
  ed_RenamingFormula->setEditText(Q(s.RenamingFormula));
  chB_FolderRename->setChecked(s.RenameFolder);
  ed_FolderFormula->setEditText(Q(s.FolderFormula));
  chB_IgnoreBlankFields->setChecked(s.IgnoreBlankFields);
  chB_TrimLeftPaddingZerosInTrack->setChecked(s.TrimLeftPaddingZerosInTrack);
  ud_PaddingZerosCount4FixedLength->SetPosition(s.PaddingZerosCount4FixedLength);
  chB_Overwrite->setChecked(s.ForceOverwrite);
  chB_Overwrite_SameAudioLength->setChecked(s.ForceOverwrite_OnlySameAudioLength);
}

void Voru_ZaduzidErez::ApplyWritingSettings(const TMainWindowSettings& s) {
  for (const TTagRow& row : TagRows()) {
    const TWritingKeys& keys = kWritingKeys[static_cast<std::size_t>(row.field)];
    row.check->setChecked(s.*keys.checked);
    row.edit->setText(Q(s.*keys.text));
  }
}

void Voru_ZaduzidErez::ApplySpecialSettings(const TMainWindowSettings& s) {
  chB_GenerateM3UPlaylist_FullPath->setChecked(s.GenerateM3UPlaylist_FullPath);
  chB_GenerateM3UPlaylist_Simple->setChecked(s.GenerateM3UPlaylist_Simple);
}

TMainWindowSettings Voru_ZaduzidErez::ReadControls() const {
  TMainWindowSettings s;
  s.Path = SelectedPath();
  s.LastTab = PageControl1->currentIndex();
  s.AppWindowPos_Left = x();
  s.AppWindowPos_Top = y();
  s.AppWindowSize_Width = width();
  s.AppWindowSize_Height = height();
  s.RenamingFormula = ed_RenamingFormula->currentText().toStdString();
  s.RenameFolder = chB_FolderRename->isChecked();
  s.FolderFormula = ed_FolderFormula->currentText().toStdString();
  s.IgnoreBlankFields = chB_IgnoreBlankFields->isChecked();
  s.TrimLeftPaddingZerosInTrack = chB_TrimLeftPaddingZerosInTrack->isChecked();
  s.PaddingZerosCount4FixedLength = ud_PaddingZerosCount4FixedLength->Position();
  s.ForceOverwrite = chB_Overwrite->isChecked();
  s.ForceOverwrite_OnlySameAudioLength = chB_Overwrite_SameAudioLength->isChecked();
  for (const TTagRow& row : TagRows()) {
    const TWritingKeys& keys = kWritingKeys[static_cast<std::size_t>(row.field)];
    s.*keys.checked = row.check->isChecked();
    s.*keys.text = row.edit->text().toStdString();
  }
  s.GenerateM3UPlaylist_FullPath = chB_GenerateM3UPlaylist_FullPath->isChecked();
  s.GenerateM3UPlaylist_Simple = chB_GenerateM3UPlaylist_Simple->isChecked();
  return s;
}

void Voru_ZaduzidErez::SaveMainWindowSettings() {
  ::SaveMainWindowSettings(frm_Preferences->IniFile(), ReadControls());
}

void Voru_ZaduzidErez::SaveAllSettings() {
  frm_Preferences->SavePreferences();
  SaveMainWindowSettings();
}
