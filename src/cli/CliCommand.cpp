#include "cli/CliCommand.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <ostream>

#include "Version.h"
#include "app/clIniFile.h"
#include "app/clTrans.h"
#include "cli/TerminalHost.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "undo/JournalStore.h"

namespace {

std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

const std::vector<TCliOptionSpec>& CommonOptionSpecs() {
  static const std::vector<TCliOptionSpec> specs = {
      {"subdirs", false, "include subfolders"},
      {"tags", true, "tag versions: v1, v2, v1,v2 or none (default v1,v2)", "VERSIONS"},
      {"confirm", false, "ask before every change"},
      {"yes", false, "answer OK to every question"},
      {"dry-run", false, "print every change question and answer Cancel (changes nothing)"},
      {"plan", false,
       "print what every file would become and change nothing; --confirm and --yes are ignored"},
      {"json", false, "with --plan: one JSON object per file instead of a line"},
      {"no-warnings", false, "do not print per-file error messages"},
      {"lang", true, "take the messages from the language file FILE", "FILE"},
      {"settings", false, "take the preferences from the settings file"},
  };
  return specs;
}

std::optional<std::uint8_t> ParseTagVersions(const std::string& v) {
  if (v == "v1") return 1;
  if (v == "v2") return 2;
  if (v == "v1,v2" || v == "v2,v1") return 3;
  if (v == "none") return 0;
  return std::nullopt;
}

const TCliOptionSpec* FindSpec(const std::vector<TCliOptionSpec>& specs, std::string_view name) {
  for (const auto& s : specs)
    if (s.name == name) return &s;
  return nullptr;
}

void PrintOptions(std::ostream& out, const std::vector<TCliOptionSpec>& specs) {
  for (const auto& s : specs) {
    std::string left = "  --" + s.name + (s.takesValue ? " " + s.valueName : "");
    if (left.size() < 24) left.resize(24, ' ');
    out << left << " " << s.help << "\n";
  }
}

void PrintCommandList(std::ostream& out) {
  out << "usage: roriroz-cli COMMAND [options] DIR...\n"
         "       roriroz-cli COMMAND --help\n"
         "       roriroz-cli --version\n\ncommands:\n";
  std::vector<const TCliCommand*> sorted;
  for (const auto& c : Registry()) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(),
            [](const TCliCommand* a, const TCliCommand* b) { return a->name < b->name; });
  for (const TCliCommand* c : sorted) {
    std::string left = "  " + c->name;
    if (left.size() < 24) left.resize(24, ' ');
    out << left << " " << c->synopsis << "\n";
  }
  out << "\ncommon options of the batch commands:\n";
  PrintOptions(out, CommonOptionSpecs());
  out << "\n";
  PrintOptions(out, {{"help", false, "list the commands; after a command: explain it"},
                     {"version", false, "print the version"}});
  out << "\nexit codes:\n"
         "  0    every file succeeded\n"
         "  1    a file or a folder failed, or an unexpected error ended a run\n"
         "       (with --plan: a file could not be read)\n"
         "  2    a usage error\n"
         "  130  stopped by SIGINT (Ctrl-C) after the file in hand; 143 for SIGTERM.\n"
         "       A second signal stops at once, never inside a write.\n";
}

void PrintCommandHelp(std::ostream& out, const TCliCommand& c) {
  out << "usage: roriroz-cli " << c.name << " [options]"
      << (c.operands.empty() ? "" : " " + c.operands) << "\n"
      << c.synopsis << "\n";
  if (!c.help.empty()) out << "\n" << c.help << (c.help.back() == '\n' ? "" : "\n");
  if (!c.options.empty()) {
    out << "\noptions:\n";
    PrintOptions(out, c.options);
  }
  if (c.commonOptions) {
    out << "\ncommon options:\n";
    PrintOptions(out, CliCommonOptionsOf(c));
  }
}

