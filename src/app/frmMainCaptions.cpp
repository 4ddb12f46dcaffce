// Every caption of the main window from the language file, with the English defaults.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "app/clTrans.h"
#include "app/frmMain.h"

namespace {

QString Tr(const char* section, const char* key, const char* def) {
  return QString::fromStdString(Translator.Translate(key, section, def));
}

// The check box caption and the matching placeholder item share one text.
struct TFieldCaption {
  const char* section;
  const char* key;
  const char* def;
};

// In the order of the placeholder menu (its first 19 items).
constexpr TFieldCaption kPlaceholderCaptions[] = {
    {"General", "Artist", "Artist"},        {"General", "Album", "Album"},
    {"General", "Title", "Title"},          {"General", "Track", "Track"},
    {"General", "DiscNumber", "Disc #"},    {"General", "Year", "Year"},
    {"General", "Genre", "Genre"},          {"General", "Comment", "Comment"},
    {"General", "Composer", "Composer"},    {"General", "Copyright", "Copyright"},
    {"General", "Link", "Link"},            {"General", "Language", "Language"},
    {"General", "Encoder", "Encoder"},      {"Renaming", "BitRate", "BitRate"},
    {"Renaming", "Length", "Length"},       {"Renaming", "SampleRate", "SampleRate"},
    {"Renaming", "ChannelMode", "ChannelMode"}, {"Renaming", "Layer", "Layer"},
    {"Renaming", "OriginalName", "OriginalName"},
};

}  // namespace

