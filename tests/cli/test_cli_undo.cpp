// roriroz-cli undo over the journal of the batch commands: runs taken back byte for byte,
// a run killed part-way, files changed since, the listing and the question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/CliRun.h"
#include "support/Fixture.h"
#include "undo/JournalFormat.h"
#include "undo/JournalStore.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;

Bytes Song(int n, std::size_t padding) {
  using namespace fixture;
  const Bytes frames =
      Frame(3, "TIT2", TextBody(0, B("Title " + std::to_string(n)))) +
      Frame(3, "TPE1", TextBody(0, B("Artist"))) +
      Frame(3, "APIC",
            Bytes{0} + B("image/png") + Bytes{0, 3, 0} + Repeat(static_cast<std::uint8_t>(n), 700));
  return Id3v2(3, frames, padding) + Frames(FrameSpec{}, 8, static_cast<std::uint8_t>(n)) +
         Id3v1({"V1 Title", "V1 Artist", "V1 Album", "1998", "c", 5, 17});
}

const auto Snapshot = fixture::TreeBytes;

class CliUndo : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(music() + "/cd1");
    for (int i = 0; i < 4; ++i)
      fixture::WriteFile(music() + (i < 2 ? "/cd1/" : "/") + "s" + std::to_string(i) + ".mp3",
                         Song(i, 1024));
  }
  std::string music() const { return scratch_ / "music"; }
  std::string state() const { return scratch_ / "state"; }
  fixture::TCliResult Cli(std::vector<std::string> args) {
    return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_, {{"XDG_STATE_HOME", state()}});
  }
  TJournalStore Store() const { return TJournalStore(state() + "/Roriroz/journal"); }

  fixture::TempDir scratch_;
};

// Each batch command that changes files, then undo: the folder is as before, byte for byte.
TEST_F(CliUndo, TakesBackEveryKindOfRun) {
  const std::vector<std::vector<std::string>> runs = {
      {"write", "--subdirs", "--title",
       "A title much longer than there is room for, " + std::string(2000, 'x'), "--yes"},
      {"write", "--subdirs", "--artist", "New", "--yes"},
      // the questions show the changes through a host of their own, which must pass the
      // journal on
      {"write", "--subdirs", "--artist", "Asked", "--confirm", "--yes"},
      {"track-order", "--subdirs", "--yes"},
      {"remove-tags", "--subdirs", "--yes"},
      {"sync", "--subdirs", "--from", "v2", "--yes"},
      {"tag-chars", "--subdirs", "--replace", "e=E", "--fields", "title,artist", "--yes"},
      {"tag-from-filename", "--subdirs", "--regex", "s(.*)", "--map", "1=title", "--yes"},
      {"rename", "--formula", "%Title - %Artist", "--folder-formula", "%Artist", "--yes"},
      {"rename", "--create-dirs", "--formula", "deep\\%Artist\\%Title", "--yes"},
      // s1.mp3 replaces s0.mp3, which the journal keeps
      {"rename", "--formula", "s0", "--overwrite", "--yes"},
      {"rename-chars", "--replace", "s=S", "--rename-folder", "--yes"},
      {"capitalize", "--rename-folder", "--yes"},
  };
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    const auto before = Snapshot(music());
    const bool renames = args[0].starts_with("rename") || args[0] == "capitalize";
    args.insert(args.begin() + 1, music() + (renames ? "/cd1" : ""));
    auto run = Cli(args);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_NE(Snapshot(music()), before) << "the run changed nothing";

    auto undo = Cli({"undo", "--yes"});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_NE(undo.out.find(" restored"), std::string::npos) << undo.out;
    EXPECT_TRUE(Snapshot(music()) == before);
  }
}

// Folders a rename made go with its undo; undoing the undo makes them again.
TEST_F(CliUndo, AnUndoOfRenamesIntoNewFoldersCanBeUndone) {
  const auto before = Snapshot(music());
  ASSERT_EQ(Cli({"rename", music() + "/cd1", "--create-dirs", "--formula", "new\\%Title",
                 "--folder-formula", "%Artist", "--yes"})
                .code,
            0);
  const auto renamed = Snapshot(music());
  ASSERT_TRUE(renamed.count("Artist/new/Title 0.mp3")) << renamed.size();
  for (int i = 0; i < 3; ++i) {
    auto undo = Cli({"undo", "--yes"});
    ASSERT_EQ(undo.code, 0) << undo.err;
    EXPECT_TRUE(Snapshot(music()) == (i % 2 == 0 ? before : renamed)) << i;
  }
}

