#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clSettings.h"
#include "core/OperationHost.h"
#include "core/functions.h"

class IOperationHost;
class TTerminalHost;

// Options every batch command understands.
struct TCommonOptions {
  bool subdirs = false;          // --subdirs
  std::uint8_t tagVersions = 3;  // --tags v1|v2|v1,v2|none (bit 0 ID3v1, bit 1 ID3v2)
  bool confirm = false;          // --confirm: ask before every change
  bool yes = false;              // --yes: answer OK to every question
  bool dryRun = false;           // --dry-run: print each change question, answer Cancel
  bool plan = false;             // --plan: print what each file would become, change nothing
  bool json = false;             // --json (with --plan): one JSON object per row
  bool noWarnings = false;       // --no-warnings
  std::string langFile;          // --lang FILE
  bool useSettings = false;      // --settings: preferences from the settings file
};

struct TCliOptionSpec {
  std::string name;  // without the leading "--"
  bool takesValue = false;
  std::string help;
  std::string valueName = "VALUE";  // what the help shows for the value: FIELD, FILE, N, ...
};

// One parsed command line, handed to the command.
struct TCliInvocation {
  TCommonOptions common;
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> options;  // command options; flags have ""
  IOperationHost* host = nullptr;                   // the terminal host
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  TWindowHandle owner = nullptr;      // the owner window the workers are given
  TTerminalHost* terminal = nullptr;  // `host` itself, for SetFileNames (names on the bar)
  // The preferences in effect: the built-in defaults, or the settings file's with
  // --settings, with the common options applied over them (SubDir, Confirm, NoWarning, v1,
  // v2 agree with `common`). Commands take SpecialChar and the rest from here.
  TPreferencesSettings preferences;
  TDeploymentSettings deployment;  // built-in defaults, or the settings file's with --settings

  bool Has(std::string_view name) const;
  std::string Value(std::string_view name, const std::string& def = "") const;
  std::vector<std::string> Values(std::string_view name) const;  // in command-line order
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file failed or was reported
inline constexpr int kExitUsage = 2;
// A run stopped by a signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
inline constexpr int kExitSignalBase = 128;

struct TCliCommand {
  std::string name;
  std::string synopsis;  // one line for the command list
  std::string help;      // the text of `COMMAND --help`
  std::vector<TCliOptionSpec> options;
  bool commonOptions = true;  // whether the common options apply
  std::function<int(TCliInvocation&)> run;
  std::string operands = "DIR...";  // what the usage line names after the options
  // The word of the summary line (FormatRunSummary) the dispatcher prints after the
  // command's runs; none for a command that reports what it did in its own words.
  std::optional<TRunKind> summaryKind = std::nullopt;
  // Whether the common options that answer questions (--confirm, --yes, --dry-run) apply,
  // and the preview of the changes (--plan, --json); a command that asks before no change
  // takes none of them rather than ignore them.
  bool questionOptions = true;
  // Common options that mean nothing to this command (names without "--"): not taken, not
  // in its help.
  std::vector<std::string> withoutOptions = {};
  // Keeps the journal of its run itself (undo: it names the run it takes back, which must
  // stay while journaling is off): the dispatcher starts none for it.
  bool ownJournal = false;
};

// Each command file registers itself at start-up:
//   static const bool registered = RegisterCliCommand({...});
bool RegisterCliCommand(TCliCommand command);

// Thrown by the dispatcher and by a command's handler for a usage error: the dispatcher
// prints "roriroz-cli COMMAND: TEXT (see roriroz-cli COMMAND --help)" and exits 2.
struct TUsageError {
  std::string text;
};
const std::vector<TCliCommand>& CliCommands();
// The options every command with `commonOptions` takes, as its help lists them.
const std::vector<TCliOptionSpec>& CliCommonOptions();
// The common options `command` takes: none, all, or all but the question options.
std::vector<TCliOptionSpec> CliCommonOptionsOf(const TCliCommand& command);
// The question options (--confirm, --yes, --dry-run) and the plan's (--plan, --json), which
// only the commands that change files take.
bool IsCliQuestionOption(std::string_view name);
// Whether `command` takes the common option `name`.
bool TakesCommonOption(const TCliCommand& command, std::string_view name);

// The folders a batch command runs over, one per PATH, trailing slashes dropped. A PATH
// that is not a folder that can be listed is reported on the error stream and counted as a
// failure (the command then exits 1), and left out; a PATH of blanks is kept, and selects no
// files, as in the window. Start one worker per folder returned, in order: the progress bar
// takes the file names of each run from this list.
std::vector<std::string> BatchFolders(TCliInvocation& inv);

// Where questions are answered and whether the progress bar is drawn.
struct TCliTerminal {
  std::istream* in = nullptr;  // answers to questions
  bool stdinIsTerminal = false;
  bool stderrIsTerminal = false;  // draw the progress bar
  // The program itself: a batch command's runs stop on SIGINT and SIGTERM (TerminalHost.h);
  // any other command keeps the signals' default.
  bool stopOnSignals = false;
};

// The dispatcher: `roriroz-cli COMMAND [options] DIR...`. Returns the exit code.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const TCliTerminal& terminal);
