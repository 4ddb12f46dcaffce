#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "support/Fixture.h"

namespace fs = std::filesystem;
using fixture::ReadText;
using fixture::TempDir;

namespace {

// Load and save of one group, over its plain object.
struct TGroupIo {
  TSettingGroup group;
  std::function<void(TIniFile&)> loadDefaultsAndSave;  // default object saved
  std::function<void(TIniFile&, TIniFile&)> loadAndSave;
};

template <class S>
TGroupIo Io(TSettingGroup g, void (*load)(TIniFile&, S&), void (*save)(TIniFile&, const S&)) {
  return {g, [save](TIniFile& out) { save(out, S{}); },
          [load, save](TIniFile& in, TIniFile& out) {
            S s;
            load(in, s);
            save(out, s);
          }};
}

void SaveDeployment(TIniFile& ini, const TDeploymentSettings& s) {
  ini.WriteString("Global", "TagCodePage", s.TagCodePage);
  ini.WriteString("Global", "FreeDBServerHost", s.FreeDBServerHost);
  ini.WriteString("Global", "VersionCheckURL", s.VersionCheckURL);
  ini.UpdateFile();
}

std::vector<TGroupIo> Groups() {
  return {
      Io<TPreferencesSettings>(TSettingGroup::Preferences, LoadPreferences, SavePreferences),
      Io<TMainWindowSettings>(TSettingGroup::MainWindow, LoadMainWindowSettings,
                              SaveMainWindowSettings),
      Io<TTagFromFilenameSettings>(TSettingGroup::TagFromFilename, LoadTagFromFilenameSettings,
                                   SaveTagFromFilenameSettings),
      Io<TUnfilledFilesSettings>(TSettingGroup::UnfilledFiles, LoadUnfilledFilesSettings,
                                 SaveUnfilledFilesSettings),
      Io<TDeploymentSettings>(TSettingGroup::Deployment, LoadDeploymentSettings, SaveDeployment)};
}

std::string NonDefault(const TSettingKey& row, int salt) {
  if (row.key == "JoinType") return "2";  // two states only: 1 AND, 2 OR
  switch (row.type) {
    case TSettingType::Bool:
      return row.def == "1" ? "0" : "1";
    case TSettingType::Integer:
      return std::to_string(40 + salt);
    case TSettingType::String:
      return "v" + std::to_string(salt);
  }
  return {};
}

}  // namespace

TEST(SettingsTable, EveryKeyIsUniqueAndItsDefaultFitsItsType) {
  std::set<std::string> seen;
  for (const auto& row : SettingKeys()) {
    std::string id = std::string(row.section) + "/" + std::string(row.key);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(id).second) << id;
    if (row.type == TSettingType::Bool) {
      EXPECT_TRUE(row.def == "0" || row.def == "1") << id;
    }
    if (row.type == TSettingType::Integer) {
      EXPECT_FALSE(row.def.empty() || row.def.find_first_not_of("0123456789") != row.def.npos);
    }
    EXPECT_EQ(FindSettingKey(row.section, row.key), &row);
  }
  EXPECT_EQ(FindSettingKey("global", "TAGCODEPAGE")->def, "ISO-8859-1");
  EXPECT_EQ(FindSettingKey("Global", "Path")->def, "C:\\");
  EXPECT_EQ(FindSettingKey("Renaming", "RenamingFormula")->def, "%Artist - (%Track) - %Title");
  EXPECT_EQ(FindSettingKey("Nowhere", "v1"), nullptr);
}

// The objects' built-in defaults and the table's defaults must agree: saving a default object
// writes exactly the table's default of every row of its group.
TEST(SettingsGroups, DefaultObjectsHoldTheTableDefaults) {
  for (const auto& g : Groups()) {
    TempDir dir;
    TIniFile out(dir / "defaults.ini");
    g.loadDefaultsAndSave(out);
    TIniFile check(dir / "defaults.ini");
    for (const auto& row : SettingKeys()) {
      if (row.group != g.group) continue;
      EXPECT_EQ(check.ReadString(row.section, row.key, "<missing>"), row.def) << row.key;
    }
  }
}

// Every row is bound to a member of its type: values unlike the defaults, loaded and saved
// again, come back unchanged, and the save writes no key that is not in the group.
TEST(SettingsGroups, EveryKeyRoundTripsThroughItsObject) {
  for (const auto& g : Groups()) {
    TempDir dir;
    TIniFile in(dir / "in.ini");
    int salt = 0;
    for (const auto& row : SettingKeys())
      if (row.group == g.group) in.WriteString(row.section, row.key, NonDefault(row, salt++));
    TIniFile out(dir / "out.ini");
    g.loadAndSave(in, out);
    TIniFile check(dir / "out.ini");
    salt = 0;
    std::size_t rows = 0;
    for (const auto& row : SettingKeys()) {
      if (row.group != g.group) continue;
      ++rows;
      EXPECT_EQ(check.ReadString(row.section, row.key, "<missing>"), NonDefault(row, salt++))
          << row.key;
    }
    std::string text = ReadText(dir / "out.ini");
    std::size_t lines = 0;
    for (char c : text) lines += c == '=';
    EXPECT_EQ(lines, rows);
  }
}