// A run whose every rename failed keeps no journal, so undo takes back the run before it; a
// journal of no changes left by a killed run is listed as such, passed over by a plain undo
// and refused by name.
TEST_F(CliUndo, ARunThatChangedNothingIsNotTheRunToUndo) {
  const std::string one = scratch_ / "one";
  fs::create_directories(one);
  fixture::WriteFile(one + "/s.mp3", Song(7, 1024));
  // The name the formula gives is a second link of the file itself: that rename fails.
  fs::create_hard_link(one + "/s.mp3", one + "/Title 7.mp3");
  const auto before = Snapshot(one);
  ASSERT_EQ(Cli({"write", one, "--artist", "New", "--yes"}).code, 0);
  auto failed = Cli({"rename", one, "--formula", "%Title", "--yes"});
  ASSERT_EQ(failed.code, 1);
  ASSERT_NE(failed.err.find("(Title 7.mp3 is another name of the same file)"), std::string::npos)
      << failed.err;
  ASSERT_EQ(Store().ListRuns().size(), 1u) << "the failed run kept a journal";
  const std::string write = Store().ListRuns().at(0).id;

  const std::string killed = "29991231-235959-000000-1";
  Bytes file = journal::FileHeader() + journal::Encode(journal::TRunRecord{1, 1, "rename x"}) +
               journal::Encode(
                   journal::TRenameBefore{1, false, false, one + "/s.mp3", one + "/x.mp3", 1, 1}) +
               journal::Encode(journal::TRenameAfter{1, false, 1, 1});
  fixture::WriteFile(Store().Folder() + "/" + killed + ".journal", file);
  auto list = Cli({"undo", "--list"});
  EXPECT_NE(list.out.find(killed + "  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("0 files  rename x  [changed nothing]"), std::string::npos) << list.out;

  auto named = Cli({"undo", "--yes", killed});
  EXPECT_EQ(named.code, 1);
  EXPECT_NE(named.err.find("the run " + killed + " changed no file: there is nothing to undo"),
            std::string::npos)
      << named.err;
  auto undo = Cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.err.find("Undo " + write + " (write "), std::string::npos) << undo.err;
  EXPECT_EQ(undo.out.find("No MP3 files"), std::string::npos) << undo.out;
  EXPECT_TRUE(Snapshot(one) == before);
}

// Journaling turned off (UndoRuns 0) after journaled runs: the next run drops what was kept,
// so no older run (of another folder) is taken back as the last one. An undo asked for by
// its id meanwhile still takes its run back.
TEST_F(CliUndo, WithJournalingOffNoOlderRunIsTakenBackAsTheLast) {
  const std::string config = scratch_ / "config", older = scratch_ / "older";
  fs::create_directories(config + "/Roriroz");
  fs::create_directories(older);
  fixture::WriteFile(older + "/o.mp3", Song(9, 1024));
  const auto olderBefore = Snapshot(older);
  auto cli = [&](int runs, std::vector<std::string> args) {
    fixture::WriteFile(config + "/Roriroz/roriroz.ini",
                       fixture::B("[Global]\nUndoRuns=" + std::to_string(runs) + "\n"));
    args.push_back("--settings");
    return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_,
                               {{"XDG_STATE_HOME", state()}, {"XDG_CONFIG_HOME", config}});
  };
  ASSERT_EQ(cli(20, {"write", older, "--album", "Older", "--yes"}).code, 0);
  const auto olderAfter = Snapshot(older);
  ASSERT_EQ(Store().ListRuns().size(), 1u);
  const std::string kept = Store().ListRuns().at(0).id;

  // Undone by its id with journaling off: the run is kept for that undo.
  auto named = cli(0, {"undo", "--yes", kept});
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_TRUE(Snapshot(older) == olderBefore);
  ASSERT_EQ(cli(20, {"write", older, "--album", "Older", "--yes"}).code, 0);

  ASSERT_EQ(cli(0, {"write", music(), "--album", "Not kept", "--yes"}).code, 0);
  EXPECT_TRUE(Store().ListRuns().empty());
  auto list = cli(0, {"undo", "--list"});
  EXPECT_EQ(list.out.find("write "), std::string::npos) << list.out;
  auto undo = cli(0, {"undo", "--yes"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_NE(undo.err.find("there is no run to undo"), std::string::npos) << undo.err;
  EXPECT_TRUE(Snapshot(older) == olderAfter) << "the older run was taken back";
}

// A run the journal does not have, or a prefix of several: a usage error with one hint.
TEST_F(CliUndo, AnUnknownRunIsAUsageErrorWithOneHint) {
  ASSERT_EQ(Cli({"write", music(), "--album", "One", "--yes"}).code, 0);
  ASSERT_EQ(Cli({"write", music(), "--album", "Two", "--yes"}).code, 0);
  const std::pair<std::string, std::string> cases[] = {
      {"nosuchrun",
       "roriroz-cli undo: no run nosuchrun in the journal (see roriroz-cli undo "
       "--list)\n"},
      {"2", "roriroz-cli undo: several runs begin with 2 (see roriroz-cli undo --list)\n"},
  };
  for (const auto& [run, err] : cases) {
    auto undo = Cli({"undo", "--yes", run});
    EXPECT_EQ(undo.code, 2) << run;
    EXPECT_EQ(undo.err, err);
  }
}

// A run's description keeps a long value's start and end around an ellipsis, cut between
// characters, so that the list and the question stay readable.
TEST_F(CliUndo, ALongValueIsShortenedInTheRunsDescription) {
  const std::string title = "\xc4\x8d" + std::string(3000, 'T') + " the end";
  ASSERT_EQ(Cli({"write", music(), "--title", title, "--yes"}).code, 0);
  const auto runs = Store().ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::string& d = runs[0].description;
  EXPECT_LT(d.size(), 200u) << d;
  EXPECT_TRUE(d.starts_with("write " + music() + " --title '\xc4\x8dTTT")) << d;
  EXPECT_NE(d.find("TT\xe2\x80\xa6TTT"), std::string::npos) << d;
  EXPECT_TRUE(d.ends_with("TTT the end' --yes")) << d;
  auto undo = Cli({"undo", "--yes"});
  EXPECT_LT(undo.err.find('\n'), 300u) << undo.err;
}

TEST_F(CliUndo, ListsTheRunsNewestFirstAndMarksTheUndone) {
  ASSERT_EQ(Cli({"write", music(), "--artist", "One", "--yes"}).code, 0);
  ASSERT_EQ(Cli({"write", music(), "--artist", "Two Words", "--yes"}).code, 0);
  ASSERT_EQ(Cli({"undo", "--yes"}).code, 0);
  auto list = Cli({"undo", "--list"});
  EXPECT_EQ(list.code, 0);
  const auto runs = Store().ListRuns();
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(list.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << list.out;
  EXPECT_TRUE(lines[0].starts_with(runs[0].id + "  ")) << lines[0];
  EXPECT_NE(lines[0].find("2 files  undo " + runs[1].id), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("write " + music() + " --artist 'Two Words' --yes  [undone by " +
                          runs[0].id + "]"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[2].find("undone"), std::string::npos) << lines[2];
  EXPECT_NE(Cli({"undo", "--list"}).out.find(FormatRunDate(runs[2].startedNs)), std::string::npos);
}

TEST_F(CliUndo, AsksFirstAndChangesNothingWhenNotAnswered) {
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--yes"}).code, 0);
  const auto written = Snapshot(music());
  const std::string id = Store().ListRuns().at(0).id;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"undo"}, {"undo", "--dry-run"}, {"undo", id.substr(0, 15)}}) {
    auto r = Cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Asked as every question is (a dry run prints it with the changes).
    EXPECT_NE((r.out + r.err)
                  .find("Undo " + id + " (write " + music() + " --artist New --yes, 2 files, "),
              std::string::npos)
        << args.back() << ": " << r.err;
    EXPECT_EQ(Snapshot(music()), written);
  }
  EXPECT_EQ(Store().ListRuns().size(), 1u) << "a dry run and a declined undo keep no journal";
}

TEST_F(CliUndo, ReportsWhatCannotBeUndone) {
  struct TCase {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--yes"}).code, 0);
  const std::string id = Store().ListRuns().at(0).id;
  ASSERT_EQ(Cli({"undo", "--yes"}).code, 0);
  const TJournalRunInfo undo = Store().ListRuns().at(0);
  const std::string undone = "The run " + id + " was undone already (by " + undo.id + ").";
  const TCase cases[] = {
      {{"undo", "--yes", id}, 1, undone.c_str()},
      {{"undo", "--yes", "1999"}, 2, "no run 1999 in the journal"},
      {{"undo", "--yes", "a", "b"}, 2, "at most one RUN"},
      // options of the batch commands that mean nothing to an undo
      {{"undo", "--plan"}, 2, "unknown option '--plan'"},
      {{"undo", "--yes", "--subdirs"}, 2, "unknown option '--subdirs'"},
  };
  for (const TCase& c : cases) {
    auto r = Cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no count line for a refused undo";
  }
  // The undo that took it back is no longer kept: it is not named.
  fs::remove(undo.path);
  auto dropped = Cli({"undo", "--yes", id});
  EXPECT_EQ(dropped.code, 1);
  EXPECT_EQ(dropped.err, "roriroz-cli undo: The run " + id + " was undone already.\n");
  EXPECT_EQ(dropped.out, "");
  fs::remove_all(state());
  auto none = Cli({"undo", "--yes"});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("there is no run to undo"), std::string::npos) << none.err;
}

// One file retagged after the run: it is left as it is and named, the others are restored,
// and the exit status tells that not every file came back.
TEST_F(CliUndo, AFileChangedSinceIsLeftTheOthersRestored) {
  const auto before = Snapshot(music());
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--yes"}).code, 0);
  const std::string other = music() + "/s2.mp3";
  ASSERT_EQ(Cli({"write", music(), "--title", "Again", "--yes", "--no-warnings"}).code, 0);
  // Not through the journal: as another program would.
  fs::remove_all(state() + "/Roriroz/journal/" + Store().ListRuns().at(0).id + ".journal");
  const auto retagged = fixture::ReadFile(other);
  fs::remove(music() + "/s3.mp3");
  auto undo = Cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_NE(undo.err.find(other + " was left as it is (changed since the run)"), std::string::npos)
      << undo.err;
  EXPECT_NE(undo.err.find("s3.mp3 was left as it is (missing)"), std::string::npos) << undo.err;
  EXPECT_NE(undo.out.find("2 files: 0 restored, 0 skipped, 2 failed"), std::string::npos)
      << undo.out;
  EXPECT_EQ(fixture::ReadFile(other), retagged);
}

TEST_F(CliUndo, ADryRunKeepsNoJournal) {
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--dry-run"}).code, 0);
  // Changes nothing: the files have that artist.
  ASSERT_EQ(Cli({"write", music(), "--tags", "v2", "--artist", "Artist", "--yes"}).code, 0);
  EXPECT_FALSE(fs::exists(state()));
}

// SIGKILL in the middle of a write over many files: the journal holds what was done (the
// file in hand included), and its undo leaves every file as it was before the run.
TEST_F(CliUndo, ARunKilledPartWayIsUndoneCompletely) {
  const std::string many = scratch_ / "many";
  fs::create_directories(many);
  constexpr int kFiles = 2000;  // enough that a loaded machine still kills it part-way
  for (int i = 0; i < kFiles; ++i)
    fixture::WriteFile(many + "/f" + std::to_string(1000 + i) + ".mp3", Song(i, 0));
  const auto before = Snapshot(many);
  // Every file needs a rebuild (no room in its tag): a flush each, so the run takes a while.
  const std::string title = "A title that does not fit " + std::string(300, 't');
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_STATE_HOME", state().c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(RORIROZ_CLI_PATH, RORIROZ_CLI_PATH, "write", many.c_str(), "--title", title.c_str(),
          "--yes", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Killed once the journal holds 25 entries.
  const std::string folder = state() + "/Roriroz/journal";
  std::size_t entries = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (entries < 25 && std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder))
        if (auto parsed = journal::Parse(fixture::ReadFile(e.path().string()), false))
          entries = parsed->entries.size();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  const auto runs = Store().ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].complete);
  EXPECT_GE(runs[0].files, 25u);
  EXPECT_LT(runs[0].files, std::size_t{kFiles});
  EXPECT_NE(Cli({"undo", "--list"}).out.find("[ended part-way]"), std::string::npos);

  auto undo = Cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  const auto after = Snapshot(many);
  EXPECT_EQ(after.size(), before.size()) << "no temporary file is left";
  EXPECT_TRUE(after == before);
}

