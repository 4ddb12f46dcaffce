#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TIniFile;

// The settings of the program: one table of every key (section, type, default) and one plain
// object per group of keys, with members named after the keys and the built-in defaults.
// Windows bind these objects to their controls; workers receive values, never the store.

enum class TSettingType { Bool, Integer, String };

enum class TSettingGroup {
  Preferences,  // read by LoadPreferences, written by SavePreferences
  MainWindow,   // LoadMainWindowSettings / SaveMainWindowSettings
  TagFromFilename,
  UnfilledFiles,
  Deployment,  // Global keys set by hand for a deployment; no window writes them
};

struct TSettingKey {
  TSettingGroup group;
  std::string_view section;
  std::string_view key;
  TSettingType type;
  std::string_view def;  // the default as it would be written ("1"/"0" for bools)
};

// Every key in table order; a group's save writes its rows in this order.
std::span<const TSettingKey> SettingKeys();
// The row of (section, key), compared without letter case; nullptr when unknown.
const TSettingKey* FindSettingKey(std::string_view section, std::string_view key);

inline constexpr std::size_t kSpecialCharCount = 9;
// The replacements for \ / : * ? " < > | in file names, in this order.
using TSpecialCharReplacements = std::array<std::string, kSpecialCharCount>;

struct TPreferencesSettings {
  bool v1 = true;
  bool v2 = true;
  bool WriteConfig = true;
  bool RenameConfig = true;
  bool SubDir = false;
  bool Confirm = false;
  bool NoWarning = false;
  bool PresetLastTab = true;
  bool LastDir = false;
  bool NewVerAtStart = true;
  bool AppWindowSize = true;
  bool AppWindowPos = true;
  bool WriteFeaturesConfig = true;
  bool RenameFeaturesConfig = true;
  bool SpecialConfig = true;
  std::string Trans;  // base name of the language file
  int FreeDBServer = 0;
  // Names the client to the CD database (its local part and domain); empty: the program's own.
  std::string FreeDBEmail;
  // The undo journal keeps the newest UndoRuns runs (0: runs are not journaled) in at most
  // UndoMaxMB megabytes.
  int UndoRuns = 20;
  int UndoMaxMB = 500;
  TSpecialCharReplacements SpecialChar{"_", "_", "_", "_", "_", "_", "_", "_", "_"};

  // Bit 0 ID3v1, bit 1 ID3v2.
  std::uint8_t TagVersionSet() const {
    return static_cast<std::uint8_t>((v1 ? 1 : 0) | (v2 ? 2 : 0));
  }
};

struct TMainWindowSettings {
  std::string Path = "C:\\";
  int LastTab = 1;  // 0 Writing, 1 Renaming, 2 Special
  int AppWindowPos_Left = 0;
  int AppWindowPos_Top = 0;
  int AppWindowSize_Width = 0;
  int AppWindowSize_Height = 0;

  std::string RenamingFormula = "%Artist - (%Track) - %Title";
  bool RenameFolder = true;
  std::string FolderFormula = "%Artist - %Album (%Year)";
  bool IgnoreBlankFields = true;
  bool TrimLeftPaddingZerosInTrack = true;
  int PaddingZerosCount4FixedLength = 1;
  bool ForceOverwrite = false;
  bool ForceOverwrite_OnlySameAudioLength = true;

  bool CheckedArtist = true;
  std::string TextArtist;
  bool CheckedAlbum = true;
  std::string TextAlbum;
  bool CheckedTitle = false;
  std::string TextTitle;
  bool CheckedTrack = false;
  std::string TextTrack;
  bool CheckedYear = true;
  std::string TextYear;
  bool CheckedGenre = true;
  std::string TextGenre;
  bool CheckedComment = false;
  std::string TextComment;
  bool CheckedComposer = true;
  std::string TextComposer;
  bool CheckedCopyright = true;
  std::string TextCopyright;
  bool CheckedLink = true;
  std::string TextLink;
  bool CheckedLanguage = true;
  std::string TextLanguage;
  bool CheckedEncoder = false;
  std::string TextEncoder;
  bool CheckedDiscNumber = true;
  std::string TextDiscNumber;

  bool GenerateM3UPlaylist_FullPath = false;
  bool GenerateM3UPlaylist_Simple = false;
};

struct TTagFromFilenameSettings {
  bool ExcludeExt = true;
  bool FullPath = false;
  std::string LastUsedRE;
};

struct TUnfilledFilesSettings {
  int JoinType = 1;  // 1 AND; any other value OR (written as 2)
  bool Tag1 = true;
  bool Artist1 = false;
  bool Album1 = false;
  bool Title1 = false;
  bool Track1 = false;
  bool Year1 = false;
  bool Genre1 = false;
  bool Comment1 = false;
  bool Tag2 = true;
  bool Artist2 = false;
  bool Album2 = false;
  bool Title2 = false;
  bool Track2 = false;
  bool Year2 = false;
  bool Genre2 = false;
  bool Comment2 = false;
  bool Composer2 = false;
  bool Copyright2 = false;
  bool Link2 = false;
  bool Language2 = false;
  bool Encoder2 = false;
  bool DiscNumber2 = false;
};

// Global keys of a deployment: edited in the file, read at start. Empty host / URL: the
// built-in default of the client that uses it.
struct TDeploymentSettings {
  std::string TagCodePage = "ISO-8859-1";
  std::string FreeDBServerHost;
  std::string VersionCheckURL;
};

// Load: every key of the group from the file (missing or malformed values give the
// defaults), then a flush. Save: every key of the group in table order, then a flush; the
// flush also runs when a write fails, and the failure ("Unable to write to %s") propagates.
void LoadPreferences(TIniFile& ini, TPreferencesSettings& s);
void SavePreferences(TIniFile& ini, const TPreferencesSettings& s);
void LoadMainWindowSettings(TIniFile& ini, TMainWindowSettings& s);
// Path, LastTab, the position and size, then the Renaming, Writing and Special rows.
void SaveMainWindowSettings(TIniFile& ini, const TMainWindowSettings& s);
void LoadTagFromFilenameSettings(TIniFile& ini, TTagFromFilenameSettings& s);
void SaveTagFromFilenameSettings(TIniFile& ini, const TTagFromFilenameSettings& s);
void LoadUnfilledFilesSettings(TIniFile& ini, TUnfilledFilesSettings& s);
void SaveUnfilledFilesSettings(TIniFile& ini, const TUnfilledFilesSettings& s);
void LoadDeploymentSettings(TIniFile& ini, TDeploymentSettings& s);
// Global/Path with its default.
std::string ReadLastPath(TIniFile& ini);

// $XDG_CONFIG_HOME, else ~/.config.
std::string GetSettingsBaseFolder();
// <base>/Roriroz
std::string GetSettingsFolder();
// <base>/Roriroz/roriroz.ini
std::string GetSettingsFileName();
// Creates the settings folder (and a missing base folder); false when that fails.
bool EnsureSettingsFolder();
// Copies the settings file to `target`, replacing a file there. The copy is written beside
// the target and renamed over it, so a failed copy leaves an older backup intact. The
// caller saves all settings first.
bool BackupSettingsFile(const std::string& settingsFile, const std::string& target);