struct TParsed {
  TCliInvocation inv;
  bool help = false;
  bool subdirsGiven = false, confirmGiven = false, noWarningsGiven = false, tagsGiven = false;
};

void ApplyCommonOption(TParsed& p, const std::string& name, const std::string& value) {
  TCommonOptions& c = p.inv.common;
  if (name == "subdirs") c.subdirs = p.subdirsGiven = true;
  if (name == "confirm") c.confirm = p.confirmGiven = true;
  if (name == "yes") c.yes = true;
  if (name == "dry-run") c.dryRun = true;
  if (name == "plan") c.plan = true;
  if (name == "json") c.json = true;
  if (name == "no-warnings") c.noWarnings = p.noWarningsGiven = true;
  if (name == "lang") c.langFile = value;
  if (name == "settings") c.useSettings = true;
  if (name == "tags") {
    auto v = ParseTagVersions(value);
    if (!v) throw TUsageError{"invalid value for --tags: '" + value + "' (v1, v2, v1,v2 or none)"};
    c.tagVersions = *v;
    p.tagsGiven = true;
  }
}

// One option at args[i]; advances i past its value.
void ParseOption(const TCliCommand& cmd, TParsed& p, const std::vector<std::string>& args,
                 std::size_t& i) {
  std::string text = args[i].substr(2);
  std::optional<std::string> inlineValue;
  if (auto eq = text.find('='); eq != std::string::npos) {
    inlineValue = text.substr(eq + 1);
    text.resize(eq);
  }
  if (text == "help") {
    p.help = true;
    return;
  }
  const TCliOptionSpec* spec = FindSpec(cmd.options, text);
  bool common = false;
  if (spec == nullptr && TakesCommonOption(cmd, text)) {
    spec = FindSpec(CommonOptionSpecs(), text);
    common = spec != nullptr;
  }
  if (spec == nullptr) throw TUsageError{"unknown option '--" + text + "'"};
  std::string value;
  if (spec->takesValue) {
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= args.size()) throw TUsageError{"option '--" + text + "' needs a value"};
      value = args[++i];
    }
  } else if (inlineValue) {
    throw TUsageError{"option '--" + text + "' takes no value"};
  }
  if (common)
    ApplyCommonOption(p, text, value);
  else
    p.inv.options.emplace(text, value);
}

TParsed ParseArguments(const TCliCommand& cmd, const std::vector<std::string>& args) {
  TParsed p;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      ParseOption(cmd, p, args, i);
      if (p.help) return p;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      throw TUsageError{"unknown option '" + a + "'"};
    } else {
      p.inv.positional.push_back(a);
    }
  }
  return p;
}

