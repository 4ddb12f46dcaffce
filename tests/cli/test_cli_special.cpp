// Special files named like songs: a FIFO without a writer would hold an ordinary open for
// ever. Every command that opens the folder's files ends, fails that file as it fails a
// folder, and goes on with the others.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/Fixture.h"

namespace {

using fixture::operator+;
using fixture::TempDir;

// Longer than any of these runs takes; a hung one is killed by its alarm.
constexpr unsigned kTimeOutSeconds = 30;

struct TCliResult {
  int code = -1;  // -1: did not exit (killed when it hung)
  std::string err;
};

TCliResult RunWithTimeOut(const std::vector<std::string>& args, const TempDir& scratch) {
  const std::string errPath = scratch / "stderr.txt";
  std::vector<char*> argv{const_cast<char*>(RORIROZ_CLI_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    alarm(kTimeOutSeconds);  // kept across exec
    execv(RORIROZ_CLI_PATH, argv.data());
    _exit(127);
  }
  TCliResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.err = fixture::ReadText(errPath);
  return r;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliSpecialFiles, AFifoNamedLikeASongNeverHoldsARun) {
  TempDir scratch, music;
  const std::string fifo = music / "x.mp3", song = music / "a.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const fixture::Bytes audio = fixture::Frames(fixture::FrameSpec{}, 12, 0x5A);
  struct TCase {
    std::vector<std::string> args;
    std::string message;
    bool songChanged;  // the song beside it was written
  };
  const std::string readError = "Could not read the file x.mp3 . (not a regular file)";
  const TCase cases[] = {
      {{"info", fifo}, "could not read the file " + fifo + " (not a regular file)", false},
      {{"remove-tags", music.path().string(), "--yes"}, readError, true},
      {{"rename", music.path().string(), "--formula", "%Title", "--dry-run"}, readError, false},
      {{"write", music.path().string(), "--artist", "New"}, readError, true},
      {{"tag-chars", music.path().string(), "--diacritics", "--fields", "title"}, readError, false},
      {{"sync", music.path().string(), "--from", "v1"}, readError, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const fixture::Bytes before = fixture::Id3v2(3, {}, 100) + audio;
    fixture::WriteFile(song, before);
    const TCliResult r = RunWithTimeOut(c.args, scratch);
    EXPECT_EQ(r.code, 1) << "ended, with a failed file";
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    EXPECT_EQ(fixture::ReadFile(song) != before, c.songChanged);
  }
}

// Without --subdirs a folder named like a song is one of the run's files: listed, counted and
// failed, with what it is as the cause, by the run, its plan and info alike.
TEST(CliSpecialFiles, AFolderNamedLikeASongFailsSayingItIsAFolder) {
  TempDir scratch, music;
  std::filesystem::create_directory(music / "sub.mp3");
  fixture::WriteFile(music / "a.mp3",
                     fixture::Id3v2(3, {}, 100) + fixture::Frames(fixture::FrameSpec{}, 12, 0x5A));
  const std::string dir = music.path().string(), folder = music / "sub.mp3";
  const std::string message = "Could not read the file sub.mp3 . (Is a directory)";
  struct TCase {
    std::vector<std::string> args;
    std::string out, err;  // a line each must hold
  };
  const TCase cases[] = {
      {{"write", dir, "--artist", "Q"}, "2 files: 1 written, 0 skipped, 1 failed", message},
      {{"rename", dir, "--formula", "%Artist", "--plan"}, "fails ./sub.mp3 (" + message + ")", ""},
      {{"info", folder},
       "  could not be read (Is a directory)",
       "could not read the file " + folder + " (Is a directory)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const fixture::TCliResult r = fixture::RunProgram(RORIROZ_CLI_PATH, c.args, scratch);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.out, c.out + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
  }
}

}  // namespace
