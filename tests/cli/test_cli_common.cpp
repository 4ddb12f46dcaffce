#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clTrans.h"
#include "cli/CliCommand.h"
#include "cli/TerminalHost.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "core/thRorirozBaseThread.h"
#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace fs = std::filesystem;
using fixture::TempDir;
using fixture::operator+;

namespace {

// --- Commands of the tests' own -------------------------------------------------------------

TCliInvocation g_last;  // what probe-args was given

const bool g_probeArgs =
    RegisterCliCommand({"probe-args",
                        "records its arguments",
                        "Records the parsed command line.",
                        {{"flag", false, "a flag"}, {"value", true, "a value"}},
                        true,
                        [](TCliInvocation& inv) {
                          g_last = inv;
                          return kExitOk;
                        }});

const bool g_probePlain = RegisterCliCommand(
    {"probe-plain", "takes no common options", "", {}, false, [](TCliInvocation&) { return 0; }});

std::vector<std::string> g_changed;  // files probe-walk changed

// The per-file loop of a tag writer, without the writing: load, ask, note the change.
class Tth_ProbeWalk : public Vor_ArarozeVidiRideva {
 public:
  Tth_ProbeWalk(IOperationHost& host, TWindowHandle owner, std::string folder, bool subdirs,
                bool confirm, bool noWarnings)
      : Vor_ArarozeVidiRideva(host, owner),
        folder_(std::move(folder)),
        subdirs_(subdirs),
        confirm_(confirm),
        noWarnings_(noWarnings) {}

 protected:
  void Execute() override {
    std::vector<std::string> files;
    ListFilesWithExtension(folder_, subdirs_, files, ".mp3");
    TMPEGaudio audio;
    ForEachFile(files, noWarnings_, kCatchReading | kCatchWriting,
                [&](std::size_t, const std::string& path) {
                  if (!audio.LoadFile(path)) throw EReadingFileError("Could not read the file.");
                  if (confirm_) {
                    MessageText =
                        FormatText(Translator.Translate("WriteConfirmation", "Writing",
                                                        "Would you like to write tag(s) into %s ?"),
                                   {ExtractFileName(path)});
                    SyncAskQuestion();
                    if (!Answer) return;
                  }
                  g_changed.push_back(ExtractFileName(path));
                });
  }

 private:
  std::string folder_;
  bool subdirs_, confirm_, noWarnings_;
};

int RunProbeWalk(TCliInvocation& inv) {
  for (const auto& folder : BatchFolders(inv)) {
    std::vector<std::string> names;
    ListFilesWithExtension(folder, inv.common.subdirs, names, ".mp3");
    inv.terminal->SetFileNames(names);
    StartWorker<Tth_ProbeWalk>(*inv.host, inv.owner, folder, inv.common.subdirs, inv.common.confirm,
                               inv.common.noWarnings);
  }
  return kExitOk;
}

// It prints the summary line of its runs, as the real batch commands do.
const bool g_probeWalk = RegisterCliCommand({"probe-walk",
                                             "walks folders like a tag writer",
                                             "",
                                             {},
                                             true,
                                             RunProbeWalk,
                                             "DIR...",
                                             TRunKind::Changed});

// As probe-walk, leaving the names on the bar to the dispatcher, as the real commands do.
const bool g_probeWalkPlain = RegisterCliCommand(
    {"probe-walk-plain",
     "walks folders, names left to the host",
     "",
     {},
     true,
     [](TCliInvocation& inv) {
       for (const auto& folder : BatchFolders(inv))
         StartWorker<Tth_ProbeWalk>(*inv.host, inv.owner, folder, inv.common.subdirs,
                                    inv.common.confirm, inv.common.noWarnings);
       return kExitOk;
     }});

// A run that an error outside the per-file set cuts short after its first file.
class Tth_ProbeFatal : public Vor_ArarozeVidiRideva {
 public:
  Tth_ProbeFatal(IOperationHost& host, TWindowHandle owner, std::string folder)
      : Vor_ArarozeVidiRideva(host, owner), folder_(std::move(folder)) {}

 protected:
  void Execute() override {
    std::vector<std::string> files;
    ListFilesWithExtension(folder_, false, files, ".mp3");
    ForEachFile(files, false, kCatchReading, [&](std::size_t i, const std::string& path) {
      if (i > 0) throw std::runtime_error("disk on fire");
      g_changed.push_back(ExtractFileName(path));
    });
  }

