// Every caption of the main window from the language file, with the English defaults.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmQtTranslations.h"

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
    {"General", "Artist", "Artist"},
    {"General", "Album", "Album"},
    {"General", "Title", "Title"},
    {"General", "Track", "Track"},
    {"General", "DiscNumber", "Disc #"},
    {"General", "Year", "Year"},
    {"General", "Genre", "Genre"},
    {"General", "Comment", "Comment"},
    {"General", "Composer", "Composer"},
    {"General", "Copyright", "Copyright"},
    {"General", "Link", "Link"},
    {"General", "Language", "Language"},
    {"General", "Encoder", "Encoder"},
    {"Renaming", "BitRate", "BitRate"},
    {"Renaming", "Length", "Length"},
    {"Renaming", "SampleRate", "SampleRate"},
    {"Renaming", "ChannelMode", "ChannelMode"},
    {"Renaming", "Layer", "Layer"},
    {"Renaming", "OriginalName", "OriginalName"},
};

struct TCaption {
  QObject* target;
  const char* section;
  const char* key;
  const char* def;
};

}  // namespace

// Puts `text` where the target shows its caption: a tab page's tab, a group box's or a
// menu's title, or the text of a button, label or command.
void Voru_ZaduzidErez::SetCaption(QObject* target, const QString& text) {
  if (auto* page = qobject_cast<QWidget*>(target); page && PageControl1->indexOf(page) >= 0) {
    PageControl1->setTabText(PageControl1->indexOf(page), text);
  } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
    group->setTitle(text);
  } else if (auto* menu = qobject_cast<QMenu*>(target)) {
    menu->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(target)) {
    label->setText(text);
  } else if (auto* action = qobject_cast<QAction*>(target)) {
    action->setText(text);
  }
}