// A journal damaged in the middle, with a damaged header or of another format: listed as
// such, and an undo says why it cannot take the run back (whole), exit status 1.
TEST_F(CliUndo, AJournalThatCannotBeReadWholeIsListedAndRefused) {
  struct TCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* listed;
    const char* told;
  };
  const TCase cases[] = {
      {"damaged in the middle", [](Bytes& f) { f[f.size() / 3] ^= 0x10; }, "[damaged at byte ",
       "is damaged at byte "},
      {"damaged header", [](Bytes& f) { f[1] ^= 0x01; }, "[unreadable: damaged header]",
       "cannot be read (damaged header)"},
      {"another format", [](Bytes& f) { f[9] = 7; },
       "[unreadable: a journal of format 7; this version reads formats 2 to 3]",
       "cannot be read (a journal of format 7; this version reads formats 2 to 3)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state());
    ASSERT_EQ(Cli({"write", music(), "--artist", c.name, "--yes"}).code, 0);
    const auto written = Snapshot(music());
    ASSERT_EQ(Store().ListRuns().size(), 1u);
    const TJournalRunInfo run = Store().ListRuns().at(0);
    Bytes file = fixture::ReadFile(run.path);
    c.damage(file);
    fixture::WriteFile(run.path, file);

    auto list = Cli({"undo", "--list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_TRUE(list.out.starts_with(run.id + "  " + FormatRunDate(run.startedNs))) << list.out;
    EXPECT_NE(list.out.find(c.listed), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("ended part-way"), std::string::npos) << list.out;

    auto undo = Cli({"undo", "--yes"});
    EXPECT_EQ(undo.code, 1);
    EXPECT_NE(undo.err.find(c.told), std::string::npos) << undo.err;
    EXPECT_FALSE(Store().ListRuns().back().undone);
    if (std::string(c.name) != "damaged in the middle") {
      EXPECT_EQ(Snapshot(music()), written);
    }
  }
}

// While another process undoes a run (it holds its journal's lock), a second undo of it is
// refused at once and changes nothing.
TEST_F(CliUndo, ARunBeingUndoneIsNotUndoneTwice) {
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--yes"}).code, 0);
  const auto written = Snapshot(music());
  const TJournalRunInfo run = Store().ListRuns().at(0);
  const int fd = ::open(run.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto second = Cli({"undo", "--yes", run.id});
  ::close(fd);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("is being undone by another process"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "") << "the refusal alone, on standard error";
  EXPECT_EQ(Snapshot(music()), written);
  EXPECT_EQ(Store().ListRuns().size(), 1u) << "the refused undo keeps no journal";
  // Once the lock is gone, the run is undone as ever.
  EXPECT_EQ(Cli({"undo", "--yes", run.id}).code, 0);
  std::string why;
  EXPECT_TRUE(Store().FindRun(run.id, why)->undone);
}

// A run still going (another process's, which holds its journal) newer than the last one
// finished: a plain undo says it is still running rather than that there is none or undo the
// older one, and the listing marks it.
TEST_F(CliUndo, APlainUndoDuringARunSaysItIsStillRunning) {
  ASSERT_EQ(Cli({"write", music(), "--artist", "New", "--yes"}).code, 0);
  const auto written = Snapshot(music());
  auto live = Store().StartRun("write --title Going", {});
  fs::create_directory(music() + "/made");
  ASSERT_TRUE(live->BeforeMakingFolders({music() + "/made"}));
  auto undo = Cli({"undo", "--yes"});
  auto list = Cli({"undo", "--list"});
  live->Finish();
  EXPECT_EQ(undo.code, 1);
  EXPECT_NE(undo.err.find("is still running"), std::string::npos) << undo.err;
  EXPECT_NE(list.out.find("write --title Going  [running]"), std::string::npos) << list.out;
  fs::remove(music() + "/made");
  EXPECT_EQ(Snapshot(music()), written) << "the finished run is not undone";
}

// --overwrite onto a file the run's journal could not keep (on another file system and
// larger than its limit): the plan says the rename fails, with the run's reason; a file it
// can keep (a second name on its own file system, a small copy on another) is replaced.
TEST_F(CliUndo, ThePlanOfAnOverwriteKnowsWhetherTheReplacedFileCanBeKept) {
  char shm[] = "/dev/shm/roriroz-state-XXXXXX";
  struct stat here {
  }, there{};
  if (::mkdtemp(shm) == nullptr) GTEST_SKIP() << "/dev/shm cannot be written";
  const std::string other = shm;
  if (::stat(other.c_str(), &there) != 0 || ::stat(music().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the file system of the music";
  }
  struct TCase {
    bool otherFileSystem, big, kept;
  } const cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  const std::string over = music() + "/over";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.otherFileSystem ? "other" : "same") + " file system, " +
                 (c.big ? "600 MB" : "small"));
    fs::remove_all(over);
    fs::create_directories(over + "/sub");
    fixture::WriteFile(
        over + "/a.mp3",
        fixture::Id3v2(3, fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::B("t"))), 64) +
            fixture::Frames(fixture::FrameSpec{}, 8, 1));
    fixture::WriteFile(over + "/sub/t.mp3", fixture::Frames(fixture::FrameSpec{}, 8, 2));
    if (c.big) fs::resize_file(over + "/sub/t.mp3", std::uintmax_t{600} << 20);  // sparse
    const fixture::TEnvironment env = {{"XDG_STATE_HOME", c.otherFileSystem ? other : state()}};
    std::vector<std::string> args = {"rename",        over,          "--formula",    "sub\\%Title",
                                     "--create-dirs", "--overwrite", "--any-length", "--plan"};
    const auto plan = fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_, env);
    args.back() = "--yes";
    const auto run = fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_, env);
    const std::string why =
        "t.mp3, which the rename would replace, could not be kept for undo (a copy of 600 MB "
        "would take the journal over its size limit)";
    EXPECT_EQ(plan.out.starts_with(c.kept ? "replaces-existing ./a.mp3 -> ./sub/t.mp3"
                                          : "fails ./a.mp3 -> ./sub/t.mp3"),
              true)
        << plan.out;
    EXPECT_EQ(plan.out.find(why) != std::string::npos, !c.kept) << plan.out;
    EXPECT_EQ(run.err.find(why) != std::string::npos, !c.kept) << run.err;
    EXPECT_EQ(fs::exists(over + "/a.mp3"), !c.kept) << "the run does as planned";
  }
  fs::remove_all(other);
}