TEST(SettingsGroups, FirstStartGivesTheBuiltInDefaults) {
  TempDir dir;
  TIniFile ini(dir / "none.ini");
  TPreferencesSettings p;
  p.SubDir = true;  // overwritten by the load
  LoadPreferences(ini, p);
  EXPECT_FALSE(p.SubDir);
  EXPECT_EQ(p.TagVersionSet(), 3);
  EXPECT_EQ(p.SpecialChar[8], "_");
  TMainWindowSettings m;
  LoadMainWindowSettings(ini, m);
  EXPECT_EQ(m.LastTab, 1);
  EXPECT_EQ(m.AppWindowSize_Width, 0);
  EXPECT_EQ(m.RenamingFormula, "%Artist - (%Track) - %Title");
  EXPECT_EQ(ReadLastPath(ini), "C:\\");
  EXPECT_FALSE(fs::exists(dir / "none.ini"));  // reading writes nothing
}

TEST(SettingsGroups, MainWindowGroupIsWrittenInItsOrder) {
  TempDir dir;
  TIniFile ini(dir / "m.ini");
  SaveMainWindowSettings(ini, TMainWindowSettings{});
  std::string text = ReadText(dir / "m.ini");
  std::vector<std::string> order = {"[Global]",
                                    "Path=",
                                    "LastTab=",
                                    "AppWindowPos_Left=",
                                    "AppWindowPos_Top=",
                                    "AppWindowSize_Width=",
                                    "AppWindowSize_Height=",
                                    "[Renaming]",
                                    "RenamingFormula=",
                                    "ForceOverwrite_OnlySameAudioLength=",
                                    "[Writing]",
                                    "CheckedArtist=",
                                    "TextArtist=",
                                    "CheckedAlbum=",
                                    "TextDiscNumber=",
                                    "[Special]",
                                    "GenerateM3UPlaylist_FullPath=",
                                    "GenerateM3UPlaylist_Simple="};
  // `order` must be a subsequence of the file's lines.
  std::size_t next = 0;
  std::size_t start = 0;
  while (start < text.size() && next < order.size()) {
    std::size_t end = text.find('\n', start);
    if (text.compare(start, order[next].size(), order[next]) == 0) ++next;
    start = end == std::string::npos ? text.size() : end + 1;
  }
  EXPECT_EQ(next, order.size()) << "missing or out of order: "
                                << order[std::min(next, order.size() - 1)];
}

// The join is two radio buttons: whatever number was read, OR goes back to the file as 2.
TEST(SettingsGroups, JoinTypeIsWrittenAsOneForAndTwoForOr) {
  struct Case {
    const char* stored;  // nullptr: key missing
    const char* written;
  } cases[] = {{"1", "1"},  {"2", "2"},   {"0", "2"},    {"7", "2"},
               {"-1", "2"}, {"and", "1"}, {nullptr, "1"}};
  for (const auto& c : cases) {
    TempDir dir;
    TIniFile in(dir / "in.ini");
    if (c.stored) in.WriteString("UnfilledFiles", "JoinType", c.stored);
    TUnfilledFilesSettings s;
    LoadUnfilledFilesSettings(in, s);
    TIniFile out(dir / "out.ini");
    SaveUnfilledFilesSettings(out, s);
    EXPECT_EQ(TIniFile(dir / "out.ini").ReadString("UnfilledFiles", "JoinType", "?"), c.written)
        << (c.stored ? c.stored : "missing");
  }
}

TEST(SettingsGroups, RefusedSaveRaisesUnableToWrite) {
  TempDir dir;
  TIniFile ini(dir / "no-such-folder/roriroz.ini");
  EXPECT_THROW(SavePreferences(ini, TPreferencesSettings{}), EIniFileError);
}

TEST(SettingsLocation, FollowsXdgConfigHomeElseHome) {
  TempDir dir;
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  std::string keepXdg = oldXdg ? oldXdg : "";
  std::string keepHome = std::getenv("HOME") ? std::getenv("HOME") : "";

  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(GetSettingsBaseFolder(), dir / "cfg");
  EXPECT_EQ(GetSettingsFileName(), dir / "cfg/Roriroz/roriroz.ini");
  EXPECT_TRUE(EnsureSettingsFolder());  // the base folder is missing too
  EXPECT_TRUE(fs::is_directory(dir / "cfg/Roriroz"));

  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(GetSettingsBaseFolder(), dir / "home/.config");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(GetSettingsBaseFolder(), dir / "home/.config");

  setenv("HOME", keepHome.c_str(), 1);
  if (oldXdg) setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
}

TEST(SettingsBackup, CopyReplacesAnOldBackupAndFailsCleanly) {
  TempDir dir;
  fixture::WriteFile(dir / "roriroz.ini", fixture::B("[Global]\nv1=0\n"));
  fixture::WriteFile(dir / "roriroz.conf", fixture::B("old backup"));
  EXPECT_TRUE(BackupSettingsFile(dir / "roriroz.ini", dir / "roriroz.conf"));
  EXPECT_EQ(ReadText(dir / "roriroz.conf"), "[Global]\nv1=0\n");
  EXPECT_FALSE(BackupSettingsFile(dir / "roriroz.ini", dir / "missing/roriroz.conf"));
  EXPECT_FALSE(BackupSettingsFile(dir / "absent.ini", dir / "roriroz.conf"));
  EXPECT_EQ(ReadText(dir / "roriroz.conf"), "[Global]\nv1=0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}