void Voru_ZaduzidErez::ApplyMainWindowCaptions() {
  // Qt's own dialogs switch language with the program.
  LoadQtTranslations(Translator.LanguageFileName());
  // The 13 tag check boxes in the placeholder menu's order; each shares its item's text.
  QCheckBox* const fieldChecks[] = {
      chB_Artist,  chB_Album,    chB_Title,     chB_Track, chB_DiscNumber, chB_Year,   chB_Genre,
      chB_Comment, chB_Composer, chB_Copyright, chB_Link,  chB_Language,   chB_Encoder};
  const QList<QAction*> items = pm_UDsRenaming->actions();
  for (int i = 0; i < static_cast<int>(std::size(kPlaceholderCaptions)); ++i) {
    const TFieldCaption& c = kPlaceholderCaptions[i];
    const QString text = Tr(c.section, c.key, c.def);
    if (i < static_cast<int>(std::size(fieldChecks))) fieldChecks[i]->setText(text);
    if (i < items.size()) items[i]->setText(text);
  }
  const TCaption captions[] = {
      {gb_ID3Tag, "General", "ID3Tag", "ID3 tag"},
      {ts_write, "Writing", "Tab", "Writing"},
      {btn_GoWrite, "Writing", "StartButton", "Go !"},
      {mi_TitleFromFileWriting, "Writing", "TitleFromFile", "title from file"},
      {mi_TrackFromFileOrderWriting, "Writing", "TrackFromFileOrder", "track from file-order"},
      {gb_WritingFeatures, "Writing", "FeaturesBox", "Features"},
      {btn_RemoveDiakWritingFea, "Writing", "RemoveDiakFromTagFea", "Remove diacritics"},
      {btn_TagFromFileNameWritingFea, "Writing", "TagFromFileNameFea", "Tag from filename..."},
      {btn_FreeDBWritingFea, "Writing", "FreeDBFea", "FreeDB searching... >>"},
      {mi_FreeDBLocalFile, "Writing", "FreeDBFea_LocalFile", "use the local FreeDB file"},
      {btn_RemoveTagWritingFea, "Writing", "RemoveTagFea", "Remove tag"},
      {btn_TagSynchronizingFea, "Writing", "TagSynchronizingFea", "Tag synchronizing"},
      {mi_1to2, "Writing", "TagSynchronizingFea_1to2", "from ID3v1 to ID3v2"},
      {mi_2to1, "Writing", "TagSynchronizingFea_2to1", "from ID3v2 to ID3v1"},
      {btn_CharacterSubstWritingFea, "Writing", "CharacterSubtsFea", "Character substitution..."},
      {ts_rename, "Renaming", "Tab", "Renaming"},
      {gb_FileSetup, "Renaming", "FileSetupBox", "File setup"},
      {lbl_RenamingFormula, "Renaming", "CaptionRenamingFormula", "Renaming formula:"},
      {chB_FolderRename, "Renaming", "FolderRename", "Rename folder"},
      {chB_IgnoreBlankFields, "Renaming", "IgnoreBlankFields", "Ignore files with blank fields"},
      {chB_TrimLeftPaddingZerosInTrack, "Renaming", "TrimLeftPaddingZerosInTrack",
       "Trim left padding zeros in Track..."},
      {lbl_PaddingZerosCount4FixedLength, "Renaming", "PaddingZerosCount4FixedLength",
       "...and pad to fixed length of chars"},
      {chB_Overwrite, "Renaming", "Overwrite", "Overwrite files with the same name"},
      {chB_Overwrite_SameAudioLength, "Renaming", "OverwriteOnlySameAudioLength",
       "Only if audio length of files equals"},
      {btn_GoRename, "Renaming", "StartButton", "Go !"},
      {mi_AllowCreatingDirectoriesInFormula, "Renaming", "AllowCreatingDirectoriesInFormula",
       "allow creating directories in formula"},
      {gb_RenamingFeatures, "Renaming", "FeaturesBox", "Features"},
      {btn_RemoveDiakRenamingFea, "Renaming", "RemoveDiakFromFileNameFea", "Remove diacritics"},
      {btn_CharacterSubtsRenamingFea, "Renaming", "CharacterSubtsFea", "Character substitution..."},
      {mi_SpaceToUnderlineRenamingFea, "Renaming", "CharacterSubtsFea_SpaceToUnderline",
       "'space' to 'underscore'"},
      {mi_UnderlineToSpaceRenamingFea, "Renaming", "CharacterSubtsFea_UnderlineToSpace",
       "'underscore' to 'space'"},
      {mi_CharSubstSelect, "Renaming", "CharacterSubtsFea_SelectChars", "user select chars..."},
      {btn_CapitalizeFirstLetterRenamingFea, "Renaming", "CapitalizeFirstLetter",
       "Capitalize first letter of each word"},
      {ts_special, "Special", "Tab", "Special"},
      {gb_SpecialFunctions, "Special", "SpecialFuncsBox", "Special functions"},
      {btn_UnfilledFiles, "Special", "UnfilledFiles", "Unfilled files..."},
      {btn_GenerateM3UPlaylist, "Special", "GenerateM3UPlaylist", "Generate M3U playlist..."},
      {mi_GenerateM3U_TrackOrder, "Special", "GenerateM3UPlaylist_Track", "in track order"},
      {mi_GenerateM3U_TitleOrder, "Special", "GenerateM3UPlaylist_Title", "in title order"},
      {mi_GenerateM3U_AlbumTitleOrder, "Special", "GenerateM3UPlaylist_AlbumTitle",
       "in album and title order"},
      {mi_GenerateM3U_DiscTrackOrder, "Special", "GenerateM3UPlaylist_DiscTrack",
       "in disc and track order"},
      {mi_GenerateM3U_AlphabeticalOrder, "Special", "GenerateM3UPlaylist_Alphabetical",
       "in alphabetical order"},
      {chB_GenerateM3UPlaylist_FullPath, "Special", "GenerateM3UPlaylist_FullPath",
       "with full path"},
      {chB_GenerateM3UPlaylist_Simple, "Special", "GenerateM3UPlaylist_Simple", "simple M3U"},
      {mnu_Tools, "Menu", "ToolsCategory", "&Tools"},
      {a_Preferences, "Menu", "Preferences", "&Preferences..."},
      {a_BackupSettings, "Menu", "BackupSettings", "&Backup settings"},
      {a_UndoLastRun, "Menu", "UndoLastRun", "&Undo last run"},
      {a_NewVer, "Menu", "NewVer", "Check for &new version"},
      {mnu_Help, "Menu", "HelpCategory", "&Help"},
      {a_Help, "Menu", "Help", "&Help"},
      {a_UserForum, "Menu", "UserForum", "&Forum for users"},
      {a_HomePage, "Menu", "HomePage", "Home &page"},
      {a_About, "Menu", "About", "&About..."},
  };
  // The menu captions carry their own mnemonics ("&Tools"), translated ones too.
  for (const TCaption& c : captions) SetCaption(c.target, Tr(c.section, c.key, c.def));
  ApplyPreviewCaptions();
}