void LoadLanguage(const std::string& path, bool required) {
  if (!FileExists(path)) {
    struct stat st {};
    if (required && ::stat(path.c_str(), &st) == 0)
      throw TUsageError{"language file " + path + " cannot be read (" +
                        (S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file") + ")"};
    if (required) throw TUsageError{"language file not found: " + path};
    return;
  }
  try {
    Translator.LoadLanguageFile(path);
  } catch (const ELanguageFileError& e) {
    throw TUsageError{e.what()};
  }
}

// The preferences in effect: the file's with --settings, the explicit options over them.
void ResolvePreferences(TParsed& p) {
  TCliInvocation& inv = p.inv;
  TCommonOptions& c = inv.common;
  if (c.useSettings) {
    TIniFile ini(GetSettingsFileName());
    if (ini.Unreadable())
      *inv.err << "roriroz-cli: the settings file " << VisibleControls(ini.FileName())
               << " could not be read (" << ini.UnreadableCause() << "); the defaults are used\n";
    LoadPreferences(ini, inv.preferences);
    LoadDeploymentSettings(ini, inv.deployment);
    if (!p.subdirsGiven) c.subdirs = inv.preferences.SubDir;
    if (!p.confirmGiven) c.confirm = inv.preferences.Confirm;
    if (!p.noWarningsGiven) c.noWarnings = inv.preferences.NoWarning;
    if (!p.tagsGiven) c.tagVersions = inv.preferences.TagVersionSet();
  }
  if (c.json && !c.plan) throw TUsageError{"--json goes with --plan"};
  if (c.plan && c.dryRun) throw TUsageError{"--plan and --dry-run are two previews; choose one"};
  // A dry run must see every change before it happens, so it always confirms.
  if (c.dryRun) c.confirm = true;
  inv.preferences.SubDir = c.subdirs;
  inv.preferences.Confirm = c.confirm;
  inv.preferences.NoWarning = c.noWarnings;
  inv.preferences.v1 = (c.tagVersions & 1) != 0;
  inv.preferences.v2 = (c.tagVersions & 2) != 0;
  if (!c.langFile.empty())
    LoadLanguage(c.langFile, true);
  else if (c.useSettings && !inv.preferences.Trans.empty())
    LoadLanguage(GetLanguagesFolder() + "/" + inv.preferences.Trans + ".xml", false);
}

// 0 when the folder can be listed, else the errno value that tells why not.
int FolderListingError(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return errno;
  closedir(d);
  return 0;
}

const TCliCommand* FindCommand(std::string_view name) {
  for (const auto& c : Registry())
    if (c.name == name) return &c;
  return nullptr;
}

// The command line as a listing of the journal shows it: "write --title 'A B' /music".
namespace {

// A value too long to read in a listing or a question (a title of thousands of letters)
// keeps its start and its end, cut between characters, around an ellipsis.
std::string Shortened(const std::string& value) {
  constexpr std::size_t kLongest = 80, kHead = 48, kTail = 24;
  if (value.size() <= kLongest) return value;
  auto boundary = [&](std::size_t at) {  // back to the start of the UTF-8 character at `at`
    while (at > 0 && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  return value.substr(0, boundary(kHead)) + "\u2026" + value.substr(boundary(value.size() - kTail));
}

}  // namespace

std::string RunDescription(const std::string& name, const std::vector<std::string>& args) {
  std::string text = name;
  for (const std::string& whole : args) {
    const std::string a = Shortened(whole);
    const bool plain = !a.empty() && a.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM"
                                         "NOPQRSTUVWXYZ0123456789-_=+.,/:%@") == std::string::npos;
    if (plain) {
      text += " " + a;
      continue;
    }
    std::string quoted = "'";
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += " " + quoted + "'";
  }
  return text;
}

int RunCommand(const TCliCommand& cmd, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const TCliTerminal& terminal) {
  TParsed p = ParseArguments(cmd, args);
  if (p.help) {
    PrintCommandHelp(out, cmd);
    return kExitOk;
  }
  p.inv.out = &out;
  p.inv.err = &err;  // the settings may have something to say
  ResolvePreferences(p);
  TTerminalHost::TAnswering answering{p.inv.common.yes, p.inv.common.dryRun, terminal.in,
                                      terminal.stdinIsTerminal};
  TTerminalHost host(out, err, answering, terminal.stderrIsTerminal);
  if (p.inv.common.plan) host.SetPlan(p.inv.common.json);
  if (p.inv.common.plan && cmd.commonOptions && p.inv.preferences.UndoRuns > 0)
    host.SetPlannedKeeping({TJournalStore::DefaultFolder(), p.inv.preferences.UndoMaxMB});
  if (terminal.stopOnSignals && cmd.commonOptions) InstallStopSignalHandlers();
  p.inv.host = &host;
  p.inv.terminal = &host;
  // One journal for all the runs of a batch command; its file is made only when a run
  // changes something. A dry run or a plan changes nothing.
  std::shared_ptr<TRunJournal> journal;
  if (cmd.commonOptions && !cmd.ownJournal && !p.inv.common.dryRun && !p.inv.common.plan) {
    journal = TJournalStore().StartRun(RunDescription(cmd.name, args),
                                       {p.inv.preferences.UndoRuns, p.inv.preferences.UndoMaxMB});
    host.SetJournal(journal);
  }
  int rc = cmd.run(p.inv);
  if (journal) journal->Finish();
  // A command refused as given ran nothing: no counts follow its usage message.
  if (rc == kExitUsage) return rc;
  if (p.inv.common.plan)
    host.PrintPlanSummary();
  else if (cmd.summaryKind)
    host.PrintSummary(*cmd.summaryKind);
  if (rc == kExitOk && host.AnyFailure()) rc = kExitFailed;
  if (int signal = StopSignal(); signal != 0) rc = kExitSignalBase + signal;
  return rc;
}

}  // namespace

bool TCliInvocation::Has(std::string_view name) const {
  return options.find(std::string(name)) != options.end();
}

std::string TCliInvocation::Value(std::string_view name, const std::string& def) const {
  auto [first, last] = options.equal_range(std::string(name));
  if (first == last) return def;
  return std::prev(last)->second;  // the last one given wins
}

std::vector<std::string> TCliInvocation::Values(std::string_view name) const {
  std::vector<std::string> out;
  auto [first, last] = options.equal_range(std::string(name));
  for (auto it = first; it != last; ++it) out.push_back(it->second);
  return out;
}

std::vector<std::string> BatchFolders(TCliInvocation& inv) {
  std::vector<std::string> folders;
  for (std::string path : inv.positional) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (const int error = Trim(path).empty() ? 0 : FolderListingError(path); error != 0) {
      SetFailureCauseFromErrno(error);
      *inv.err << "roriroz-cli: cannot read the folder " << VisibleControls(path) << " ("
               << TakeFailureCause() << ")\n";
      inv.host->NotePerFileFailure(path);
      continue;
    }
    folders.push_back(std::move(path));
  }
  if (inv.terminal != nullptr) inv.terminal->QueueFolders(folders, inv.common.subdirs);
  return folders;
}