 private:
  std::string folder_;
};

const bool g_probeFatal =
    RegisterCliCommand({"probe-fatal", "ends its run early", "", {}, true, [](TCliInvocation& inv) {
                          for (const auto& folder : BatchFolders(inv))
                            StartWorker<Tth_ProbeFatal>(*inv.host, inv.owner, folder);
                          return kExitOk;
                        }});

// --- Running ---------------------------------------------------------------------------------

struct TRun {
  int rc;
  std::string out, err;
};

struct TTerm {
  std::string input;
  bool stdinTty = false;
  bool stderrTty = false;
};

TRun RunInProcess(std::vector<std::string> args, const TTerm& term = {}) {
  args.insert(args.begin(), "roriroz-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  std::istringstream in(term.input);
  g_changed.clear();
  int rc = RunCli(static_cast<int>(argv.size()), argv.data(), out, err,
                  {&in, term.stdinTty, term.stderrTty});
  return {rc, out.str(), err.str()};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void Put(const std::string& path, const std::string& text) {
  fixture::WriteFile(path, fixture::B(text));
}

// A folder of two real MP3 files, a text file named .mp3 and a folder named .mp3.
struct TMusicFolder {
  TempDir dir;
  TMusicFolder() {
    fixture::FrameSpec f;
    fixture::WriteFile(dir / "one.mp3", fixture::Frames(f, 8));
    fixture::WriteFile(dir / "two.mp3", fixture::Frames(f, 8));
    Put(dir / "notes.mp3", "just some text, no audio\n");
    fs::create_directory(dir / "folder-named-like-a-file.mp3");
  }
  std::string path() const { return dir.path().string(); }
};

// Sets XDG_CONFIG_HOME for one test.
class TConfigHome {
 public:
  explicit TConfigHome(const std::string& folder) {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_ = v;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~TConfigHome() {
    if (old_)
      setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(CliDispatcher, UsageErrorsExitTwo) {
  TempDir dir;
  Put(dir / "broken.xml", "<l>\n<General>\n</l>\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "usage: roriroz-cli COMMAND"},
      {{"no-such-command"}, "unknown command 'no-such-command'"},
      {{"probe-args", "--bogus"}, "unknown option '--bogus'"},
      {{"probe-args", "-s"}, "unknown option '-s'"},
      {{"probe-args", "--value"}, "option '--value' needs a value"},
      {{"probe-args", "--flag=on"}, "option '--flag' takes no value"},
      {{"probe-args", "--tags", "v3"}, "invalid value for --tags: 'v3'"},
      {{"probe-args", "--tags"}, "option '--tags' needs a value"},
      {{"probe-plain", "--subdirs"}, "unknown option '--subdirs'"},
      {{"probe-args", "--lang", dir / "missing.xml"}, "language file not found"},
      {{"probe-args", "--lang", dir / "broken.xml"}, "line 3"},
  };
  for (const auto& c : cases) {
    TRun r = RunInProcess(c.args);
    EXPECT_EQ(r.rc, kExitUsage) << c.message;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliDispatcher, HelpListsCommandsAndOptions) {
  TRun list = RunInProcess({"--help"});
  EXPECT_EQ(list.rc, kExitOk);
  EXPECT_TRUE(Contains(list.out, "probe-args") && Contains(list.out, "records its arguments"));
  // The common options, the way to the version and what each exit status means.
  for (const char* part :
       {"usage: roriroz-cli COMMAND [options] DIR...", "--subdirs", "--tags VERSIONS",
        "--lang FILE", "--version", "exit codes:", "  2 ", "  130 ", "143"})
    EXPECT_TRUE(Contains(list.out, part)) << part;
  TRun help = RunInProcess({"probe-args", "--subdirs", "--help"});
  EXPECT_EQ(help.rc, kExitOk);
  // Each value is named; the named value of an option spec without one is VALUE.
  for (const char* part :
       {"usage: roriroz-cli probe-args [options] DIR...", "Records the parsed command line.",
        "--value VALUE", "--tags VERSIONS", "--lang FILE", "--dry-run", "--settings"})
    EXPECT_TRUE(Contains(help.out, part)) << part;
  TRun plain = RunInProcess({"probe-plain", "--help"});
  EXPECT_FALSE(Contains(plain.out, "--subdirs"));
}

TEST(CliDispatcher, ParsesCommonAndCommandOptions) {
  struct Case {
    std::vector<std::string> args;
    bool subdirs, confirm, yes, dryRun, noWarnings;
    int tags;
    std::vector<std::string> positional;
  } cases[] = {
      {{"a"}, false, false, false, false, false, 3, {"a"}},
      {{"--subdirs", "--confirm", "--yes", "--no-warnings", "a", "b"},
       true,
       true,
       true,
       false,
       true,
       3,
       {"a", "b"}},
      {{"--tags", "v1", "x"}, false, false, false, false, false, 1, {"x"}},
      {{"--tags=v2"}, false, false, false, false, false, 2, {}},
      {{"--tags", "v2,v1"}, false, false, false, false, false, 3, {}},
      {{"--tags", "none"}, false, false, false, false, false, 0, {}},
      // A dry run has to see each change to cancel it, so it confirms.
      {{"--dry-run"}, false, true, false, true, false, 3, {}},
      {{"--", "--subdirs", "-"}, false, false, false, false, false, 3, {"--subdirs", "-"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"probe-args"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(RunInProcess(args).rc, kExitOk);
    const TCommonOptions& o = g_last.common;
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(o.subdirs, c.subdirs);
    EXPECT_EQ(o.confirm, c.confirm);
    EXPECT_EQ(o.yes, c.yes);
    EXPECT_EQ(o.dryRun, c.dryRun);
    EXPECT_EQ(o.noWarnings, c.noWarnings);
    EXPECT_EQ(o.tagVersions, c.tags);
    EXPECT_EQ(g_last.preferences.TagVersionSet(), c.tags);
    EXPECT_EQ(g_last.preferences.SubDir, c.subdirs);
    EXPECT_EQ(g_last.positional, c.positional);
  }
  ASSERT_EQ(RunInProcess({"probe-args", "--value", "x", "--flag", "--value=y"}).rc, kExitOk);
  EXPECT_TRUE(g_last.Has("flag"));
  EXPECT_EQ(g_last.Value("value"), "y");
  EXPECT_EQ(g_last.Values("value"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(g_last.Value("absent", "def"), "def");
}

TEST(CliDispatcher, SettingsOptionTakesThePreferencesFromTheFile) {
  TempDir dir;
  TConfigHome home(dir.path().string());
  fs::create_directories(dir / "Roriroz");
  Put(dir / "Roriroz/roriroz.ini",
      "[Global]\nSubDir=1\nConfirm=1\nNoWarning=1\nv1=0\nTagCodePage=windows-1250\n"
      "[PrefRenaming]\nSpecialChar2=-\n");
  ASSERT_EQ(RunInProcess({"probe-args"}).rc, kExitOk);  // without --settings: built-in defaults
  EXPECT_FALSE(g_last.common.subdirs);
  EXPECT_EQ(g_last.preferences.SpecialChar[1], "_");
  EXPECT_EQ(g_last.deployment.TagCodePage, "ISO-8859-1");

  ASSERT_EQ(RunInProcess({"probe-args", "--settings"}).rc, kExitOk);
  EXPECT_TRUE(g_last.common.subdirs);
  EXPECT_TRUE(g_last.common.confirm);
  EXPECT_TRUE(g_last.common.noWarnings);
  EXPECT_EQ(g_last.common.tagVersions, 2);
  EXPECT_EQ(g_last.preferences.SpecialChar[1], "-");
  EXPECT_EQ(g_last.deployment.TagCodePage, "windows-1250");

  ASSERT_EQ(RunInProcess({"probe-args", "--settings", "--tags", "v1,v2"}).rc, kExitOk);
  EXPECT_EQ(g_last.common.tagVersions, 3);  // an explicit option wins
  EXPECT_TRUE(g_last.preferences.v1);
  EXPECT_FALSE(fs::exists(dir / "Roriroz/roriroz.ini~"));
}

// A settings or language file that is there but is no regular file (a FIFO, which an open
// would wait on for ever; a folder) is told with its cause; the run goes on with the defaults.
TEST(CliDispatcher, ASettingsOrLanguageFileThatIsNoFileIsToldNotWaitedOn) {
  TempDir dir;
  TConfigHome home(dir.path().string());
  fs::create_directories(dir / "Roriroz");
  const std::string ini = dir / "Roriroz/roriroz.ini";
  const std::string fifo = dir / "lang.xml";
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TRun r = RunInProcess({"probe-args", "--settings"});
  EXPECT_EQ(r.rc, kExitOk);
  EXPECT_TRUE(Contains(r.err, "the settings file " + ini +
                                  " could not be read (not a regular file); the defaults are used"))
      << r.err;
  EXPECT_FALSE(g_last.common.subdirs);
  fs::remove(ini);
  fs::create_directory(ini);
  r = RunInProcess({"probe-args", "--settings"});
  EXPECT_TRUE(Contains(r.err, "could not be read (Is a directory)")) << r.err;
  r = RunInProcess({"probe-args", "--lang", fifo});
  EXPECT_EQ(r.rc, kExitUsage);
  EXPECT_TRUE(Contains(r.err, "language file " + fifo + " cannot be read (not a regular file)"))
      << r.err;
}

TEST(CliBatch, PerFileErrorsArePrintedAndMakeTheExitCodeOne) {
  TMusicFolder music;
  TRun r = RunInProcess({"probe-walk", music.path()});
  EXPECT_EQ(r.rc, kExitFailed);
  EXPECT_EQ(r.err, "Could not read the file folder-named-like-a-file.mp3 . (Is a directory)\n");
  // A text file named .mp3 loads as an empty file: no failure of its own.
  std::sort(g_changed.begin(), g_changed.end());
  EXPECT_EQ(g_changed, (std::vector<std::string>{"notes.mp3", "one.mp3", "two.mp3"}));

  TRun quiet = RunInProcess({"probe-walk", "--no-warnings", music.path()});
  EXPECT_EQ(quiet.rc, kExitFailed);  // kept quiet, still a failure
  EXPECT_EQ(quiet.err, "");
}

TEST(CliBatch, AllFilesFineExitZero) {
  TempDir dir;
  fixture::WriteFile(dir / "one.mp3", fixture::Frames({}, 8));
  TRun r = RunInProcess({"probe-walk", dir.path().string() + "/"});
  EXPECT_EQ(r.rc, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(g_changed, (std::vector<std::string>{"one.mp3"}));
}

// A folder that cannot be read fails with the system's cause, as every other failure does.
TEST(CliBatch, BlankFolderTextSelectsNothingAndAFolderThatCannotBeReadFailsWithItsCause) {
  TRun blank = RunInProcess({"probe-walk", "   "});
  EXPECT_EQ(blank.rc, kExitOk);
  EXPECT_EQ(blank.err, "");
  EXPECT_TRUE(g_changed.empty());
  TempDir dir;
  fixture::WriteFile(dir / "file.mp3", fixture::Frames({}, 4));
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "file.mp3", "Not a directory"},
      {dir / "file.mp3/below", "Not a directory"},
  };
  for (const auto& [folder, cause] : cases) {
    TRun r = RunInProcess({"probe-walk", folder});
    EXPECT_EQ(r.rc, kExitFailed);
    EXPECT_EQ(r.err, "roriroz-cli: cannot read the folder " + folder + " (" + cause + ")\n");
    EXPECT_TRUE(g_changed.empty());
  }
}

// Root lists every folder, so the child drops to an ordinary user first.
TEST(CliBatch, UnreadableFolderIsReportedAndFails) {
  TempDir dir;
  fs::create_directory(dir / "locked");
  fixture::WriteFile(dir / "locked/a.mp3", fixture::Frames({}, 4));
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "locked", fs::perms::none);
  std::string locked = dir / "locked";
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        TRun r = RunInProcess({"probe-walk", locked});
        bool ok =
            r.rc == kExitFailed &&
            r.err == "roriroz-cli: cannot read the folder " + locked + " (Permission denied)\n" &&
            g_changed.empty();
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CliBatch, QuestionsAreAnsweredByFlagsOrTheTerminal) {
  TempDir dir;
  fixture::WriteFile(dir / "only.mp3", fixture::Frames({}, 4));
  const std::string question = "Would you like to write tag(s) into only.mp3 ?";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    TTerm term;
    bool changed;
    const char *inOut, *inErr;
  } cases[] = {
      {"no terminal", {"--confirm"}, {}, false, "", "no terminal to answer on"},
      {"--yes", {"--confirm", "--yes"}, {}, true, "", "[y/N] y"},
      {"--dry-run", {"--dry-run", "--yes"}, {"y\n", true}, false, "[dry run: Cancel]", ""},
      {"typed y", {"--confirm"}, {"y\n", true}, true, "", "[y/N] "},
      {"typed YES", {"--confirm"}, {" YES \n", true}, true, "", "[y/N] "},
      {"typed n", {"--confirm"}, {"n\n", true}, false, "", "[y/N] "},
      {"end of input", {"--confirm"}, {"", true}, false, "", "[y/N] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"probe-walk"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(dir.path().string());
    TRun r = RunInProcess(args, c.term);
    EXPECT_EQ(r.rc, kExitOk);  // a declined change is no failure
    EXPECT_EQ(!g_changed.empty(), c.changed);
    std::string& where = *c.inOut ? r.out : r.err;
    EXPECT_TRUE(Contains(where, question)) << where;
    EXPECT_TRUE(Contains(where, *c.inOut ? c.inOut : c.inErr)) << where;
  }
}

TEST(CliBatch, ProgressBarOnlyOnATerminal) {
  TMusicFolder music;
  TRun plain = RunInProcess({"probe-walk", "--no-warnings", music.path()});
  EXPECT_FALSE(Contains(plain.err, "\r"));
  TRun term = RunInProcess({"probe-walk", "--no-warnings", music.path()}, {"", false, true});
  std::vector<std::string> files;
  ListFilesWithExtension(music.path(), false, files, ".mp3");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_TRUE(Contains(term.err, "] 1/4 " + ExtractFileName(files[0])));
  EXPECT_TRUE(Contains(term.err, "] 4/4 " + ExtractFileName(files[3])));
  EXPECT_TRUE(term.err.ends_with("\r\033[K"));  // cleared when the window closes
}

// The real commands do not name their files to the host; each run's bar still shows them,
// and the second folder's run shows its own files.
TEST(CliBatch, ProgressBarNamesTheFilesOfEachFolder) {
  TempDir a, b;
  fixture::WriteFile(a / "first.mp3", fixture::Frames({}, 4));
  fixture::WriteFile(a / "second.mp3", fixture::Frames({}, 4));
  fixture::WriteFile(b / "other.mp3", fixture::Frames({}, 4));
  std::vector<std::string> inA;
  ListFilesWithExtension(a.path().string(), false, inA, ".mp3");
  ASSERT_EQ(inA.size(), 2u);
  TRun r =
      RunInProcess({"probe-walk-plain", a.path().string(), b.path().string()}, {"", false, true});
  EXPECT_EQ(r.rc, kExitOk);
  EXPECT_TRUE(Contains(r.err, "] 1/2 " + ExtractFileName(inA[0]))) << r.err;
  EXPECT_TRUE(Contains(r.err, "] 2/2 " + ExtractFileName(inA[1]))) << r.err;
  EXPECT_TRUE(Contains(r.err, "] 1/1 other.mp3")) << r.err;
}

// The window shows nothing when a run is cut short, but the files after the cut were never
// processed: the command line says so and does not exit 0.
TEST(CliBatch, RunEndedEarlyIsAFailure) {
  TempDir dir;
  fixture::WriteFile(dir / "a.mp3", fixture::Frames({}, 4));
  fixture::WriteFile(dir / "b.mp3", fixture::Frames({}, 4));
  TRun r = RunInProcess({"probe-fatal", dir.path().string()});
  EXPECT_EQ(r.rc, kExitFailed);
  EXPECT_EQ(g_changed.size(), 1u);
  EXPECT_EQ(r.err, "roriroz-cli: an unexpected error ended the run early: disk on fire\n");
}

TEST(CliBatch, MessagesComeFromTheLanguageFile) {
  TempDir dir;
  Put(dir / "xx.xml",
      R"(<l app="Roriroz"><General><FileReadingError value="Nečitelné: %s"/></General></l>)");
  Put(dir / "none.xml", "<l/>");
  TMusicFolder music;
  TRun r = RunInProcess({"probe-walk", "--lang", dir / "xx.xml", music.path()});
  Translator.LoadLanguageFile(dir / "none.xml");  // the defaults again for later tests
  EXPECT_EQ(r.rc, kExitFailed);
  EXPECT_EQ(r.err, "Nečitelné: folder-named-like-a-file.mp3 (Is a directory)\n");
}

// --- The program itself -----------------------------------------------------------------------

namespace {

TRun RunProgram(const std::vector<std::string>& args) {
  TempDir io;
  std::string outPath = io / "out", errPath = io / "err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int n = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(n, 0);
    std::vector<char*> argv;
    std::string program = RORIROZ_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fixture::ReadText(outPath),
          fixture::ReadText(errPath)};
}

}  // namespace

TEST(CliProgram, ExitCodesOfTheDispatcher) {
  TRun none = RunProgram({});
  EXPECT_EQ(none.rc, kExitUsage);
  EXPECT_TRUE(Contains(none.err, "usage: roriroz-cli COMMAND"));
  TRun help = RunProgram({"--help"});
  EXPECT_EQ(help.rc, kExitOk);
  EXPECT_TRUE(Contains(help.out, "commands:"));
  EXPECT_FALSE(Contains(help.out, "probe-"));  // the tests' commands are not in the program
  TRun unknown = RunProgram({"probe-args"});
  EXPECT_EQ(unknown.rc, kExitUsage);
  EXPECT_TRUE(Contains(unknown.err, "unknown command"));
}

// The same rules through a real batch command of the program.
TEST(CliProgram, BatchCommandOnFoldersThatYieldNothingOrCannotBeRead) {
  TempDir dir;
  fs::create_directories(dir / "music/album.mp3");
  struct Case {
    std::string folder;
    int rc;
    std::string err;
  } cases[] = {
      {"   ", kExitOk, ""},
      {dir / "music", kExitFailed, "Could not read the file album.mp3 . (Is a directory)\n"},
      {dir / "missing", kExitFailed,
       "roriroz-cli: cannot read the folder " + (dir / "missing") + " (No such file or directory)"},
  };
  for (const auto& c : cases) {
    TRun r = RunProgram({"write", "--artist", "X", c.folder});
    EXPECT_EQ(r.rc, c.rc) << c.folder;
    EXPECT_TRUE(c.err.empty() ? r.err.empty() : Contains(r.err, c.err)) << r.err;
  }
  TRun usage = RunProgram({"write", "--tags", "v7", dir / "music"});
  EXPECT_EQ(usage.rc, kExitUsage);
  EXPECT_TRUE(Contains(usage.err, "invalid value for --tags"));
}

// Every value of every command of the program is named (FIELD, FILE, N, ...), and each usage
// line names its operands as the text does.
TEST(CliProgram, HelpNamesEveryValue) {
  TRun list = RunProgram({"--help"});
  ASSERT_EQ(list.rc, kExitOk);
  std::istringstream lines(list.out.substr(list.out.find("commands:\n") + 10));
  std::string line;
  int commands = 0;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    TRun help = RunProgram({name, "--help"});
    EXPECT_EQ(help.rc, kExitOk) << name;
    EXPECT_FALSE(Contains(help.out, " VALUE")) << help.out;
    EXPECT_FALSE(Contains(help.out, "PATH")) << help.out;
    std::string usage = help.out.substr(0, help.out.find('\n'));
    EXPECT_TRUE(usage.rfind("usage: roriroz-cli " + name + " [options]", 0) == 0) << usage;
    ++commands;
  }
  EXPECT_GT(commands, 0);
}

// A stop asked before a run reaches no file; the summary says so and the status is 128 +
// the signal.
TEST(CliBatch, AStopSignalEndsTheRunsWithTheirSummary) {
  TMusicFolder music;
  NoteStopSignal(SIGTERM);
  TRun r = RunInProcess({"probe-walk", "--no-warnings", music.path(), music.path()});
  ResetStopSignal();
  EXPECT_EQ(r.rc, 143);
  EXPECT_TRUE(g_changed.empty());
  EXPECT_EQ(r.out, "Stopped after 0 of 8 files: 0 changed, 0 skipped, 0 failed\n");
}

// Every batch command prints what its runs did, once, for all its folders.
TEST(CliProgram, BatchCommandsPrintTheirSummaryLine) {
  TempDir dir;
  for (const char* folder : {"a", "b", "empty"}) fs::create_directories(dir / folder);
  fixture::WriteFile(dir / "a/one.mp3", fixture::Frames({}, 4));
  fixture::WriteFile(dir / "a/two.mp3", fixture::Frames({}, 4));
  fixture::WriteFile(
      dir / "b/three.mp3",
      fixture::Id3v2(3, fixture::Frame(3, "TPE1", fixture::TextBody(0, fixture::B("Y"))), 16) +
          fixture::Frames({}, 4));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"write", "--artist", "X", dir / "a", dir / "b"},
       "3 files: 3 written, 0 skipped, 0 failed\n"},
      {{"remove-tags", "--yes", dir / "b"}, "1 file: 1 removed, 0 skipped, 0 failed\n"},
      {{"capitalize", dir / "a"}, "2 files: 2 renamed, 0 unchanged, 0 skipped, 0 failed\n"},
      {{"write", "--artist", "X", dir / "empty"}, "No MP3 files in this folder\n"},
  };
  for (const auto& c : cases) {
    TRun r = RunProgram(c.args);
    EXPECT_EQ(r.rc, kExitOk) << r.err;
    EXPECT_EQ(r.out, c.line) << testing::PrintToString(c.args);
  }
}
