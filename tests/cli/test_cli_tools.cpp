// The playlist and unfilled commands of roriroz-cli, run as a program on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::operator+;
using L = std::vector<std::string>;

struct TResult {
  int code = -1;
  std::string out, err;
};

L Lines(const std::string& text) {
  L out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class CliTools : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = dir_ / "music";
    // Track 2 and 1 in ID3v2, track 26 in ID3v1 only, no tags at all.
    Song("01 b.mp3", {{"TIT2", "beta"}, {"TPE1", "Ann"}, {"TRCK", "2"}, {"TPOS", "1"}});
    Song("02 a.mp3", {{"TIT2", "Alpha"}, {"TRCK", "1"}, {"TPOS", "2"}, {"TCOM", "Bo"}});
    Song("CD2/03 c.mp3", {}, fixture::V1Spec{"gamma", "Cy", "Jazz", "1990", "", 26, 17});
    Song("none.mp3", {});
  }
  void Song(const std::string& rel, std::vector<std::pair<std::string, std::string>> v2,
            std::optional<fixture::V1Spec> v1 = std::nullopt) {
    Bytes tag;
    if (!v2.empty()) {
      Bytes body;
      for (const auto& [id, value] : v2)
        body = body + fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(value)));
      tag = fixture::Id3v2(3, body, 32);
    }
    Bytes file = tag + fixture::Frames(fixture::FrameSpec{}, 8);
    if (v1) file = file + fixture::Id3v1(*v1);
    const fs::path path = fs::path(music_) / rel;
    fs::create_directories(path.parent_path());
    fixture::WriteFile(path.string(), file);
  }

  TResult Cli(std::vector<std::string> args, const std::string& cwd = {},
              const char* locale = nullptr) const {
    const std::string outPath = dir_ / ".out", errPath = dir_ / ".err";
    pid_t pid = fork();
    if (pid == 0) {
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      if (locale != nullptr) setenv("LC_ALL", locale, 1);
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
  std::string music_;
};

TEST_F(CliTools, PlaylistOrdersAndForms) {
  const std::string out = dir_ / "list.m3u";
  const struct {
    std::vector<std::string> options;
    L lines;
    int entries, leftOut;
  } cases[] = {
      // The default: track order, simple, relative; the file without tags is left out.
      {{"--subdirs"}, {"02 a.mp3", "01 b.mp3", "CD2/03 c.mp3"}, 3, 1},
      {{"--subdirs", "--order", "title", "--extended"},
       {"#EXTM3U", "#EXTINF:0, - Alpha", "02 a.mp3", "#EXTINF:0,Ann - beta", "01 b.mp3",
        "#EXTINF:0,Cy - gamma", "CD2/03 c.mp3"},
       3,
       1},
      {{"--subdirs", "--order=disc-track", "--full-path"},
       {music_ + "/01 b.mp3", music_ + "/02 a.mp3", music_ + "/CD2/03 c.mp3"},
       3,
       1},
      {{"--order", "album-title"}, {"02 a.mp3", "01 b.mp3"}, 2, 1},
      {{"--subdirs", "--tags", "v1"}, {"CD2/03 c.mp3"}, 1, 3},
  };
  for (const auto& c : cases) {
    const std::string name = testing::PrintToString(c.options);
    std::vector<std::string> args{"playlist", music_, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TResult r = Cli(args);
    EXPECT_EQ(Lines(fixture::ReadText(out)), c.lines) << name;
    EXPECT_EQ(r.code, 1) << name << ": a file was left out";
    auto count = [](int n, const std::string& one, const std::string& many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    EXPECT_EQ(r.out, "Playlist: " + count(c.entries, "entry", "entries") + ", " +
                         count(c.leftOut, "file", "files") + " left out, written to " + out + "\n")
        << name;
    EXPECT_NE(r.err.find("No tag found in none.mp3 ."), std::string::npos) << name;
  }
}

TEST_F(CliTools, PlaylistWithEveryFileListedExitsZero) {
  const std::string out = dir_ / "list.m3u";
  TResult r = Cli({"playlist", music_, out, "--order", "alphabetical", "--subdirs"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Playlist: 4 entries, 0 files left out, written to " + out + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(fixture::ReadText(out)), (L{"01 b.mp3", "02 a.mp3", "CD2/03 c.mp3", "none.mp3"}));
  // A relative folder with a trailing slash gives the same relative lines.
  r = Cli({"playlist", "music/", "rel.m3u", "--order", "alphabetical"}, dir_.path().string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(fixture::ReadText(dir_ / "rel.m3u")), (L{"01 b.mp3", "02 a.mp3", "none.mp3"}));
  // --no-warnings keeps the messages back, not the exit status.
  r = Cli({"playlist", music_, out, "--no-warnings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
}

// An OUTPUT that names a song (a slip for .m3u, or one of the very files listed) is left as
// it is: the message says why, nothing is written, exit status 1.
TEST_F(CliTools, PlaylistNeverReplacesASong) {
  const std::string other = dir_ / "other.mp3";
  fixture::WriteFile(other, fixture::ReadFile(music_ + "/02 a.mp3"));
  for (const std::string& out : {other, music_ + "/02 a.mp3"}) {
    const fixture::Bytes before = fixture::ReadFile(out);
    const TResult r = Cli({"playlist", music_, out, "--order", "alphabetical"});
    EXPECT_EQ(r.code, 1) << out;
    EXPECT_EQ(r.err, "Could not save the file " + out +
                         " . (the name is that of an MP3 file, not of a playlist)\n");
    EXPECT_EQ(r.out, "Playlist: 3 entries, 0 files left out, not written\n");
    EXPECT_EQ(fixture::ReadFile(out), before);
  }
}

// The order is the collation of the user's locale: Czech sorts "ch" after "h".
TEST_F(CliTools, PlaylistSortsInTheUsersLocale) {
  fs::remove_all(music_);
  Song("1.mp3", {{"TIT2", "hrad"}});
  Song("2.mp3", {{"TIT2", "chata"}});
  Song("3.mp3", {{"TIT2", "Cesta"}});
  const std::string out = dir_ / "list.m3u";
  const struct {
    const char* locale;
    L lines;
  } cases[] = {{"C.UTF-8", {"3.mp3", "2.mp3", "1.mp3"}},
               {"cs_CZ.UTF-8", {"3.mp3", "1.mp3", "2.mp3"}},
               {"en_US.UTF-8", {"3.mp3", "2.mp3", "1.mp3"}}};
  for (const auto& c : cases) {
    const TResult r = Cli({"playlist", music_, out, "--order", "title"}, {}, c.locale);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(fixture::ReadText(out)), c.lines) << c.locale;
  }
}

TEST_F(CliTools, PlaylistUsageErrors) {
  const std::string out = dir_ / "list.m3u";
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"playlist"}, "give a folder DIR and a playlist file OUTPUT"},
      {{"playlist", music_}, "give a folder DIR and a playlist file OUTPUT"},
      {{"playlist", music_, out, "extra"}, "give a folder DIR and a playlist file OUTPUT"},
      {{"playlist", music_, out, "--order", "random"}, "--order must be alphabetical"},
      {{"playlist", music_, out, "--order", "alphabetical", "--extended"},
       "--order alphabetical writes a simple playlist"},
      {{"playlist", music_, out, "--order"}, "option '--order' needs a value"},
      // It asks nothing before writing, so the options that answer questions are refused
      // rather than taken and ignored.
      {{"playlist", music_, out, "--dry-run"}, "unknown option '--dry-run'"},
      {{"playlist", music_, out, "--confirm"}, "unknown option '--confirm'"},
      {{"playlist", music_, out, "--yes"}, "unknown option '--yes'"},
  };
  for (const auto& c : cases) {
    const TResult r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

// The help lists what the command takes: the five common options, not the question ones;
// an existing playlist is left alone by a refused option.
TEST_F(CliTools, PlaylistTakesNoQuestionOptions) {
  const TResult help = Cli({"playlist", "--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* option : {"--subdirs", "--tags", "--no-warnings", "--lang", "--settings"})
    EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  for (const char* option : {"--dry-run", "--confirm", "--yes"})
    EXPECT_EQ(help.out.find(option), std::string::npos) << option;
  const std::string out = dir_ / "keep.m3u";
  fixture::WriteFile(out, fixture::B("my hand-made list\n"));
  const TResult r = Cli({"playlist", music_, out, "--dry-run"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(fixture::ReadText(out), "my hand-made list\n");
  // The commands that change files still take them.
  EXPECT_NE(Cli({"write", "--help"}).out.find("--dry-run"), std::string::npos);
}

// Names a player would misread: "#..." is written as "./#...", a name with a line break
// is left out with a message.
TEST_F(CliTools, PlaylistOfOddNames) {
  fs::remove_all(music_);
  Song("#EXTINF:x.mp3", {{"TRCK", "1"}});
  Song("a.mp3", {{"TRCK", "2"}});
  Song("new\nline.mp3", {{"TRCK", "3"}});
  const std::string out = dir_ / "list.m3u";
  const TResult r = Cli({"playlist", music_, out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Lines(fixture::ReadText(out)), (L{"./#EXTINF:x.mp3", "a.mp3"}));
  EXPECT_EQ(r.out, "Playlist: 2 entries, 1 file left out, written to " + out + "\n");
  EXPECT_EQ(r.err,
            "The name new\\nline.mp3 holds a line break, which a playlist cannot hold; the file "
            "is left out.\n");
}

// A disc written as n/m, as most taggers write it, is disc n: the discs are not interleaved.
TEST_F(CliTools, PlaylistDiscTrackOfATwoDiscSet) {
  fs::remove_all(music_);
  for (int d : {1, 2})
    for (int t : {1, 2})
      Song("cd" + std::to_string(d) + "-t" + std::to_string(t) + ".mp3",
           {{"TRCK", std::to_string(t) + "/2"}, {"TPOS", std::to_string(d) + "/2"}});
  const std::string out = dir_ / "list.m3u";
  // Collected in name order, so the track order alone would interleave the discs.
  const TResult r = Cli({"playlist", music_, out, "--order", "disc-track"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(fixture::ReadText(out)),
            (L{"cd1-t1.mp3", "cd1-t2.mp3", "cd2-t1.mp3", "cd2-t2.mp3"}));
}

TEST_F(CliTools, PlaylistFailuresKeepTheOldPlaylist) {
  const std::string out = dir_ / "list.m3u";
  fixture::WriteFile(out, fixture::B("old\n"));
  TResult r = Cli({"playlist", dir_ / "missing", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "roriroz-cli: cannot read the folder " + (dir_ / "missing") +
                       " (No such file or directory)\n");
  EXPECT_EQ(fixture::ReadText(out), "old\n");
  const std::string nowhere = dir_ / "no/such/folder/list.m3u";
  r = Cli({"playlist", music_, nowhere, "--order", "alphabetical"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Playlist: 3 entries, 0 files left out, not written\n");
  EXPECT_EQ(r.err, "Could not save the file " + nowhere + " . (No such file or directory)\n");
  r = Cli({"playlist", music_, nowhere, "--order", "alphabetical", "--no-warnings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
}

TEST_F(CliTools, UnfilledCriteria) {
  fs::create_symlink(dir_ / "gone.mp3", music_ + "/zz.mp3");  // cannot be read
  const struct {
    std::vector<std::string> options;
    L lines;
  } cases[] = {
      {{}, {"./none.mp3"}},
      {{"--subdirs", "--or"}, {"./01 b.mp3", "./02 a.mp3", "./CD2/03 c.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", "v2:artist"}, {"./02 a.mp3", "./CD2/03 c.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", "v1:artist,v2:composer"}, {"./01 b.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", "v1:artist,v2:composer", "--or"},
       {"./01 b.mp3", "./02 a.mp3", "./CD2/03 c.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", "v1,v2:disc"}, {"./none.mp3"}},
      {{"--subdirs", "--missing", "V2:Disc", "--or"}, {"./CD2/03 c.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", ""},
       {"./01 b.mp3", "./02 a.mp3", "./CD2/03 c.mp3", "./none.mp3"}},
      {{"--subdirs", "--missing", "", "--or"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"unfilled", music_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const TResult r = Cli(args);
    EXPECT_EQ(Lines(r.out), c.lines) << testing::PrintToString(c.options);
    EXPECT_EQ(r.code, 1) << "zz.mp3 cannot be read";
    EXPECT_EQ(r.err, "Could not read the file zz.mp3 . (No such file or directory)\n");
  }
}

TEST_F(CliTools, UnfilledJsonAndRelativeFolder) {
  TResult r = Cli({"unfilled", music_, "--subdirs", "--missing", "v2:title", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const L lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first, nlohmann::json::parse(
                       R"({"path": ")" + music_ +
                       R"(/CD2/03 c.mp3", "hasV1": true, "hasV2": false, "filledV1": ["artist",
                       "album", "title", "track", "year", "genre"], "filledV2": []})"));
  EXPECT_EQ(nlohmann::json::parse(lines[1])["path"], music_ + "/none.mp3");
  r = Cli({"unfilled", "music", "--json"}, dir_.path().string());
  EXPECT_EQ(nlohmann::json::parse(Lines(r.out).at(0))["path"], music_ + "/none.mp3");
  r = Cli({"unfilled", "./music/", "--missing", "v1"}, dir_.path().string());
  EXPECT_EQ(Lines(r.out), (L{"./01 b.mp3", "./02 a.mp3", "./none.mp3"}));
  EXPECT_EQ(r.code, 0);
}

TEST_F(CliTools, UnfilledUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"unfilled"}, "give one folder DIR"},
      {{"unfilled", music_, music_}, "give one folder DIR"},
      {{"unfilled", music_, "--missing", "v1,v1:artist"}, "exclude each other"},
      {{"unfilled", music_, "--missing", "v2:disc,v2"}, "exclude each other"},
      {{"unfilled", music_, "--missing", "v1:composer"}, "unknown field in 'v1:composer'"},
      {{"unfilled", music_, "--missing", "v1:disc"}, "unknown field in 'v1:disc'"},
      {{"unfilled", music_, "--missing", "v2:colour"}, "unknown field in 'v2:colour'"},
      {{"unfilled", music_, "--missing", "v3"}, "--missing takes v1, v2"},
      {{"unfilled", music_, "--missing", "v1,,v2"}, "--missing takes v1, v2"},
      {{"unfilled", music_, "--missing", "v1artist"}, "unknown field in 'v1artist'"},
      // It changes nothing and asks nothing: the options that answer questions are refused.
      {{"unfilled", music_, "--dry-run"}, "unknown option '--dry-run'"},
      {{"unfilled", music_, "--confirm"}, "unknown option '--confirm'"},
      {{"unfilled", music_, "--yes"}, "unknown option '--yes'"},
  };
  for (const auto& c : cases) {
    const TResult r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const TResult help = Cli({"unfilled", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("\n  --subdirs "), std::string::npos);
  for (const char* option : {"--dry-run", "--confirm", "--yes"})
    EXPECT_EQ(help.out.find(option), std::string::npos) << option;
}

}  // namespace
