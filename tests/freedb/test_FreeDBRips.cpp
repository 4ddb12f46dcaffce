// Real rips: PCM of exact CD-frame lengths encoded by lame at test time must give back the
// table of contents of the CD, and with it the CD's disc ID.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "freedb/clFreeDBBase.h"
#include "support/CdFiles.h"
#include "tags/MPEGaudio.h"

extern char** environ;

namespace {

const char* const kLame = "/usr/bin/lame";

// Silence of `frames` CD frames, mono: a sparse file, so an hour of audio costs no disk.
bool WriteSilence(const std::string& path, std::int64_t frames) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(frames * 588 * 2)) == 0;
  return close(fd) == 0 && ok;
}

pid_t StartLame(std::vector<std::string> args) {
  args.insert(args.begin(), kLame);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kLame, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool Waited(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Encodes one file per length with `options`, all at once; the MP3 paths in order.
std::vector<std::string> Rip(const fixture::TempDir& dir, const std::vector<std::int64_t>& frames,
                             const std::vector<std::string>& options) {
  std::vector<std::string> mp3s;
  std::vector<pid_t> running;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string raw = dir / ("track" + std::to_string(i) + ".raw");
    mp3s.push_back(dir / ("track" + std::to_string(i + 10) + ".mp3"));
    EXPECT_TRUE(WriteSilence(raw, frames[i]));
    std::vector<std::string> args{"--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "-m", "m"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {raw, mp3s.back()});
    running.push_back(StartLame(args));
  }
  for (const pid_t pid : running) EXPECT_TRUE(Waited(pid));
  return mp3s;
}

TEST(FreeDBRips, TenTrackCDGivesBackItsTableAndDiscId) {
  if (access(kLame, X_OK) != 0) GTEST_SKIP() << "lame is not installed";
  fixture::TempDir dir;
  const std::vector<std::string> files = Rip(dir, cd::kTenTracks, {"-b", "96", "-q", "9"});
  std::vector<std::int64_t> frames;
  for (const std::string& f : files) frames.push_back(TFreeDBBase::FileFrames(f));
  EXPECT_EQ(frames, cd::kTenTracks);
  const TTrackTable table = TFreeDBBase::MakeTrackTable(frames);
  EXPECT_EQ(table.Offsets, cd::kTenTrackOffsets);
  EXPECT_EQ(table.Seconds(), 3604);
  EXPECT_EQ(TFreeDBBase::LocalDiscID(table), "890e120a");
}

TEST(FreeDBRips, EveryEncodingKeepsTheExactLength) {
  if (access(kLame, X_OK) != 0) GTEST_SKIP() << "lame is not installed";
  struct Case {
    const char* what;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"CBR 128", {"-b", "128"}},
      {"VBR", {"-V", "2"}},
      {"ABR", {"--abr", "112"}},
  };
  const std::vector<std::int64_t> lengths{1, 587, 588, 12617};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir dir;
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-q", "9"});
    const std::vector<std::string> files = Rip(dir, lengths, options);
    for (std::size_t i = 0; i < files.size(); ++i) {
      TMPEGaudio audio;
      ASSERT_TRUE(audio.LoadFile(files[i]));
      EXPECT_EQ(audio.ExactSampleCount(), lengths[i] * 588) << files[i];
      EXPECT_EQ(TFreeDBBase::FileFrames(files[i]), lengths[i]);
    }
  }
}

TEST(FreeDBRips, FilesWithoutTheExtensionFallBackOnTheirDuration) {
  fixture::TempDir dir;
  // 100 frames of 1152 samples without any header: 115200 / 588 = 195.9 CD frames.
  const std::string plain = dir / "plain.mp3";
  fixture::WriteFile(plain, fixture::Frames({}, 100));
  EXPECT_EQ(TFreeDBBase::FileFrames(plain), 196);
  EXPECT_EQ(TFreeDBBase::FileFrames(dir / "missing.mp3"), 0);
  const std::string built = dir / "built.mp3";
  fixture::WriteFile(built, cd::TrackOfFrames(12617));
  EXPECT_EQ(TFreeDBBase::FileFrames(built), 12617);
}

}  // namespace
