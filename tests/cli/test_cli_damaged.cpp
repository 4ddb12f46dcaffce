// Damaged ID3v2 tags through the real roriroz-cli: info says where the damage begins, and a
// write leaves such a file byte for byte and says why.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Fixture.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;
using fixture::TempDir;

struct TCliResult {
  int code = -1;
  std::string out, err;
};

// Runs roriroz-cli with standard input from /dev/null and the settings folder in `scratch`.
TCliResult RunCli(const std::vector<std::string>& args, const TempDir& scratch) {
  const std::string outPath = scratch / "stdout.txt", errPath = scratch / "stderr.txt";
  std::vector<char*> argv{const_cast<char*>(RORIROZ_CLI_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    execv(RORIROZ_CLI_PATH, argv.data());
    _exit(127);
  }
  TCliResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = fixture::ReadText(outPath);
  r.err = fixture::ReadText(errPath);
  return r;
}

// A picture behind a frame whose size runs past the tag: a rewrite would lose it.
struct TDamagedSong {
  Bytes bytes;
  std::int64_t damagedAt = 0;
};
TDamagedSong DamagedSong() {
  const Bytes tit2 = fixture::Frame(3, "TIT2", fixture::TextBody(0, B("Old Title")));
  const Bytes overrun = B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0} + Bytes{0} + B("Bo");
  const Bytes picture = fixture::Frame(
      3, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + fixture::Repeat(0x42, 500));
  return {fixture::Id3v2(3, tit2 + overrun + picture, 100) +
              fixture::Frames(fixture::FrameSpec{}, 10, 0xA5),
          static_cast<std::int64_t>(10 + tit2.size())};
}

TEST(CliDamaged, InfoTellsWhereTheDamageBegins) {
  TempDir dir, scratch;
  const TDamagedSong song = DamagedSong();
  const std::string path = dir / "x.mp3";
  fixture::WriteFile(path, song.bytes);
  TCliResult json = RunCli({"info", "--json", path}, scratch);
  ASSERT_EQ(json.code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << json.out;
  EXPECT_EQ(j["id3v2"]["damaged"], song.damagedAt);
  EXPECT_EQ(j["id3v2"]["title"], "Old Title");

  TCliResult text = RunCli({"info", path}, scratch);
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_NE(text.out.find("Damaged: from byte " + std::to_string(song.damagedAt) + " on"),
            std::string::npos)
      << text.out;
}

TEST(CliDamaged, WriteLeavesTheFileByteForByteAndSaysWhy) {
  TempDir dir, scratch;
  const TDamagedSong song = DamagedSong();
  const std::string path = dir / "x.mp3";
  fixture::WriteFile(path, song.bytes);
  TCliResult r = RunCli({"write", dir.path().string(), "--artist", "X", "--yes"}, scratch);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(fixture::ReadFile(path), song.bytes);
  const std::string message =
      "Could not write tag to the x.mp3 . (the ID3v2 tag is damaged at byte " +
      std::to_string(song.damagedAt) + ")";
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
}

}  // namespace

// A v2.2 frame of an id 2.3 lacks: read, but a rewrite as 2.3 would drop it. info shows the
// refusal as "damaged" at that frame, and the text form names it.
TEST(CliDamaged, UnwritableFrameIsShownAndTheWriteRefused) {
  TempDir dir, scratch;
  const Bytes tt2 = fixture::Frame(2, "TT2", fixture::TextBody(0, B("Old Title")));
  const Bytes bytes = fixture::Id3v2(2, tt2 + fixture::Frame(2, "PHC", B("picture")), 20) +
                      fixture::Frames(fixture::FrameSpec{}, 10, 0xA5);
  const auto at = static_cast<std::int64_t>(10 + tt2.size());
  const std::string path = dir / "x.mp3";
  fixture::WriteFile(path, bytes);
  TCliResult json = RunCli({"info", "--json", path}, scratch);
  ASSERT_EQ(json.code, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << json.out;
  EXPECT_EQ(j["id3v2"]["damaged"], at);
  TCliResult text = RunCli({"info", path}, scratch);
  EXPECT_NE(text.out.find("Not writable as ID3v2.3: 1 frame(s) (PHC); writes are refused"),
            std::string::npos)
      << text.out;

  TCliResult r = RunCli({"write", dir.path().string(), "--artist", "X", "--yes"}, scratch);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(fixture::ReadFile(path), bytes);
  EXPECT_NE(r.err.find("Could not write tag to the x.mp3 . (the ID3v2 tag holds 1 frame that "
                       "cannot be written as ID3v2.3 (PHC))"),
            std::string::npos)
      << r.err;
}
