// The Special tab's commands: the playlist in one of five orders, and the unfilled-files
// finder.
#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <utility>

#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmProcessing.h"
#include "tools/frmUnfilledFiles.h"
#include "tools/thGeneratePlaylist.h"

void Voru_ZaduzidErez::ConnectSpecialCommands() {
  const std::pair<QAction*, PlaylistOrder> entries[] = {
      {mi_GenerateM3U_TrackOrder, PlaylistOrder::TrackOrder},
      {mi_GenerateM3U_TitleOrder, PlaylistOrder::TitleOrder},
      {mi_GenerateM3U_AlbumTitleOrder, PlaylistOrder::AlbumTitleOrder},
      {mi_GenerateM3U_DiscTrackOrder, PlaylistOrder::DiscTrackOrder},
      {mi_GenerateM3U_AlphabeticalOrder, PlaylistOrder::AlphabeticalOrder},
  };
  for (const auto& [action, order] : entries)
    connect(action, &QAction::triggered, this, [this, order] { GeneratePlaylistClick(order); });
  connect(btn_UnfilledFiles, &QPushButton::clicked, this, [this] { btn_UnfilledFilesClick(); });
}

void Voru_ZaduzidErez::GeneratePlaylistClick(PlaylistOrder order) {
  QFileDialog sd_GeneratePlaylist(this);
  sd_GeneratePlaylist.setObjectName(QStringLiteral("sd_GeneratePlaylist"));
  sd_GeneratePlaylist.setAcceptMode(QFileDialog::AcceptSave);
  sd_GeneratePlaylist.setFileMode(QFileDialog::AnyFile);
  sd_GeneratePlaylist.setDefaultSuffix(QStringLiteral("m3u"));
  sd_GeneratePlaylist.setNameFilters(
      {QStringLiteral("M3U playlists (*.m3u)"), QStringLiteral("All files (*)")});
  // Writing over an old playlist is what the command is for.
  sd_GeneratePlaylist.setOption(QFileDialog::DontConfirmOverwrite);
  sd_GeneratePlaylist.setDirectory(QString::fromStdString(SelectedPath()));
  if (RunModal(sd_GeneratePlaylist) != QDialog::Accepted ||
      sd_GeneratePlaylist.selectedFiles().isEmpty()) {
    return;
  }
  const std::string playlist = sd_GeneratePlaylist.selectedFiles().first().toStdString();
  const Tfrm_Preferences& p = *frm_Preferences;
  StartWorker<Tth_GeneratePlaylist>(
      host_, Handle(), playlist, SelectedPath(), GetTagVersions(), order,
      !chB_GenerateM3UPlaylist_Simple->isChecked(), chB_GenerateM3UPlaylist_FullPath->isChecked(),
      p.chB_SubDir->isChecked(), p.chB_NoWarning->isChecked(), p.TagCodePage());
}

void Voru_ZaduzidErez::btn_UnfilledFilesClick() {
  const Tfrm_Preferences& p = *frm_Preferences;
  Tfrm_UnfilledFiles frm_UnfilledFiles(host_, *frm_Preferences, SelectedPath(),
                                       p.chB_SubDir->isChecked(), p.chB_NoWarning->isChecked(),
                                       this);
  RunModal(frm_UnfilledFiles);
}
