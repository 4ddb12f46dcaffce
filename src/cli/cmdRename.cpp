// The renaming commands: rename (by formula), rename-chars and capitalize.
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/clTrans.h"
#include "cli/CliCommand.h"
#include "cli/TerminalHost.h"
#include "core/functions.h"
#include "renaming/thCapitalizeFirstLetter.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "renaming/thReplacingCharsR.h"

namespace {

struct TUsage {
  std::string text;
};

// The folder step renames "the folder of the last file"; that needs a real name, so "."
// and ".." are resolved, and relative paths made absolute.
std::string WorkFolder(const std::string& path) {
  if (Trim(path).empty()) return path;
  std::error_code ec;
  std::filesystem::path p(path);
  std::string name = p.filename().string();
  std::filesystem::path full = name == "." || name == ".." ? std::filesystem::canonical(p, ec)
                                                           : std::filesystem::absolute(p, ec);
  return ec ? path : full.string();
}

using TIdentity = std::pair<std::uint64_t, std::uint64_t>;

std::optional<TIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TIdentity{st.st_dev, st.st_ino};
}

// A folder given and the folders above it, as they were before the first run.
struct TGivenFolder {
  std::string path;
  std::vector<std::pair<std::string, TIdentity>> levels;  // the folder first, then upwards
};

TGivenFolder Given(const std::string& path) {
  TGivenFolder given{path, {}};
  for (std::string level = path; level.size() > 1;) {
    if (auto id = IdentityOf(level)) given.levels.emplace_back(level, *id);
    const std::size_t slash = level.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    level.resize(slash);
  }
  return given;
}

// Where a folder given now stands: an earlier run's folder step may have renamed it, or a
// folder above it, which the runs told (`renamed`, the new paths).
std::string Followed(const TGivenFolder& given, const std::vector<std::string>& renamed) {
  if (given.levels.empty() || given.levels.front().first != given.path ||
      IdentityOf(given.path) == given.levels.front().second)
    return given.path;
  for (const auto& [level, id] : given.levels)
    for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
      if (IdentityOf(*it) == id) return *it + given.path.substr(level.size());
  return given.path;
}

// Runs `start` once per folder, then prints the summary line and, when a folder step ran,
// the folders' counts. A folder that an earlier folder's step renamed (it or a folder above
// it) is followed to its new name, as the plan, which moves nothing, finds it.
int RunOverFolders(TCliInvocation& inv, const std::function<void(const std::string&)>& start) {
  if (inv.positional.empty()) throw TUsage{"a folder is needed"};
  std::vector<TGivenFolder> given;
  for (const std::string& folder : BatchFolders(inv)) given.push_back(Given(WorkFolder(folder)));
  for (const TGivenFolder& folder : given)
    start(inv.common.plan ? folder.path : Followed(folder, inv.terminal->RenamedFolders()));
  inv.terminal->PrintSummary(TRunKind::Renamed);
  const TRunSummary::TFolderCounts& f = inv.terminal->Total().folders;
  if (f.Reached() > 0 && !inv.common.plan)  // a plan counts its folder rows itself
    *inv.out << "Folders: " << f.renamed << " renamed, " << f.unchanged << " unchanged, "
             << f.skipped << " skipped, " << f.failed << " failed\n";
  return kExitOk;  // the host knows of every failure
}

struct TOverwrite {
  bool on = false;
  bool onlySameLength = true;
};

TOverwrite OverwriteOptions(const TCliInvocation& inv) {
  if (inv.Has("any-length") && !inv.Has("overwrite"))
    throw TUsage{"--any-length needs --overwrite"};
  return {inv.Has("overwrite"), !inv.Has("any-length")};
}

std::uint16_t PadOption(const TCliInvocation& inv) {
  std::string text = inv.Value("pad", "1");
  std::uint16_t pad = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pad);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw TUsage{"--pad needs a number from 0 to 65535, not '" + text + "'"};
  return pad;
}

// Overwriting may cost files, so it is confirmed first, as in the window. A dry run or a
// plan changes nothing and needs no warning.
bool OverwriteAccepted(const TCliInvocation& inv, bool overwrite) {
  if (!overwrite || inv.common.dryRun || inv.common.plan) return true;
  if (inv.host->ShowWarning(
          Translator.Translate("OverwriteLoosingFiles", "Renaming",
                               "You may delete files with this option. Are you sure?")))
    return true;
  *inv.err << "roriroz-cli: cancelled, nothing renamed\n";
  return false;
}

int RunRename(TCliInvocation& inv) {
  if (inv.Has("folder-formula") && inv.Has("no-folder"))
    throw TUsage{"--folder-formula and --no-folder exclude each other"};
  const TOverwrite ow = OverwriteOptions(inv);
  const std::uint16_t pad = PadOption(inv);
  const std::string formula = inv.Value("formula", "%Artist - (%Track) - %Title");
  const std::string folderFormula = inv.Value("folder-formula", "%Artist - %Album (%Year)");
  const bool renameFolder = inv.Has("folder-formula");
  const bool createDirs = inv.Has("create-dirs");
  TSpecialCharReplacements special = inv.preferences.SpecialChar;
  if (createDirs) special[0] = "\\";  // a backslash stays and separates folder levels
  if (!OverwriteAccepted(inv, ow.on)) return kExitFailed;
  const auto& p = inv.preferences;
  return RunOverFolders(inv, [&](const std::string& folder) {
    auto args = [&]<class T>() {
      StartWorker<T>(*inv.host, inv.owner, formula, folder, p.SubDir, p.TagVersionSet(), p.Confirm,
                     p.NoWarning, ow.on, ow.onlySameLength, !inv.Has("keep-blank"),
                     !inv.Has("no-trim-track"), pad, folderFormula, renameFolder, special,
                     inv.deployment.TagCodePage);
    };
    if (createDirs)
      args.operator()<Tth_Renaming_WithSystemCharsInFormula>();
    else
      args.operator()<Tth_RenamingBasic>();
  });
}

