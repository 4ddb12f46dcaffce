// Damaged ID3v2 tags through the real roriroz-cli: info says where the damage begins, and a
// write leaves such a file byte for byte and says why.

#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/Fixture.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;
using fixture::TCliResult;
using fixture::TempDir;

// Runs roriroz-cli with standard input from /dev/null and the settings folder in `scratch`.
TCliResult RunCli(const std::vector<std::string>& args, const TempDir& scratch) {
  return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch);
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
