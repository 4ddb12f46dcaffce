#include "app/clSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "app/clIniFile.h"
#include "core/FileUtils.h"
#include "core/functions.h"

namespace {

// Every key of the program. A group's members are bound to its rows by key name below.
constexpr TSettingKey kSettingKeys[] = {
    {TSettingGroup::Preferences, "Global", "v1", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "v2", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "WriteConfig", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "RenameConfig", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "SubDir", TSettingType::Bool, "0"},
    {TSettingGroup::Preferences, "Global", "Confirm", TSettingType::Bool, "0"},
    {TSettingGroup::Preferences, "Global", "NoWarning", TSettingType::Bool, "0"},
    {TSettingGroup::Preferences, "Global", "PresetLastTab", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "LastDir", TSettingType::Bool, "0"},
    {TSettingGroup::Preferences, "Global", "NewVerAtStart", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "AppWindowSize", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "AppWindowPos", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "WriteFeaturesConfig", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "RenameFeaturesConfig", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "SpecialConfig", TSettingType::Bool, "1"},
    {TSettingGroup::Preferences, "Global", "Trans", TSettingType::String, ""},
    {TSettingGroup::Preferences, "Global", "FreeDBServer", TSettingType::Integer, "0"},
    {TSettingGroup::Preferences, "Global", "FreeDBEmail", TSettingType::String, ""},
    {TSettingGroup::Preferences, "Global", "UndoRuns", TSettingType::Integer, "20"},
    {TSettingGroup::Preferences, "Global", "UndoMaxMB", TSettingType::Integer, "500"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar1", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar2", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar3", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar4", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar5", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar6", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar7", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar8", TSettingType::String, "_"},
    {TSettingGroup::Preferences, "PrefRenaming", "SpecialChar9", TSettingType::String, "_"},
    {TSettingGroup::MainWindow, "Global", "Path", TSettingType::String, "C:\\"},
    {TSettingGroup::MainWindow, "Global", "LastTab", TSettingType::Integer, "1"},
    {TSettingGroup::MainWindow, "Global", "AppWindowPos_Left", TSettingType::Integer, "0"},
    {TSettingGroup::MainWindow, "Global", "AppWindowPos_Top", TSettingType::Integer, "0"},
    {TSettingGroup::MainWindow, "Global", "AppWindowSize_Width", TSettingType::Integer, "0"},
    {TSettingGroup::MainWindow, "Global", "AppWindowSize_Height", TSettingType::Integer, "0"},
    {TSettingGroup::MainWindow, "Renaming", "RenamingFormula", TSettingType::String,
     "%Artist - (%Track) - %Title"},
    {TSettingGroup::MainWindow, "Renaming", "RenameFolder", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Renaming", "FolderFormula", TSettingType::String,
     "%Artist - %Album (%Year)"},
    {TSettingGroup::MainWindow, "Renaming", "IgnoreBlankFields", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Renaming", "TrimLeftPaddingZerosInTrack", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Renaming", "PaddingZerosCount4FixedLength", TSettingType::Integer,
     "1"},
    {TSettingGroup::MainWindow, "Renaming", "ForceOverwrite", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Renaming", "ForceOverwrite_OnlySameAudioLength",
     TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "CheckedArtist", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextArtist", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedAlbum", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextAlbum", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedTitle", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Writing", "TextTitle", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedTrack", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Writing", "TextTrack", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedYear", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextYear", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedGenre", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextGenre", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedComment", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Writing", "TextComment", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedComposer", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextComposer", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedCopyright", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextCopyright", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedLink", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextLink", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedLanguage", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextLanguage", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedEncoder", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Writing", "TextEncoder", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Writing", "CheckedDiscNumber", TSettingType::Bool, "1"},
    {TSettingGroup::MainWindow, "Writing", "TextDiscNumber", TSettingType::String, ""},
    {TSettingGroup::MainWindow, "Special", "GenerateM3UPlaylist_FullPath", TSettingType::Bool, "0"},
    {TSettingGroup::MainWindow, "Special", "GenerateM3UPlaylist_Simple", TSettingType::Bool, "0"},
    {TSettingGroup::TagFromFilename, "TagFromFilename", "ExcludeExt", TSettingType::Bool, "1"},
    {TSettingGroup::TagFromFilename, "TagFromFilename", "FullPath", TSettingType::Bool, "0"},
    {TSettingGroup::TagFromFilename, "TagFromFilename", "LastUsedRE", TSettingType::String, ""},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "JoinType", TSettingType::Integer, "1"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Tag1", TSettingType::Bool, "1"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Artist1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Album1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Title1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Track1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Year1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Genre1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Comment1", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Tag2", TSettingType::Bool, "1"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Artist2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Album2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Title2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Track2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Year2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Genre2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Comment2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Composer2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Copyright2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Link2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Language2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "Encoder2", TSettingType::Bool, "0"},
    {TSettingGroup::UnfilledFiles, "UnfilledFiles", "DiscNumber2", TSettingType::Bool, "0"},
    {TSettingGroup::Deployment, "Global", "TagCodePage", TSettingType::String, "ISO-8859-1"},
    {TSettingGroup::Deployment, "Global", "FreeDBServerHost", TSettingType::String, ""},
    {TSettingGroup::Deployment, "Global", "VersionCheckURL", TSettingType::String, ""},
};

using TMember = std::variant<bool*, int*, std::string*>;
using TBindings = std::vector<std::pair<std::string_view, TMember>>;

template <class S>
TBindings Bind(S& s, void (*fields)(S&, TBindings&)) {
  TBindings b;
  fields(s, b);
  return b;
}

struct TAdd {
  TBindings& b;
  void operator()(std::string_view key, bool& m) const { b.emplace_back(key, &m); }
  void operator()(std::string_view key, int& m) const { b.emplace_back(key, &m); }
  void operator()(std::string_view key, std::string& m) const { b.emplace_back(key, &m); }
};

void PreferencesFields(TPreferencesSettings& s, TBindings& b) {
  TAdd f{b};
  f("v1", s.v1);
  f("v2", s.v2);
  f("WriteConfig", s.WriteConfig);
  f("RenameConfig", s.RenameConfig);
  f("SubDir", s.SubDir);
  f("Confirm", s.Confirm);
  f("NoWarning", s.NoWarning);
  f("PresetLastTab", s.PresetLastTab);
  f("LastDir", s.LastDir);
  f("NewVerAtStart", s.NewVerAtStart);
  f("AppWindowSize", s.AppWindowSize);
  f("AppWindowPos", s.AppWindowPos);
  f("WriteFeaturesConfig", s.WriteFeaturesConfig);
  f("RenameFeaturesConfig", s.RenameFeaturesConfig);
  f("SpecialConfig", s.SpecialConfig);
  f("Trans", s.Trans);
  f("FreeDBServer", s.FreeDBServer);
  f("FreeDBEmail", s.FreeDBEmail);
  f("UndoRuns", s.UndoRuns);
  f("UndoMaxMB", s.UndoMaxMB);
  f("SpecialChar1", s.SpecialChar[0]);
  f("SpecialChar2", s.SpecialChar[1]);
  f("SpecialChar3", s.SpecialChar[2]);
  f("SpecialChar4", s.SpecialChar[3]);
  f("SpecialChar5", s.SpecialChar[4]);
  f("SpecialChar6", s.SpecialChar[5]);
  f("SpecialChar7", s.SpecialChar[6]);
  f("SpecialChar8", s.SpecialChar[7]);
  f("SpecialChar9", s.SpecialChar[8]);
}

void MainWindowFields(TMainWindowSettings& s, TBindings& b) {
  TAdd f{b};
  f("Path", s.Path);
  f("LastTab", s.LastTab);
  f("AppWindowPos_Left", s.AppWindowPos_Left);
  f("AppWindowPos_Top", s.AppWindowPos_Top);
  f("AppWindowSize_Width", s.AppWindowSize_Width);
  f("AppWindowSize_Height", s.AppWindowSize_Height);
  f("RenamingFormula", s.RenamingFormula);
  f("RenameFolder", s.RenameFolder);
  f("FolderFormula", s.FolderFormula);
  f("IgnoreBlankFields", s.IgnoreBlankFields);
  f("TrimLeftPaddingZerosInTrack", s.TrimLeftPaddingZerosInTrack);
  f("PaddingZerosCount4FixedLength", s.PaddingZerosCount4FixedLength);
  f("ForceOverwrite", s.ForceOverwrite);
  f("ForceOverwrite_OnlySameAudioLength", s.ForceOverwrite_OnlySameAudioLength);
  f("CheckedArtist", s.CheckedArtist);
  f("TextArtist", s.TextArtist);
  f("CheckedAlbum", s.CheckedAlbum);
  f("TextAlbum", s.TextAlbum);
  f("CheckedTitle", s.CheckedTitle);
  f("TextTitle", s.TextTitle);
  f("CheckedTrack", s.CheckedTrack);
  f("TextTrack", s.TextTrack);
  f("CheckedYear", s.CheckedYear);
  f("TextYear", s.TextYear);
  f("CheckedGenre", s.CheckedGenre);
  f("TextGenre", s.TextGenre);
  f("CheckedComment", s.CheckedComment);
  f("TextComment", s.TextComment);
  f("CheckedComposer", s.CheckedComposer);
  f("TextComposer", s.TextComposer);
  f("CheckedCopyright", s.CheckedCopyright);
  f("TextCopyright", s.TextCopyright);
  f("CheckedLink", s.CheckedLink);
  f("TextLink", s.TextLink);
  f("CheckedLanguage", s.CheckedLanguage);
  f("TextLanguage", s.TextLanguage);
  f("CheckedEncoder", s.CheckedEncoder);
  f("TextEncoder", s.TextEncoder);
  f("CheckedDiscNumber", s.CheckedDiscNumber);
  f("TextDiscNumber", s.TextDiscNumber);
  f("GenerateM3UPlaylist_FullPath", s.GenerateM3UPlaylist_FullPath);
  f("GenerateM3UPlaylist_Simple", s.GenerateM3UPlaylist_Simple);
}

void TagFromFilenameFields(TTagFromFilenameSettings& s, TBindings& b) {
  TAdd f{b};
  f("ExcludeExt", s.ExcludeExt);
  f("FullPath", s.FullPath);
  f("LastUsedRE", s.LastUsedRE);
}

void UnfilledFilesFields(TUnfilledFilesSettings& s, TBindings& b) {
  TAdd f{b};
  f("JoinType", s.JoinType);
  f("Tag1", s.Tag1);
  f("Artist1", s.Artist1);
  f("Album1", s.Album1);
  f("Title1", s.Title1);
  f("Track1", s.Track1);
  f("Year1", s.Year1);
  f("Genre1", s.Genre1);
  f("Comment1", s.Comment1);
  f("Tag2", s.Tag2);
  f("Artist2", s.Artist2);
  f("Album2", s.Album2);
  f("Title2", s.Title2);
  f("Track2", s.Track2);
  f("Year2", s.Year2);
  f("Genre2", s.Genre2);
  f("Comment2", s.Comment2);
  f("Composer2", s.Composer2);
  f("Copyright2", s.Copyright2);
  f("Link2", s.Link2);
  f("Language2", s.Language2);
  f("Encoder2", s.Encoder2);
  f("DiscNumber2", s.DiscNumber2);
}

void DeploymentFields(TDeploymentSettings& s, TBindings& b) {
  TAdd f{b};
  f("TagCodePage", s.TagCodePage);
  f("FreeDBServerHost", s.FreeDBServerHost);
  f("VersionCheckURL", s.VersionCheckURL);
}

TMember MemberOf(const TBindings& b, const TSettingKey& row) {
  for (const auto& [key, member] : b)
    if (key == row.key) return member;
  throw std::logic_error("setting without a member: " + std::string(row.key));
}

void ReadRow(const TIniFile& ini, const TSettingKey& row, TMember member) {
  if (auto* p = std::get_if<bool*>(&member)) {
    **p = ini.ReadBool(row.section, row.key, row.def == "1");
  } else if (auto* p = std::get_if<int*>(&member)) {
    **p = ini.ReadInteger(row.section, row.key, std::stoi(std::string(row.def)));
  } else {
    *std::get<std::string*>(member) = ini.ReadString(row.section, row.key, row.def);
  }
}

void WriteRow(TIniFile& ini, const TSettingKey& row, TMember member) {
  if (auto* p = std::get_if<bool*>(&member))
    ini.WriteBool(row.section, row.key, **p);
  else if (auto* p = std::get_if<int*>(&member))
    ini.WriteInteger(row.section, row.key, **p);
  else
    ini.WriteString(row.section, row.key, *std::get<std::string*>(member));
}

// Reads the rows of `group` into the bound members, then flushes.
void LoadGroup(TIniFile& ini, TSettingGroup group, const TBindings& b) {
  for (const auto& row : kSettingKeys)
    if (row.group == group) ReadRow(ini, row, MemberOf(b, row));
  ini.UpdateFile();
}

// Writes the rows of `group` in table order, then flushes; the flush runs for what was
// written also when a write fails.
void SaveGroup(TIniFile& ini, TSettingGroup group, const TBindings& b) {
  try {
    for (const auto& row : kSettingKeys)
      if (row.group == group) WriteRow(ini, row, MemberOf(b, row));
  } catch (...) {
    try {
      ini.UpdateFile();
    } catch (...) {
    }
    throw;
  }
  ini.UpdateFile();
}

}  // namespace