// One UTF-8 character at the start of `text`: its length in bytes, 0 when there is none.
std::size_t FirstCharLength(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// "C=R", each one character.
std::vector<std::string> ParseReplacePair(const std::string& text) {
  std::size_t c = FirstCharLength(text);
  if (c > 0 && c < text.size() && text[c] == '=') {
    std::string with = text.substr(c + 1);
    if (FirstCharLength(with) == with.size() && !with.empty()) return {text.substr(0, c), with};
  }
  throw TUsage{"--replace needs C=R, one character each, not '" + text + "'"};
}

std::vector<std::string> ReplacePairs(const TCliInvocation& inv) {
  std::vector<std::vector<std::string>> chosen;
  if (inv.Has("space-to-underscore")) chosen.push_back({" ", "_"});
  if (inv.Has("underscore-to-space")) chosen.push_back({"_", " "});
  if (inv.Has("diacritics")) chosen.push_back(DiacriticsPairs());
  for (const std::string& r : inv.Values("replace")) chosen.push_back(ParseReplacePair(r));
  if (chosen.size() != 1)
    throw TUsage{
        "choose one of --space-to-underscore, --underscore-to-space, --replace C=R, "
        "--diacritics"};
  return chosen.front();
}

int RunRenameChars(TCliInvocation& inv) {
  const std::vector<std::string> pairs = ReplacePairs(inv);
  const TOverwrite ow = OverwriteOptions(inv);
  const auto& p = inv.preferences;
  return RunOverFolders(inv, [&](const std::string& folder) {
    StartWorker<Tth_ReplacingCharsR>(
        *inv.host, inv.owner, folder, pairs, p.SubDir, p.Confirm, p.NoWarning, ow.on,
        ow.onlySameLength, inv.Has("rename-folder"), p.SpecialChar, inv.deployment.TagCodePage);
  });
}

int RunCapitalize(TCliInvocation& inv) {
  const auto& p = inv.preferences;
  return RunOverFolders(inv, [&](const std::string& folder) {
    StartWorker<Tth_CapitalizeFirstLetter>(*inv.host, inv.owner, folder, p.SubDir, p.Confirm,
                                           p.NoWarning, inv.Has("rename-folder"));
  });
}

// Usage problems found by a command go to the error stream with exit code 2.
std::function<int(TCliInvocation&)> Guarded(int (*run)(TCliInvocation&), const char* name) {
  return [run, name](TCliInvocation& inv) {
    try {
      return run(inv);
    } catch (const TUsage& u) {
      *inv.err << "roriroz-cli " << name << ": " << u.text << " (see roriroz-cli " << name
               << " --help)\n";
      return kExitUsage;
    }
  };
}

const std::vector<TCliOptionSpec> kOverwriteOptions = {
    {"overwrite", false,
     "replace an existing file of the new name (asks first; see --yes), kept for undo"},
    {"any-length", false, "with --overwrite: also when the audio lengths differ"},
};

std::vector<TCliOptionSpec> With(std::vector<TCliOptionSpec> a,
                                 const std::vector<TCliOptionSpec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const bool registered =
    RegisterCliCommand(
        {"rename", "rename the files by a formula over their tags",
         "Every .mp3 file of each DIR gets the name the formula gives it. Placeholders: %Artist,\n"
         "%Album, %Title, %Track, %Year, %Genre, %Comment, %Composer, %Copyright, %Link,\n"
         "%Language, %Encoder, %DiscNumber, %BitRate, %Length, %SampleRate, %ChannelMode,\n"
         "%Layer, %OriginalName. With --create-dirs a backslash in the formula or in a value\n"
         "separates folder levels, created below the file's folder.",
         With({{"formula", true, "the file-name formula (default \"%Artist - (%Track) - %Title\")",
                "FORMULA"},
               {"folder-formula", true, "also rename the folder of the last file by this formula",
                "FORMULA"},
               {"no-folder", false, "do not rename the folder (the default)"},
               {"keep-blank", false, "rename also when a value is blank"},
               {"no-trim-track", false, "take the track number as it is stored"},
               {"pad", true, "fill the track number with zeros to N digits (default 1)", "N"},
               {"create-dirs", false, "a backslash makes folders"}},
              kOverwriteOptions),
         true, Guarded(RunRename, "rename"), "DIR...", TRunKind::Renamed}) &&
    RegisterCliCommand(
        {"rename-chars", "replace characters in the file names",
         "Replaces characters in the names of the .mp3 files of each DIR (the extension\n"
         "included), then the characters a file name cannot hold. Choose exactly one\n"
         "replacement.",
         With({{"space-to-underscore", false, "' ' becomes '_'"},
               {"underscore-to-space", false, "'_' becomes ' '"},
               {"replace", true, "the character C becomes R", "C=R"},
               {"diacritics", false, "remove the diacritics of Czech letters"},
               {"rename-folder", false, "also rename the folder of the last file"}},
              kOverwriteOptions),
         true, Guarded(RunRenameChars, "rename-chars"), "DIR...", TRunKind::Renamed}) &&
    RegisterCliCommand({"capitalize",
                        "write the first letter of every word of the file names in capitals",
                        "Never replaces an existing file.",
                        {{"rename-folder", false, "also rename the folder of the last file"}},
                        true,
                        Guarded(RunCapitalize, "capitalize"),
                        "DIR...",
                        TRunKind::Renamed});

}  // namespace
