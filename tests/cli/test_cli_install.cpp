// What the package installs beside the programs, checked against the programs themselves:
// the manual page and the bash completion of roriroz-cli name every command and option its
// --help names, and the desktop entry and the AppStream file pass their validators. And what
// the program loads when it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"

extern char** environ;

namespace {

using TNames = std::set<std::string>;

struct TRun {
  int status = -1;
  std::string out, err;
};

// Runs PROGRAM ARGS... (looked up on PATH) without a shell.
TRun RunProgram(std::vector<std::string> args) {
  fixture::TempDir io;
  const std::string out = io / "out", err = io / "err";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRun r;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = fixture::ReadText(out);
  r.err = fixture::ReadText(err);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FirstWord(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  return word;
}

// The first words of the lines of the block under HEADER in a --help text.
TNames HelpBlock(const std::string& help, const std::string& header) {
  TNames names;
  const std::vector<std::string> lines = Lines(help);
  auto line = std::find(lines.begin(), lines.end(), header);
  if (line == lines.end()) return names;
  for (++line; line != lines.end() && line->compare(0, 2, "  ") == 0; ++line)
    if ((*line)[2] != ' ') names.insert(FirstWord(*line));
  return names;
}

struct TCommandHelp {
  TNames options, common;
};

std::map<std::string, TCommandHelp> CommandHelps() {
  std::map<std::string, TCommandHelp> commands;
  for (const std::string& name :
       HelpBlock(RunProgram({RORIROZ_CLI_PATH, "--help"}).out, "commands:")) {
    const TRun r = RunProgram({RORIROZ_CLI_PATH, name, "--help"});
    EXPECT_EQ(r.status, 0) << name;
    commands[name] = {HelpBlock(r.out, "options:"), HelpBlock(r.out, "common options:")};
  }
  return commands;
}

// --- The manual page ----------------------------------------------------------------------

struct TManSection {
  TNames options;
  bool common = false;  // "The common options apply[, except --a, --b]."
  TNames except;        // the common options named after "except"
};

struct TManual {
  std::map<std::string, TManSection> commands;  // the .SS sections under COMMANDS
  TNames common;                                // the COMMON OPTIONS section
};

std::string Unescape(std::string text) {
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// "\fB\-\-name\fR ..." gives "--name".
std::string ManOption(const std::string& line) {
  const std::string open = "\\fB\\-\\-";
  if (line.compare(0, open.size(), open) != 0) return "";
  return "--" + Unescape(line.substr(open.size(), line.find("\\fR") - open.size()));
}

TManual ReadManual(const std::string& path) {
  TManual manual;
  std::string section, command;
  for (const std::string& line : Lines(fixture::ReadText(path))) {
    if (line.compare(0, 4, ".SH ") == 0) section = line.substr(4), command.clear();
    if (section == "COMMANDS" && line.compare(0, 4, ".SS ") == 0)
      command = Unescape(line.substr(4)), manual.commands[command];
    const std::string option = ManOption(line);
    if (!command.empty() && !option.empty()) manual.commands[command].options.insert(option);
    const std::string apply = "The common options apply";
    if (!command.empty() && line.compare(0, apply.size(), apply) == 0) {
      manual.commands[command].common = true;
      std::istringstream words(Unescape(line.substr(apply.size())));
      for (std::string word; words >> word;) {
        while (!word.empty() && (word.back() == ',' || word.back() == '.')) word.pop_back();
        if (word.compare(0, 2, "--") == 0) manual.commands[command].except.insert(word);
      }
    }
    if (section == "COMMON OPTIONS" && !option.empty()) manual.common.insert(option);
  }
  return manual;
}

TEST(CliInstalledDocs, ManualPageNamesEveryCommandAndOptionOfTheHelp) {
  const TManual manual = ReadManual(RORIROZ_GENERATED_DIR "/roriroz-cli.1");
  const auto helps = CommandHelps();
  ASSERT_GE(helps.size(), 10u);  // the command list itself was read
  TNames helpNames, manualNames;
  for (const auto& [name, help] : helps) helpNames.insert(name);
  for (const auto& [name, section] : manual.commands) manualNames.insert(name);
  EXPECT_EQ(manualNames, helpNames);
  for (const auto& [name, help] : helps) {
    if (!manual.commands.count(name)) continue;
    const TManSection& section = manual.commands.at(name);
    EXPECT_EQ(section.options, help.options) << name;
    EXPECT_EQ(section.common, !help.common.empty()) << name;
    if (!help.common.empty()) {
      TNames applying;
      for (const std::string& option : manual.common)
        if (!section.except.count(option)) applying.insert(option);
      EXPECT_EQ(applying, help.common) << name;
      for (const std::string& option : section.except)
        EXPECT_TRUE(manual.common.count(option)) << name << ": " << option;
    }
  }
}

TEST(CliInstalledDocs, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"roriroz-cli.1", "roriroz.1"}) {
    const TRun r =
        RunProgram({"env", "LC_ALL=C.UTF-8", "MANWIDTH=80", "man", "--warnings", "-E", "UTF-8",
                    "-l", "-Tutf8", "-Z", RORIROZ_GENERATED_DIR "/" + std::string(page)});
    EXPECT_EQ(r.status, 0) << page << r.err;
    EXPECT_EQ(r.err, "") << page;
  }
}

// --- The bash completion ------------------------------------------------------------------

// Completes "roriroz-cli CMD --" for every command in a real bash with bash-completion, and
// the command word itself; one line "CMD: WORD..." each, "*:" for the commands.
std::map<std::string, TNames> Completions(const std::map<std::string, TCommandHelp>& helps) {
  std::string script =
      "source /usr/share/bash-completion/bash_completion || exit 3\n"
      "source " RORIROZ_GENERATED_DIR
      "/roriroz-cli.bash-completion || exit 4\n"
      "complete_words() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\";\n"
      "  COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _roriroz_cli; echo \"${COMPREPLY[*]}\"; }\n"
      "echo \"*: $(complete_words roriroz-cli '')\"\n";
  for (const auto& [name, help] : helps)
    script += "echo \"" + name + ": $(complete_words roriroz-cli " + name + " --)\"\n";
  const TRun r = RunProgram({"bash", "--norc", "--noprofile", "-c", script});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, TNames> words;
  for (const std::string& line : Lines(r.out)) {
    std::istringstream in(line);
    std::string name, word;
    in >> name;
    name.pop_back();  // the colon
    for (words[name]; in >> word;) words[name].insert(word);
  }
  return words;
}

TEST(CliInstalledDocs, BashCompletionOffersEveryCommandAndOption) {
  const auto helps = CommandHelps();
  const auto completions = Completions(helps);
  TNames commands{"--help", "--version"};
  for (const auto& [name, help] : helps) commands.insert(name);
  ASSERT_TRUE(completions.count("*"));
  EXPECT_EQ(completions.at("*"), commands);
  for (const auto& [name, help] : helps) {
    TNames expected = help.options;
    expected.insert(help.common.begin(), help.common.end());
    expected.insert("--help");
    ASSERT_TRUE(completions.count(name)) << name;
    EXPECT_EQ(completions.at(name), expected) << name;
  }
}

// --- Desktop entry and AppStream metadata -------------------------------------------------

TEST(CliInstalledDocs, DesktopEntryAndAppStreamFileAreValid) {
  const TRun desktop =
      RunProgram({"desktop-file-validate", RORIROZ_SOURCE_DIR "/data/roriroz.desktop"});
  EXPECT_EQ(desktop.status, 0) << desktop.out << desktop.err;
  EXPECT_EQ(desktop.out + desktop.err, "");
  const TRun appstream =
      RunProgram({"appstreamcli", "validate", "--no-net",
                  RORIROZ_GENERATED_DIR "/io.github.roriroz.Roriroz.metainfo.xml"});
  EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
  for (const char* level : {"E: ", "W: ", "I: "})
    EXPECT_EQ(appstream.out.find(level), std::string::npos) << appstream.out;
}

// --- Start-up -----------------------------------------------------------------------------

// libcurl and the libraries it pulls in are opened at the first request, not at start-up,
// where their symbol binding costs more than the rest of the start together.
TEST(CliStartUp, LibcurlIsNotLoadedBeforeARequest) {
  const TRun r = RunProgram({"env", "LD_DEBUG=libs", RORIROZ_CLI_PATH, "--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "LD_DEBUG shows no libraries";
  EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
}

}  // namespace
