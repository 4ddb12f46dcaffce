// SIGINT and SIGTERM on roriroz-cli, run as a program on a terminal of its own (a
// pseudo-terminal) over a folder of a few hundred files. The run asks before every file, so
// each signal arrives at a known file: while its question waits, before its change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

namespace fs = std::filesystem;
using fixture::operator+;

constexpr int kFiles = 300;
constexpr const char* kQuestion = "[y/N] ";

// roriroz-cli with a pseudo-terminal for its standard input, output and error.
class TTerminalRun {
 public:
  explicit TTerminalRun(std::vector<std::string> args) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      std::vector<char*> argv{const_cast<char*>(RORIROZ_CLI_PATH)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(RORIROZ_CLI_PATH, argv.data());
      _exit(127);
    }
  }
  ~TTerminalRun() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  // Reads until `text` has come `times` times in all; false when the output ended first.
  bool WaitFor(const std::string& text, int times) {
    while (Count(text) < times)
      if (!ReadSome()) return false;
    return true;
  }
  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Reads the rest of the output, then the exit status (-1 when not a normal exit, or when
  // the program hangs and is killed).
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    if (timedOut_) kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  int Count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = output_.find(text); at != std::string::npos;
         at = output_.find(text, at + text.size()))
      ++n;
    return n;
  }
  // A guard against a hang, not a measure: a minute without output ends the reading.
  bool ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) {
      timedOut_ = true;
      return false;
    }
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the program has closed its terminal
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  bool timedOut_ = false;
  std::string output_;
};

class CliSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Music());
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.mp3", i);
      fixture::Bytes tag =
          fixture::Id3v2(3,
                         fixture::Frame(3, "TPE1", fixture::TextBody(0, fixture::B("Old"))) +
                             fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::B(name))),
                         64);
      fixture::WriteFile(Music(name), tag + fixture::Frames(fixture::FrameSpec{}, 4));
    }
  }
  std::string Music(const std::string& name = "") const {
    return name.empty() ? dir_ / "music" : dir_ / ("music/" + name);
  }
  // How many files carry the new artist; every other one must still carry the old.
  int NewFiles() const {
    int fresh = 0;
    for (const auto& e : fs::directory_iterator(Music())) {
      TMPEGaudio audio;
      EXPECT_TRUE(audio.LoadFile(e.path().string())) << e.path();
      std::string artist = audio.ID3v2().Artist();
      EXPECT_TRUE(artist == "Old" || artist == "New") << e.path() << ": " << artist;
      fresh += artist == "New";
    }
    return fresh;
  }
  // Answers `before` questions with y, sends `signal` while the next one waits (`twice`:
  // once more after the program took the first), answers it unless it ended, and returns
  // the exit status.
  int Interrupt(TTerminalRun& run, int before, int signal, bool twice = false) {
    for (int i = 1; i <= before; ++i) {
      EXPECT_TRUE(run.WaitFor(kQuestion, i)) << run.Output();
      run.Type("y\n");
    }
    EXPECT_TRUE(run.WaitFor(kQuestion, before + 1)) << run.Output();
    run.Signal(signal);
    EXPECT_TRUE(run.WaitFor("stopping after the file in hand", 1)) << run.Output();
    if (twice)
      run.Signal(signal);
    else
      run.Type("y\n");
    return run.Finish();
  }

  fixture::TempDir dir_;
};

TEST_F(CliSignals, OneSignalEndsTheRunAfterTheFileInHandWithItsSummary) {
  struct TCase {
    int signal, status;
  };
  for (const TCase c : {TCase{SIGINT, 130}, TCase{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signal);
    SetUp();  // all files old again
    TTerminalRun run({"write", Music(), "--artist", "New", "--confirm"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(Interrupt(run, 4, c.signal), c.status) << run.Output();
    EXPECT_NE(run.Output().find("Stopped after 5 of 300 files: 5 written, 0 skipped, 0 failed"),
              std::string::npos)
        << run.Output();
    EXPECT_EQ(NewFiles(), 5);
  }
}

// A second SIGINT ends the program at once: no summary, no further file, nothing half done.
TEST_F(CliSignals, ASecondInterruptEndsAtOnce) {
  TTerminalRun run({"write", Music(), "--artist", "New", "--confirm"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(Interrupt(run, 2, SIGINT, true), 130) << run.Output();
  EXPECT_EQ(run.Output().find("Stopped after"), std::string::npos) << run.Output();
  EXPECT_EQ(NewFiles(), 2);
}

// After a stop the renaming's folder step does not run; every file has its old name or its
// new one.
TEST_F(CliSignals, AStoppedRenameLeavesTheFolderAsItIs) {
  TTerminalRun run(
      {"rename", Music(), "--formula", "%Title-new", "--folder-formula", "%Artist", "--confirm"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(Interrupt(run, 2, SIGINT), 130) << run.Output();
  EXPECT_NE(run.Output().find(
                "Stopped after 3 of 300 files: 3 renamed, 0 unchanged, 0 skipped, 0 failed"),
            std::string::npos)
      << run.Output();
  ASSERT_TRUE(fs::is_directory(Music()));
  int renamed = 0, total = 0;
  for (const auto& e : fs::directory_iterator(Music())) {
    std::string name = e.path().filename().string();
    renamed += name.find("-new") != std::string::npos;
    ++total;
  }
  EXPECT_EQ(total, kFiles);
  EXPECT_EQ(renamed, 3);
}

}  // namespace
