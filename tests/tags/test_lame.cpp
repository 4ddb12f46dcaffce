// Real encoded files: lame turns generated PCM into MP3 at test time, and the read-outs are
// compared with what lame says it wrote.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

extern char** environ;

namespace {

using fixture::Bytes;
using fixture::operator+;

const char* const kLame = "/usr/bin/lame";

void PutLE(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 16-bit PCM WAV file of a 440 Hz tone.
Bytes Wav(int sampleRate, int channels, double seconds) {
  const auto frames = static_cast<std::uint32_t>(sampleRate * seconds);
  const std::uint32_t dataSize = frames * static_cast<std::uint32_t>(channels) * 2;
  Bytes w = fixture::B("RIFF");
  PutLE(w, 36 + dataSize, 4);
  w = w + fixture::B("WAVEfmt ");
  PutLE(w, 16, 4);
  PutLE(w, 1, 2);  // PCM
  PutLE(w, static_cast<std::uint32_t>(channels), 2);
  PutLE(w, static_cast<std::uint32_t>(sampleRate), 4);
  PutLE(w, static_cast<std::uint32_t>(sampleRate * channels * 2), 4);
  PutLE(w, static_cast<std::uint32_t>(channels * 2), 2);
  PutLE(w, 16, 2);
  w = w + fixture::B("data");
  PutLE(w, dataSize, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
    for (int c = 0; c < channels; ++c) PutLE(w, static_cast<std::uint16_t>(s), 2);
  }
  return w;
}

// Runs lame without a shell; its progress report goes to `log`. True when it succeeded.
bool RunLame(std::vector<std::string> args, const std::string& log) {
  args.insert(args.begin(), kLame);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kLame, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The audio frames lame reports having encoded: the last "n/n" of its progress lines.
int LameFrameCount(const std::string& log) {
  const Bytes text = fixture::ReadFile(log);
  const std::string s(text.begin(), text.end());
  auto digitsBefore = [&](std::size_t end) {
    std::size_t b = end;
    while (b > 0 && std::isdigit(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(b, end - b);
  };
  int frames = -1;
  for (std::size_t slash = s.find('/'); slash != std::string::npos;
       slash = s.find('/', slash + 1)) {
    std::size_t e = slash + 1;
    while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
    const std::string done = digitsBefore(slash), total = s.substr(slash + 1, e - slash - 1);
    if (!done.empty() && done == total) frames = std::stoi(done);
  }
  return frames;
}

// lame puts an "Info" header into a first frame of its own in constant-bit-rate files
// when the frame has room.
bool HasInfoFrame(const Bytes& mp3) {
  const std::string head(mp3.begin(), mp3.begin() + std::min<std::size_t>(mp3.size(), 64));
  return head.find("Info") != std::string::npos;
}

struct LameCase {
  const char* what;
  std::vector<std::string> options;
  int sampleRate, channels;
  int bitRate;  // 0: variable
  int samplesPerFrame;
  const char* mode;
};

TEST(LameFiles, ReadOutsMatchWhatLameWrote) {
  if (access(kLame, X_OK) != 0) GTEST_SKIP() << "lame is not installed";
  const LameCase cases[] = {
      {"CBR 128 kbit/s stereo", {"-b", "128"}, 44100, 2, 128, 1152, "Joint Stereo"},
      {"VBR with Xing", {"-V", "4"}, 44100, 2, 0, 1152, "Joint Stereo"},
      {"CBR mono", {"-b", "64", "-m", "m"}, 44100, 1, 64, 1152, "Mono"},
      {"MPEG-2 22050 Hz", {"-b", "32"}, 22050, 1, 32, 576, "Mono"},
      {"MPEG-2 VBR", {"-V", "2"}, 22050, 1, 0, 576, "Mono"},
  };
  fixture::TempDir dir;
  TMPEGaudio mp3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = dir / "in.wav", out = dir / "out.mp3", log = dir / "lame.log";
    fixture::WriteFile(wav, Wav(c.sampleRate, c.channels, 3.0));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--nohist", wav, out});
    ASSERT_TRUE(RunLame(args, log));
    const int lameFrames = LameFrameCount(log);
    ASSERT_GT(lameFrames, 0) << "no frame count in lame's report";
    const Bytes file = fixture::ReadFile(out);
    const bool vbr = c.bitRate == 0;
    // The frame count of a Xing or Info header leaves out its own frame; a frame too small
    // for one leaves the file without a header.
    const bool header = vbr || HasInfoFrame(file);
    const int frames = lameFrames;
    const double frameTime = static_cast<double>(c.samplesPerFrame) / c.sampleRate;

    ASSERT_TRUE(mp3.LoadFile(out));
    EXPECT_EQ(mp3.SampleRate(), c.sampleRate);
    EXPECT_EQ(mp3.LayerName(), "Layer III");
    EXPECT_EQ(mp3.ChannelModeName(), c.mode);
    EXPECT_EQ(mp3.VBRInfo().Found, header);
    if (header) {
      EXPECT_EQ(mp3.VBRInfo().ID, vbr ? "Xing" : "Info");
      // The delay and padding lame noted give back the length of the PCM exactly.
      EXPECT_TRUE(mp3.VBRInfo().Lame);
      EXPECT_EQ(mp3.ExactSampleCount(), c.sampleRate * 3);
    }
    ASSERT_TRUE(mp3.FrameCount().has_value());
    EXPECT_NEAR(*mp3.FrameCount(), frames, 1);
    EXPECT_NEAR(mp3.Duration(), frames * frameTime, frameTime);
    if (vbr) {
      // The average over the stream, within one kbit/s.
      const double average =
          static_cast<double>(mp3.AudioEnd() - mp3.AudioStart()) * 8 / mp3.Duration() / 1000;
      EXPECT_NEAR(mp3.BitRate(), average, 1.0);
    } else {
      EXPECT_EQ(mp3.BitRate(), c.bitRate);
    }
  }
}

}  // namespace
