// The renaming commands of roriroz-cli, run as a program on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;

struct TResult {
  int code = -1;
  std::string out, err;
};

class CliRename : public ::testing::Test {
 protected:
  std::string Music(const std::string& rel = "") const {
    return rel.empty() ? dir_ / "music" : dir_ / ("music/" + rel);
  }
  void Song(const std::string& rel, std::vector<std::pair<std::string, std::string>> v2,
            int frames = 8) {
    Bytes tag;
    if (!v2.empty()) {
      Bytes body;
      for (const auto& [id, value] : v2)
        body = body + fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(value)));
      tag = fixture::Id3v2(3, body, 32);
    }
    fs::create_directories(fs::path(Music(rel)).parent_path());
    fixture::WriteFile(Music(rel), tag + fixture::Frames(fixture::FrameSpec{}, frames));
  }
  void Song(const std::string& rel, const std::string& artist, const std::string& title,
            const std::string& track = "1", int frames = 8) {
    Song(rel,
         {{"TPE1", artist}, {"TIT2", title}, {"TRCK", track}, {"TALB", "Album"}, {"TYER", "1999"}},
         frames);
  }
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      out.push_back(fs::relative(e.path(), dir_.path()).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }

  TResult Cli(std::vector<std::string> args) const {
    std::string outPath = dir_ / ".out", errPath = dir_ / ".err";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(RORIROZ_CLI_PATH)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(RORIROZ_CLI_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fixture::ReadText(outPath),
              fixture::ReadText(errPath)};
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

  fixture::TempDir dir_;
};