// A folder renamed with the files is counted as a folder, as the run counts it: in the list,
// the question and the undo's counts.
TEST_F(CliUndo, AFolderRenameIsCountedAsAFolder) {
  const auto before = Snapshot(music());
  auto run = Cli(
      {"rename", "--formula", "%Title", "--folder-formula", "%Artist", music() + "/cd1", "--yes"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_NE(run.out.find("Folders: 1 renamed"), std::string::npos) << run.out;
  auto list = Cli({"undo", "--list"});
  EXPECT_NE(list.out.find("  2 files, 1 folder  rename "), std::string::npos) << list.out;
  auto undo = Cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE((undo.out + undo.err).find(", 2 files, 1 folder, "), std::string::npos) << undo.err;
  EXPECT_NE(undo.out.find("2 files: 2 restored, 0 skipped, 0 failed\nFolders: 1 restored, 0 "
                          "unchanged, 0 skipped, 0 failed\n"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(Snapshot(music()), before);
}

// The folder's old name is taken again (the user made a new folder there): the folder is
// left, and so are the files in it, said so, not called missing.
TEST_F(CliUndo, FilesOfAFolderThatKeepsItsNewNameAreLeftSaidSo) {
  ASSERT_EQ(Cli({"rename", "--formula", "%Title", "--folder-formula", "%Artist", music() + "/cd1",
                 "--yes"})
                .code,
            0);
  fs::create_directory(music() + "/cd1");
  fixture::WriteFile(music() + "/cd1/notes.txt", fixture::B("mine"));
  const auto renamed = Snapshot(music());
  auto undo = Cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_NE(undo.err.find("/Artist was left as it is (the old name is taken)"), std::string::npos)
      << undo.err;
  for (const char* file : {"Title 0.mp3", "Title 1.mp3"})
    EXPECT_NE(undo.err.find(music() + "/Artist/" + file +
                            " was left as it is (its folder could not be renamed back)"),
              std::string::npos)
        << undo.err;
  EXPECT_EQ(undo.err.find("missing"), std::string::npos) << undo.err;
  EXPECT_EQ(Snapshot(music()), renamed);
}

using fixture::Links;

// One file under three names in a folder (itself, a hard link, a symlink to it), or two (a
// symlink alone: a rebuild gives it another inode): a tag run writes it once, under its first
// name, the plan and the run counting alike; undo brings back its bytes and keeps the links.
TEST_F(CliUndo, AFileUnderSeveralNamesIsWrittenOnceAndUndone) {
  const std::vector<std::vector<std::string>> runs = {
      {"track-order", "--tags", "v2"},
      // rebuilt: a later name would take another track number
      {"track-order", "--tags", "v2", "--title", std::string(2000, 'x')},
      {"write", "--title", "A title much longer than there is room for, " + std::string(2000, 'x')},
      {"tag-from-filename", "--regex", "(.)", "--map", "1=title"},
      {"remove-tags"},
  };
  for (const bool hardLink : {true, false}) {
    const std::string one = scratch_ / (hardLink ? "linked" : "lone");
    fs::create_directories(one);
    fixture::WriteFile(one + "/a.mp3", Song(7, 1024));
    if (hardLink) fs::create_hard_link(one + "/a.mp3", one + "/b.mp3");
    fs::create_symlink("a.mp3", one + "/c.mp3");
    const std::vector<std::string> names =
        hardLink ? std::vector<std::string>{"b", "c"} : std::vector<std::string>{"c"};
    const std::string files = std::to_string(names.size() + 1) + " files: ";
    const std::string unchanged = std::to_string(names.size()) + " unchanged, 0 skipped";
    const auto before = Snapshot(one);
    const auto links = Links(one);
    for (std::vector<std::string> args : runs) {
      SCOPED_TRACE(one + " " + args[0]);
      args.insert(args.begin() + 1, one);
      args.push_back("--plan");
      const auto plan = Cli(args);
      ASSERT_EQ(plan.code, 0) << plan.err;
      EXPECT_NE(plan.out.find("changes ./a.mp3"), std::string::npos) << plan.out;
      for (const std::string& name : names)
        EXPECT_NE(plan.out.find("unchanged ./" + name + ".mp3 (the same file as ./a.mp3)\n"),
                  std::string::npos)
            << plan.out;
      EXPECT_NE(plan.out.find("Plan: " + files + "1 would change, " + unchanged), std::string::npos)
          << plan.out;
      args.back() = "--yes";
      const auto run = Cli(args);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_NE(run.out.find(files + "1 "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(", " + unchanged + ", 0 failed"), std::string::npos) << run.out;
      const auto undo = Cli({"undo", "--yes"});
      EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
      EXPECT_NE(undo.out.find("1 file: 1 restored, 0 skipped, 0 failed"), std::string::npos)
          << undo.out;
      EXPECT_TRUE(Snapshot(one) == before);
      EXPECT_EQ(Links(one), links);
    }
  }
}

// The folders of one command are one run: a file of the first folder reached in the next
// under another name (a hard link; a symlink to it) is not written again there, in the plan
// as in the run; undo brings back the bytes and keeps the links.
TEST_F(CliUndo, TheFoldersOfOneCommandWriteAFileOnce) {
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "rebuilt" : "in place");
    const fixture::TempDir dir;
    const std::string one = dir / "one", two = dir / "two", three = dir / "three";
    for (const std::string& folder : {one, two, three}) fs::create_directories(folder);
    fixture::WriteFile(one + "/a.mp3", Song(7, 1024));
    fixture::WriteFile(three + "/s.mp3", Song(8, 1024));
    fixture::WriteFile(two + "/w.mp3", Song(9, 1024));  // first: x and y would get other tracks
    fs::create_hard_link(one + "/a.mp3", two + "/x.mp3");
    fs::create_symlink("../three/s.mp3", two + "/y.mp3");
    const std::string root = dir.path().string();
    const auto before = Snapshot(root);
    const auto links = Links(root);
    std::vector<std::string> args = {"track-order", one, three, two, "--tags", "v2", "--plan"};
    if (rebuild) args.insert(args.end(), {"--title", std::string(3000, 'T')});
    const auto plan = Cli(args);
    ASSERT_EQ(plan.code, 0) << plan.err;
    EXPECT_NE(plan.out.find("unchanged ./x.mp3 (the same file as " + one + "/a.mp3)\n"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("unchanged ./y.mp3 (the same file as " + three + "/s.mp3)\n"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("Plan: 5 files: 3 would change, 2 unchanged"), std::string::npos)
        << plan.out;
    args.erase(std::find(args.begin(), args.end(), "--plan"));
    args.push_back("--yes");
    const auto run = Cli(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("5 files: 3 written, 2 unchanged, 0 skipped, 0 failed"),
              std::string::npos)
        << run.out;
    const auto undo = Cli({"undo", "--yes"});
    EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_NE(undo.out.find("3 files: 3 restored, 0 skipped, 0 failed"), std::string::npos)
        << undo.out << undo.err;
    EXPECT_TRUE(Snapshot(root) == before);
    EXPECT_EQ(Links(root), links);
  }
}

// A run through a symlinked folder is journaled by the folder itself: once the link is gone
// (or points elsewhere), undo still finds the files.
TEST_F(CliUndo, ARunThroughALinkedFolderIsUndoneWithoutTheLink) {
  const std::vector<std::vector<std::string>> runs = {
      {"write", "--artist", "Via", "--subdirs"},
      {"rename", "--formula", "%Title - %Artist"},
  };
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0]);
    const std::string link = scratch_ / "linked";
    fs::create_directory_symlink(music(), link);
    const auto before = Snapshot(music());
    args.insert(args.begin() + 1, link);
    args.push_back("--yes");
    ASSERT_EQ(Cli(args).code, 0);
    ASSERT_NE(Snapshot(music()), before);
    fs::remove(link);
    fs::create_directory(link);  // another folder of the name
    const auto undo = Cli({"undo", "--yes"});
    EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_TRUE(Snapshot(music()) == before);
    EXPECT_TRUE(fs::is_empty(link));
    fs::remove(link);
  }
}

// The (changed, unchanged) counts of a plan's count line or a run's summary line.
std::pair<int, int> Counts(const std::string& out, bool plan) {
  static const std::regex planLine("Plan: \\d+ files?: (\\d+) would change, (\\d+) unchanged");
  static const std::regex runLine("\\d+ files?: (\\d+) (?:written|renamed), (\\d+) unchanged");
  std::smatch m;
  if (!std::regex_search(out, m, plan ? planLine : runLine)) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// Folders given that overlap (one twice, a link to it, a subfolder of one given with
// --subdirs) reach some files twice, under the same path or another: each file is taken
// once, as by the first folder alone, and the plan counts what the run then does.
TEST_F(CliUndo, AFileReachedByTwoFoldersGivenIsTakenOnce) {
  struct TCase {
    std::vector<std::string> command;
    std::vector<std::string> folders;  // below the scratch folder; the first covers them all
  };
  const std::vector<TCase> cases = {
      {{"track-order", "--tags", "v2", "--subdirs"}, {"music", "music/cd1", "music/."}},
      {{"write", "--artist", "X"}, {"music", "music"}},
      {{"write", "--artist", "X"}, {"music", "linked"}},
      {{"rename", "--formula", "%Title x"}, {"music", "music"}},
      {{"rename", "--formula", "%Title x"}, {"music", "linked"}},
      {{"rename", "--formula", "%Title x", "--subdirs"}, {"music", "music/cd1"}},
  };
  fs::create_directory_symlink("music", scratch_ / "linked");
  const std::string ref = scratch_ / "ref";
  fs::copy(music(), ref, fs::copy_options::recursive);
  const auto before = Snapshot(music());
  for (const TCase& c : cases) {
    std::string trace;
    for (const auto& f : c.folders) trace += " " + f;
    SCOPED_TRACE(c.command[0] + trace);
    std::vector<std::string> args = c.command;
    for (const std::string& f : c.folders) args.push_back(scratch_ / f);
    args.push_back("--plan");
    const auto plan = Cli(args);
    ASSERT_EQ(plan.code, 0) << plan.err;
    args.back() = "--yes";
    const auto run = Cli(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(Counts(plan.out, true), Counts(run.out, false)) << plan.out << run.out;
    const auto after = Snapshot(music());
    const auto undo = Cli({"undo", "--yes"});
    EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
    EXPECT_TRUE(Snapshot(music()) == before) << undo.out;
    std::vector<std::string> alone = c.command;
    alone.insert(alone.end(), {ref, "--yes"});
    ASSERT_EQ(Cli(alone).code, 0);
    EXPECT_TRUE(after == Snapshot(ref)) << plan.out << run.out;
    fs::remove_all(ref);
    fs::copy(music(), ref, fs::copy_options::recursive);
  }
}

// The run filled the disk of its journal: the undo, which has no room for a journal of its
// own, asks whether to go on without one, as it asks whether to start (--yes answers both).
TEST_F(CliUndo, WithoutRoomForItsJournalTheUndoAsksToGoOnWithoutIt) {
  const std::string state = scratch_ / "small";
  fs::create_directories(state);
  if (::mount("tmpfs", state.c_str(), "tmpfs", 0, "size=32k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  struct TUnmount {
    std::string path;
    ~TUnmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{state};
  for (int i = 4; i < 80; ++i)
    fixture::WriteFile(music() + "/s" + std::to_string(i) + ".mp3", Song(i, 1024));
  const auto before = Snapshot(music());
  auto cli = [&](std::vector<std::string> args) {
    return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_, {{"XDG_STATE_HOME", state}});
  };
  const auto run = cli({"write", music(), "--subdirs", "--title", "New", "--yes"});
  ASSERT_NE(run.out.find(" failed"), std::string::npos) << run.out;
  ASSERT_EQ(run.out.find(" 0 failed"), std::string::npos) << "the journal's disk did not fill";
  const auto undo = cli({"undo", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("Go on without it? What this undo restores from here on cannot be "
                          "undone in turn. [y/N] y\n"),
            std::string::npos)
      << undo.err;
  EXPECT_TRUE(Snapshot(music()) == before) << undo.out << undo.err;
}

}  // namespace