bool RegisterCliCommand(TCliCommand command) {
  Registry().push_back(std::move(command));
  return true;
}

const std::vector<TCliCommand>& CliCommands() {
  return Registry();
}

const std::vector<TCliOptionSpec>& CliCommonOptions() {
  return CommonOptionSpecs();
}

bool IsCliQuestionOption(std::string_view name) {
  return name == "confirm" || name == "yes" || name == "dry-run" || name == "plan" ||
         name == "json";
}

bool TakesCommonOption(const TCliCommand& command, std::string_view name) {
  if (!command.commonOptions || (!command.questionOptions && IsCliQuestionOption(name)))
    return false;
  for (const std::string& without : command.withoutOptions)
    if (without == name) return false;
  return true;
}

std::vector<TCliOptionSpec> CliCommonOptionsOf(const TCliCommand& command) {
  std::vector<TCliOptionSpec> specs;
  for (const auto& s : CommonOptionSpecs())
    if (TakesCommonOption(command, s.name)) specs.push_back(s);
  return specs;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const TCliTerminal& terminal) {
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (args.empty()) {
    PrintCommandList(err);
    return kExitUsage;
  }
  const std::string& name = args.front();
  if (name == "--help" || name == "-h" || name == "help") {
    PrintCommandList(out);
    return kExitOk;
  }
  if (name == "--version") {
    out << "roriroz-cli " << RORIROZ_VERSION << "\n";
    return kExitOk;
  }
  const TCliCommand* cmd = FindCommand(name);
  if (cmd == nullptr) {
    err << "roriroz-cli: unknown command '" << name << "' (see roriroz-cli --help)\n";
    return kExitUsage;
  }
  try {
    return RunCommand(*cmd, {args.begin() + 1, args.end()}, out, err, terminal);
  } catch (const TUsageError& e) {
    err << "roriroz-cli " << cmd->name << ": " << e.text << " (see roriroz-cli " << cmd->name
        << " --help)\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "roriroz-cli " << cmd->name << ": " << e.what() << "\n";
    return kExitFailed;
  }
}