std::span<const TSettingKey> SettingKeys() {
  return kSettingKeys;
}

const TSettingKey* FindSettingKey(std::string_view section, std::string_view key) {
  for (const auto& row : kSettingKeys)
    if (EqualNoCase(row.section, section) && EqualNoCase(row.key, key)) return &row;
  return nullptr;
}

void LoadPreferences(TIniFile& ini, TPreferencesSettings& s) {
  LoadGroup(ini, TSettingGroup::Preferences, Bind(s, PreferencesFields));
}

void SavePreferences(TIniFile& ini, const TPreferencesSettings& s) {
  TPreferencesSettings copy = s;
  SaveGroup(ini, TSettingGroup::Preferences, Bind(copy, PreferencesFields));
}

void LoadMainWindowSettings(TIniFile& ini, TMainWindowSettings& s) {
  LoadGroup(ini, TSettingGroup::MainWindow, Bind(s, MainWindowFields));
}

void SaveMainWindowSettings(TIniFile& ini, const TMainWindowSettings& s) {
  TMainWindowSettings copy = s;
  SaveGroup(ini, TSettingGroup::MainWindow, Bind(copy, MainWindowFields));
}

void LoadTagFromFilenameSettings(TIniFile& ini, TTagFromFilenameSettings& s) {
  LoadGroup(ini, TSettingGroup::TagFromFilename, Bind(s, TagFromFilenameFields));
}