void Voru_ZaduzidErez::ApplyMainWindowCaptions() {
  // The 13 tag check boxes in the placeholder menu's order, then the placeholder items.
  QCheckBox* const fieldChecks[] = {chB_Artist,   chB_Album,     chB_Title,    chB_Track,
                                    chB_DiscNumber, chB_Year,    chB_Genre,    chB_Comment,
                                    chB_Composer, chB_Copyright, chB_Link,     chB_Language,
                                    chB_Encoder};
  const QList<QAction*> items = pm_UDsRenaming->actions();
  for (int i = 0; i < static_cast<int>(std::size(kPlaceholderCaptions)); ++i) {
    const TFieldCaption& c = kPlaceholderCaptions[i];
    const QString text = Tr(c.section, c.key, c.def);
    if (i < static_cast<int>(std::size(fieldChecks))) fieldChecks[i]->setText(text);
    if (i < items.size()) items[i]->setText(text);
  }
  gb_ID3Tag->setTitle(Tr("General", "ID3Tag", "ID3 tag"));

  PageControl1->setTabText(PageControl1->indexOf(ts_write), Tr("Writing", "Tab", "Writing"));
  btn_GoWrite->setText(Tr("Writing", "StartButton", "Go !"));
  mi_TitleFromFileWriting->setText(Tr("Writing", "TitleFromFile", "title from file"));
  mi_TrackFromFileOrderWriting->setText(
      Tr("Writing", "TrackFromFileOrder", "track from file-order"));
  gb_WritingFeatures->setTitle(Tr("Writing", "FeaturesBox", "Features"));
  btn_RemoveDiakWritingFea->setText(Tr("Writing", "RemoveDiakFromTagFea", "Remove diacritics"));
  btn_TagFromFileNameWritingFea->setText(
      Tr("Writing", "TagFromFileNameFea", "Tag from filename..."));
  btn_FreeDBWritingFea->setText(Tr("Writing", "FreeDBFea", "FreeDB searching... >>"));
  mi_FreeDBLocalFile->setText(Tr("Writing", "FreeDBFea_LocalFile", "use the local FreeDB file"));
  btn_RemoveTagWritingFea->setText(Tr("Writing", "RemoveTagFea", "Remove tag"));
  btn_TagSynchronizingFea->setText(Tr("Writing", "TagSynchronizingFea", "Tag synchronizing"));
  mi_1to2->setText(Tr("Writing", "TagSynchronizingFea_1to2", "from ID3v1 to ID3v2"));
  mi_2to1->setText(Tr("Writing", "TagSynchronizingFea_2to1", "from ID3v2 to ID3v1"));
  btn_CharacterSubstWritingFea->setText(
      Tr("Writing", "CharacterSubtsFea", "Character substitution..."));

  PageControl1->setTabText(PageControl1->indexOf(ts_rename), Tr("Renaming", "Tab", "Renaming"));
  gb_FileSetup->setTitle(Tr("Renaming", "FileSetupBox", "File setup"));
  lbl_RenamingFormula->setText(Tr("Renaming", "CaptionRenamingFormula", "Renaming formula:"));
  chB_FolderRename->setText(Tr("Renaming", "FolderRename", "Rename folder"));
  chB_IgnoreBlankFields->setText(
      Tr("Renaming", "IgnoreBlankFields", "Ignore files with blank fields"));
  chB_TrimLeftPaddingZerosInTrack->setText(
      Tr("Renaming", "TrimLeftPaddingZerosInTrack", "Trim left padding zeros in Track..."));
  lbl_PaddingZerosCount4FixedLength->setText(
      Tr("Renaming", "PaddingZerosCount4FixedLength", "...and pad to fixed length of chars"));
  chB_Overwrite->setText(Tr("Renaming", "Overwrite", "Overwrite files with the same name"));
  chB_Overwrite_SameAudioLength->setText(
      Tr("Renaming", "OverwriteOnlySameAudioLength", "Only if audio length of files equals"));
  btn_GoRename->setText(Tr("Renaming", "StartButton", "Go !"));
  mi_AllowCreatingDirectoriesInFormula->setText(Tr(
      "Renaming", "AllowCreatingDirectoriesInFormula", "allow creating directories in formula"));
  gb_RenamingFeatures->setTitle(Tr("Renaming", "FeaturesBox", "Features"));
  btn_RemoveDiakRenamingFea->setText(
      Tr("Renaming", "RemoveDiakFromFileNameFea", "Remove diacritics"));
  btn_CharacterSubtsRenamingFea->setText(
      Tr("Renaming", "CharacterSubtsFea", "Character substitution..."));
  mi_SpaceToUnderlineRenamingFea->setText(
      Tr("Renaming", "CharacterSubtsFea_SpaceToUnderline", "'space' to 'underscore'"));
  mi_UnderlineToSpaceRenamingFea->setText(
      Tr("Renaming", "CharacterSubtsFea_UnderlineToSpace", "'underscore' to 'space'"));
  mi_CharSubstSelect->setText(
      Tr("Renaming", "CharacterSubtsFea_SelectChars", "user select chars..."));
  btn_CapitalizeFirstLetterRenamingFea->setText(
      Tr("Renaming", "CapitalizeFirstLetter", "Capitalize first letter of each word"));

  PageControl1->setTabText(PageControl1->indexOf(ts_special), Tr("Special", "Tab", "Special"));
  gb_SpecialFunctions->setTitle(Tr("Special", "SpecialFuncsBox", "Special functions"));
  btn_UnfilledFiles->setText(Tr("Special", "UnfilledFiles", "Unfilled files..."));
  btn_GenerateM3UPlaylist->setText(
      Tr("Special", "GenerateM3UPlaylist", "Generate M3U playlist..."));
  mi_GenerateM3U_TrackOrder->setText(
      Tr("Special", "GenerateM3UPlaylist_Track", "in track order"));
  mi_GenerateM3U_TitleOrder->setText(
      Tr("Special", "GenerateM3UPlaylist_Title", "in title order"));
  mi_GenerateM3U_AlbumTitleOrder->setText(
      Tr("Special", "GenerateM3UPlaylist_AlbumTitle", "in album and title order"));
  mi_GenerateM3U_DiscTrackOrder->setText(
      Tr("Special", "GenerateM3UPlaylist_DiscTrack", "in disc and track order"));
  mi_GenerateM3U_AlphabeticalOrder->setText(
      Tr("Special", "GenerateM3UPlaylist_Alphabetical", "in alphabetical order"));
  chB_GenerateM3UPlaylist_FullPath->setText(
      Tr("Special", "GenerateM3UPlaylist_FullPath", "with full path"));
  chB_GenerateM3UPlaylist_Simple->setText(
      Tr("Special", "GenerateM3UPlaylist_Simple", "simple M3U"));

  mnu_Tools->setTitle(Tr("Menu", "ToolsCategory", "Tools"));
  a_Preferences->setText(Tr("Menu", "Preferences", "Preferences..."));
  a_BackupSettings->setText(Tr("Menu", "BackupSettings", "Backup settings"));
  a_NewVer->setText(Tr("Menu", "NewVer", "Check for new version"));
  mnu_Help->setTitle(Tr("Menu", "HelpCategory", "Help"));
  a_Help->setText(Tr("Menu", "Help", "Help"));
  a_UserForum->setText(Tr("Menu", "UserForum", "Forum for users"));
  a_HomePage->setText(Tr("Menu", "HomePage", "Home page"));
  a_About->setText(Tr("Menu", "About", "About..."));
}