TEST_F(CliRename, RenameByFormulaWithItsOptions) {
  struct TCase {
    std::vector<std::string> options;
    std::string track, artist;
    std::vector<std::string> expected;
  };
  const TCase cases[] = {
      {{}, "07", "Abba", {"music/", "music/Abba - (7) - Song.mp3"}},
      {{"--pad", "3"}, "7", "Abba", {"music/", "music/Abba - (007) - Song.mp3"}},
      {{"--no-trim-track", "--pad", "3"}, "07", "Abba", {"music/", "music/Abba - (07) - Song.mp3"}},
      {{"--formula", "%Title [%Artist]"}, "1", "", {"music/", "music/song.mp3"}},  // blank: skipped
      {{"--formula", "%Title [%Artist]", "--keep-blank"}, "1", "", {"music/", "music/Song [].mp3"}},
      {{"--formula", "%Artist\\%Title", "--create-dirs"},
       "1",
       "AC\\DC",
       {"music/", "music/AC/", "music/AC/DC/", "music/AC/DC/Song.mp3"}},
      {{"--formula", "%Artist\\%Title"}, "1", "AC\\DC", {"music/", "music/AC_DC_Song.mp3"}},
      {{"--folder-formula", "%Artist (%Year)"},
       "1",
       "Abba",
       {"Abba (1999)/", "Abba (1999)/Abba - (1) - Song.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    fs::remove_all(Music());
    fs::remove_all(dir_ / "Abba (1999)");
    Song("song.mp3", c.artist, "Song", c.track);
    std::vector<std::string> args{"rename", Music()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TResult r = Cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Tree(), c.expected);
  }
}

TEST_F(CliRename, CountsAndExitCode) {
  Song("a.mp3", "A", "One");
  Song("A - (1) - Two.mp3", "A", "Two");
  Song("notag.mp3", {});
  Song("blank.mp3", "", "Blank");
  TResult r = Cli({"rename", Music()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("4 files: 1 renamed, 1 unchanged, 1 skipped, 1 failed"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("No tag found in notag.mp3 ."), std::string::npos) << r.err;

  r = Cli({"rename", Music(), "--no-warnings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.find("No tag found"), std::string::npos) << r.err;
}

TEST_F(CliRename, DryRunPrintsEveryQuestionAndChangesNothing) {
  Song("a.mp3", "A", "One");
  std::vector<std::string> before = Tree();
  TResult r = Cli({"rename", Music(), "--dry-run", "--folder-formula", "%Artist", "--overwrite"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Would you like to rename file a.mp3 to A - (1) - One.mp3 ?"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Would you like to rename file music to A ?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 file: 0 renamed, 0 unchanged, 1 skipped, 0 failed\n"
                       "Folders: 0 renamed, 0 unchanged, 1 skipped, 0 failed\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Tree(), before);
}

TEST_F(CliRename, OverwriteIsConfirmedAndHonoursTheAudioLength) {
  struct TCase {
    std::vector<std::string> options;
    int targetFrames;
    bool replaced;
  };
  const TCase cases[] = {
      {{"--overwrite"}, 8, false},  // the warning is answered Cancel without a terminal
      {{"--overwrite", "--yes"}, 8, true},
      {{"--overwrite", "--yes"}, 9, false},
      {{"--overwrite", "--yes", "--any-length"}, 9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    fs::remove_all(Music());
    Song("zz-src.mp3", "X", "T", "1", 8);
    // keeps its name; differs from the source in the album
    Song("X - (1) - T.mp3", {{"TPE1", "X"}, {"TIT2", "T"}, {"TRCK", "1"}, {"TALB", "Other"}},
         c.targetFrames);
    Bytes source = fixture::ReadFile(Music("zz-src.mp3"));
    std::vector<std::string> args{"rename", Music()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TResult r = Cli(args);
    EXPECT_EQ(r.code, c.replaced ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(Music("zz-src.mp3")), !c.replaced);
    EXPECT_EQ(fixture::ReadFile(Music("X - (1) - T.mp3")) == source, c.replaced);
  }
}

// b.mp3 is itself to be renamed to the free c.mp3: it is no target for a.mp3, and the counts
// say what happened.
TEST_F(CliRename, OverwriteNeverTakesAFileOfTheRunStillToCome) {
  Song("a.mp3", "X", "b");
  Song("b.mp3", "X", "c");
  TResult r = Cli({"rename", Music(), "--formula", "%Title", "--overwrite", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"music/", "music/a.mp3", "music/c.mp3"}));
  EXPECT_NE(r.out.find("2 files: 1 renamed, 0 unchanged, 0 skipped, 1 failed"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Error occured during renaming file a.mp3 . (b.mp3 is a file of this run "
                       "not renamed yet)"),
            std::string::npos)
      << r.err;
}

// The new name is a second hard link of the file: no rename can take it, with or without
// --overwrite, and the plan says so as the run then does.
TEST_F(CliRename, ANameThatIsAnotherLinkOfTheFileIsNotTaken) {
  Song("a.mp3", "X", "b");
  fs::create_hard_link(Music("a.mp3"), Music("b.mp3"));
  const std::string reason =
      "Error occured during renaming file a.mp3 . (b.mp3 is another name of the same file)";
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "--overwrite" : "plain");
    std::vector<std::string> args = {"rename", Music(), "--formula", "%Title"};
    if (overwrite) args.push_back("--overwrite");
    args.push_back("--plan");
    const TResult plan = Cli(args);
    EXPECT_EQ(plan.code, 0) << plan.err;
    EXPECT_NE(plan.out.find("collides-existing ./a.mp3 -> ./b.mp3 (" + reason + ")\n"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("unchanged ./b.mp3\n"), std::string::npos) << plan.out;
    args.back() = "--yes";
    const TResult run = Cli(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("2 files: 0 renamed, 1 unchanged, 0 skipped, 1 failed"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Tree(), (std::vector<std::string>{"music/", "music/a.mp3", "music/b.mp3"}));
    EXPECT_EQ(fs::hard_link_count(Music("a.mp3")), 2u);
  }
}

TEST_F(CliRename, CharacterCommandsAndCapitals) {
  struct TCase {
    std::vector<std::string> args;  // after the folder
    std::string before, after;
  };
  const TCase cases[] = {
      {{"rename-chars", "--space-to-underscore"}, "My Song.mp3", "My_Song.mp3"},
      {{"rename-chars", "--underscore-to-space"}, "My_Song.mp3", "My Song.mp3"},
      {{"rename-chars", "--replace", "o=0"}, "foo.mp3", "f00.mp3"},
      {{"rename-chars", "--replace", "==-"}, "a=b.mp3", "a-b.mp3"},
      {{"rename-chars", "--replace", "ř=r"}, "Dvořák.mp3", "Dvorák.mp3"},
      {{"rename-chars", "--diacritics"}, "Dvořák – Largo.mp3", "Dvorak – Largo.mp3"},
      {{"capitalize"}, "the beatles - let it be.MP3", "The Beatles - Let It Be.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove_all(Music());
    Song(c.before, "A", "T");
    std::vector<std::string> args{c.args.front(), Music()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    TResult r = Cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Tree(), (std::vector<std::string>{"music/", "music/" + c.after}));
    EXPECT_NE(r.out.find("1 file: 1 renamed"), std::string::npos) << r.out;
  }
  fs::remove_all(Music());
  Song("a b.mp3", "A", "T");
  TResult r = Cli({"capitalize", Music(), "--rename-folder"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "Music/A B.mp3"));
}

// Titles a downloaded tag may carry: the plan shows the names the run then gives, none holds
// a control character, and a playlist of them lists every file on a line of its own.
TEST_F(CliRename, ControlCharactersOfTagsNeverReachANameOrThePlaylist) {
  const std::pair<std::string, std::string> titles[] = {
      {"ti\x1b]0;pwned\x07tle\x1b[2J", "ti_]0;pwned_tle_[2J.mp3"},
      {"line one\nline two", "line one_line two.mp3"},
      {"tab\there\x7f"
       "del\x01soh",
       "tab_here_del_soh.mp3"},
      {"csi\xc2\x9b"
       "31m",
       "csi_31m.mp3"},  // ISO-8859-1 byte 0x9B in the tag
  };
  std::vector<std::string> expected{"music/"};
  for (std::size_t i = 0; i < std::size(titles); ++i) {
    Song("t" + std::to_string(i) + ".mp3", "A", titles[i].first);
    expected.push_back("music/" + titles[i].second);
  }
  std::sort(expected.begin(), expected.end());
  TResult plan = Cli({"rename", Music(), "--formula", "%Title", "--plan"});
  EXPECT_EQ(plan.code, 0) << plan.err;
  for (const auto& [title, name] : titles)
    EXPECT_NE(plan.out.find("-> ./" + name), std::string::npos) << plan.out;

  TResult r = Cli({"rename", Music(), "--formula", "%Title", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Tree(), expected);

  r = Cli({"playlist", Music(), dir_ / "list.m3u", "--order", "alphabetical"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines{"music/"};
  std::string text = fixture::ReadText(dir_ / "list.m3u");
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back("music/" + text.substr(at, end - at));
  EXPECT_EQ(lines, expected);
}

TEST_F(CliRename, UsageErrors) {
  fs::create_directories(Music());
  const std::vector<std::string> cases[] = {
      {"rename-chars", Music()},
      {"rename-chars", Music(), "--diacritics", "--space-to-underscore"},
      {"rename-chars", Music(), "--replace", "ab=c"},
      {"rename-chars", Music(), "--replace", "a="},
      {"rename", Music(), "--folder-formula", "%Artist", "--no-folder"},
      {"rename", Music(), "--any-length"},
      {"rename", Music(), "--pad", "x"},
      {"rename"},
  };
  for (const auto& args : cases) {
    TResult r = Cli(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.err;
  }
}

}  // namespace

namespace {

// The folder step of the first folder given renames a folder above the next one given (or
// that one itself, with --subdirs): the run follows it to its new name, so the plan, which
// moves nothing, and the run rename and count alike.
TEST_F(CliRename, AFolderGivenThatAnEarlierFolderStepMovedIsFollowed) {
  struct TCase {
    std::vector<std::string> options;
    std::vector<std::string> tree;
  };
  const std::vector<TCase> cases = {
      {{},
       {"music/", "music/F AlbA/", "music/F AlbA/1 Ta.mp3", "music/F AlbA/F AlbB/",
        "music/F AlbA/F AlbB/2 Tb.mp3"}},
      {{"--subdirs"},
       {"music/", "music/A/", "music/A/1 Ta.mp3", "music/A/F AlbB/", "music/A/F AlbB/2 Tb.mp3"}},
  };
  auto count = [](const std::string& out, const std::string& from) {
    const std::size_t at = out.find(from);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0]);
    fs::remove_all(Music());
    Song("A/a.mp3", {{"TIT2", "Ta"}, {"TRCK", "1"}, {"TALB", "AlbA"}});
    Song("A/sub/b.mp3", {{"TIT2", "Tb"}, {"TRCK", "2"}, {"TALB", "AlbB"}});
    std::vector<std::string> args = {"rename",    Music("A"),      Music("A/sub"),
                                     "--formula", "%Track %Title", "--folder-formula",
                                     "F %Album"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--plan");
    const TResult plan = Cli(args);
    ASSERT_EQ(plan.code, 0) << plan.err;
    args.back() = "--yes";
    const TResult run = Cli(args);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(Tree(), c.tree);
    for (const char* from : {"files: ", "Folders: "}) {
      std::string planned = count(plan.out, from), done = count(run.out, from);
      for (const char* word : {" would change", " renamed"})
        for (std::size_t at; (at = planned.find(word)) != std::string::npos;)
          planned.replace(at, std::string(word).size(), " changed");
      for (std::size_t at; (at = done.find(" renamed")) != std::string::npos;)
        done.replace(at, 8, " changed");
      for (std::size_t at; (at = planned.find(" would fail")) != std::string::npos;)
        planned.replace(at, 11, " failed");
      EXPECT_EQ(planned, done) << plan.out << run.out;
    }
  }
}

}  // namespace

namespace {

// Two folders given whose folder formula gives one new name: the plan sees the second collide
// with the name the first takes, as the run then fails on it.
TEST_F(CliRename, TwoFoldersGivenOneNewNameCollideInThePlanAsInTheRun) {
  Song("A1/x.mp3", {{"TIT2", "Tx"}, {"TALB", "Same"}});
  Song("A2/y.mp3", {{"TIT2", "Ty"}, {"TALB", "Same"}});
  std::vector<std::string> args = {"rename", Music("A1"),        Music("A2"), "--formula",
                                   "%Title", "--folder-formula", "F %Album",  "--plan"};
  const TResult plan = Cli(args);
  ASSERT_EQ(plan.code, 0) << plan.err;
  EXPECT_NE(plan.out.find("changes . -> ../F Same\n"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("collides-batch . -> ../F Same (Error occured during renaming folder "
                          "A2 . (F Same is the new name of " +
                          Music("A1") + ", renamed before in this run))\n"),
            std::string::npos)
      << plan.out;
  EXPECT_NE(plan.out.find("Folders: 1 would change, 0 unchanged, 0 skipped, 1 would fail\n"),
            std::string::npos)
      << plan.out;
  args.back() = "--yes";
  const TResult run = Cli(args);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.out.find("Folders: 1 renamed, 0 unchanged, 0 skipped, 1 failed\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