void SaveTagFromFilenameSettings(TIniFile& ini, const TTagFromFilenameSettings& s) {
  TTagFromFilenameSettings copy = s;
  SaveGroup(ini, TSettingGroup::TagFromFilename, Bind(copy, TagFromFilenameFields));
}

void LoadUnfilledFilesSettings(TIniFile& ini, TUnfilledFilesSettings& s) {
  LoadGroup(ini, TSettingGroup::UnfilledFiles, Bind(s, UnfilledFilesFields));
}

void SaveUnfilledFilesSettings(TIniFile& ini, const TUnfilledFilesSettings& s) {
  TUnfilledFilesSettings copy = s;
  // Two radio buttons hold the join: AND is written as 1, OR (any other value read) as 2.
  copy.JoinType = copy.JoinType == 1 ? 1 : 2;
  SaveGroup(ini, TSettingGroup::UnfilledFiles, Bind(copy, UnfilledFilesFields));
}

void LoadDeploymentSettings(TIniFile& ini, TDeploymentSettings& s) {
  LoadGroup(ini, TSettingGroup::Deployment, Bind(s, DeploymentFields));
}

std::string ReadLastPath(TIniFile& ini) {
  const TSettingKey* row = FindSettingKey("Global", "Path");
  std::string path = ini.ReadString(row->section, row->key, row->def);
  ini.UpdateFile();
  return path;
}

namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

}  // namespace

std::string GetSettingsBaseFolder() {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home = HomeFolder();
  if (!home.empty()) return home + "/.config";
  // No home at all: the parent of the program folder, as a last resort.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().parent_path().string();
}

std::string GetSettingsFolder() {
  return GetSettingsBaseFolder() + "/Roriroz";
}

std::string GetSettingsFileName() {
  return GetSettingsFolder() + "/roriroz.ini";
}

bool EnsureSettingsFolder() {
  std::error_code ec;
  std::filesystem::create_directories(GetSettingsFolder(), ec);
  return std::filesystem::is_directory(GetSettingsFolder(), ec);
}

bool BackupSettingsFile(const std::string& settingsFile, const std::string& target) {
  std::ifstream in(settingsFile, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  return WriteFileReplacing(target, buffer.str());
}
