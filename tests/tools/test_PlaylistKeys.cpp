// Playlist sort keys: the number encoding, the key bases of the orders, the probing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tools/PlaylistKeys.h"
#include "tools/PlaylistSort.h"

namespace {

TEST(PlaylistKeys, EncodeSortNumber) {
  const struct {
    std::uint32_t n;
    const char* text;
  } cases[] = {{0, "A"},   {1, "B"},   {25, "Z"},   {26, "ZA"},
               {27, "ZB"}, {51, "ZZ"}, {52, "ZZA"}, {700, "ZZZZZZZZZZZZZZZZZZZZZZZZZZY"}};
  for (const auto& c : cases) EXPECT_EQ(EncodeSortNumber(c.n), c.text) << c.n;
  // The texts sort as the numbers do, byte by byte as well.
  for (std::uint32_t n = 0; n < 800; ++n)
    EXPECT_LT(EncodeSortNumber(n), EncodeSortNumber(n + 1)) << n;
}

TEST(PlaylistKeys, DiscNumberIsTheWholeTextOrTheNOfNOfM) {
  const struct {
    const char* text;
    std::uint32_t disc;
  } cases[] = {{"2", 2},
               {"02", 2},
               {" 3 ", 3},
               {"", 0},
               {"1/2", 1},
               {"2/3", 2},
               {"02/10", 2},
               {" 2/3 ", 2},
               {"0/2", 0},
               {"2/0", 2},
               {"2/", 0},
               {"/3", 0},
               {"2 / 3", 0},
               {"2/3/4", 0},
               {"2/x", 0},
               {"x/3", 0},
               {"-1/2", 0},
               {"+1/2", 0},
               {"65535/65535", 65535},
               {"65536/70000", 0},
               {"x", 0},
               {"-1", 0},
               {"1.5", 0},
               {"65535", 65535},
               {"65536", 0},
               {"2000000000", 0},
               {"99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(PlaylistDiscNumber(c.text), c.disc) << c.text;
}

// Each order's base from a file holding both tags, read from the tag the run chose.
TEST(PlaylistKeys, KeyBasesOfEachOrder) {
  TCodePage cp;
  TID3v2 v2(cp);
  v2.SetTitle("Song");
  v2.SetAlbum("Album");
  v2.SetTrack(27);
  v2.SetDiscNumber("2");
  TID3v1 v1(cp);
  v1.SetTitle("Old");
  v1.SetAlbum("Tape");
  v1.SetTrack(3);
  const struct {
    PlaylistOrder order;
    const char *fromV2, *fromV1;
  } cases[] = {
      {PlaylistOrder::TrackOrder, "ZB", "D"},
      {PlaylistOrder::TitleOrder, "Song", "Old"},
      {PlaylistOrder::AlbumTitleOrder, "AlbumSong", "TapeOld"},
      {PlaylistOrder::DiscTrackOrder, "CZB", "D"},  // ID3v1 sorts by track alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaylistKeyBase(c.order, v2), c.fromV2) << int(c.order);
    EXPECT_EQ(PlaylistKeyBase(c.order, v1), c.fromV1) << int(c.order);
  }
  v2.SetDiscNumber("2/3");  // disc 2 of 3
  EXPECT_EQ(PlaylistKeyBase(PlaylistOrder::DiscTrackOrder, v2), "CZB");
  v2.SetDiscNumber("two");
  EXPECT_EQ(PlaylistKeyBase(PlaylistOrder::DiscTrackOrder, v2), "AZB");
  TID3v2 empty(cp);
  EXPECT_EQ(PlaylistKeyBase(PlaylistOrder::TrackOrder, empty), "A");
  EXPECT_EQ(PlaylistKeyBase(PlaylistOrder::DiscTrackOrder, empty), "AA");
}

TEST(PlaylistKeys, CodePointPrefixNeverCutsACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // a é € 🎵 z
  const struct {
    std::size_t count;
    std::string prefix;
  } cases[] = {{0, ""},
               {1, "a"},
               {2, "a\xC3\xA9"},
               {3, "a\xC3\xA9\xE2\x82\xAC"},
               {4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
               {5, text},
               {9, text}};
  for (const auto& c : cases) EXPECT_EQ(CodePointPrefix(text, c.count), c.prefix) << c.count;
  EXPECT_EQ(CodePointCount(text), 5u);
  // Bytes that start no valid sequence count one character each.
  EXPECT_EQ(CodePointPrefix("\xFF\xFE"
                            "a",
                            1),
            "\xFF");
  EXPECT_EQ(CodePointCount("\xFF\xFE"
                           "a"),
            3u);
  EXPECT_EQ(CodePointCount("\xC3"), 1u);  // a sequence cut by the end of the text
}

// The probes of a run, in collection order: each file's key and whether it existed before.
TEST(PlaylistKeys, ProbingTakesTheFirstFreePathPrefix) {
  TPlaylistKeyTable keys;
  const struct {
    const char *base, *path, *key;
  } steps[] = {
      {"B", "/m/x.mp3", "B"},    // the first file with a base gets it bare
      {"B", "/m/y.mp3", "B/"},   // the next one the first character of its path
      {"B", "/m/z.mp3", "B/m"},  // and so on, one character more
      {"C", "/m/w.mp3", "C"},    // another base starts afresh
      {"B/", "/q.mp3", "B//"},   // a base equal to a key taken gets a prefix as well
      {"B", "/m/v.mp3", "B/m/"},
      {"B", "/m/\xC3\xA9.mp3", "B/m/\xC3\xA9"},  // whole characters: never B/m/ and one byte
      {"B", "/\xC3\xA9.mp3", "B/\xC3\xA9"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(keys.MakeUnique(s.base, s.path), s.key) << s.path;
    EXPECT_TRUE(keys.KeyExists(s.key));
  }
  EXPECT_FALSE(keys.KeyExists("B/m/\xC3"));
  EXPECT_EQ(keys.Size(), std::size(steps));
}

// One full path a leading part of another's, equal bases: when the longer path already holds
// base + the shorter path, the shorter one's candidates run out. It is still given a key,
// one that sorts right after base + its path.
TEST(PlaylistKeys, LeadingPathEndStillGivesAKey) {
  TPlaylistKeyTable keys;
  EXPECT_EQ(keys.MakeUnique("B", "zz"), "B");
  EXPECT_EQ(keys.MakeUnique("B", "a1"), "Ba");
  EXPECT_EQ(keys.MakeUnique("B", "abx"), "Bab");  // holds base + "ab"
  EXPECT_EQ(keys.MakeUnique("B", "ab"), "BabA");  // every prefix of "ab" taken
  EXPECT_EQ(keys.MakeUnique("B", "ab"), "BabB");  // and once more: the probing still ends
  // Sorted, every file is listed, the one that ran out right after the holder of base + path.
  std::vector<TGeneratePlaylist_ExtendedPlaylistInfo> entries = {
      {"BabA", "ab", {}}, {"Ba", "a1", {}}, {"Bab", "abx", {}}, {"B", "zz", {}}};
  SortPlaylistEntries(entries, "");
  std::vector<std::string> files;
  for (const auto& e : entries) files.push_back(e.FileName);
  EXPECT_EQ(files, (std::vector<std::string>{"zz", "a1", "abx", "ab"}));
  EXPECT_EQ(keys.MakeUnique("", ""), "");
  EXPECT_EQ(keys.MakeUnique("", ""), "A");
}

// The probing as written down first: a linear scan over the keys so far, candidates of
// ever longer code-point prefixes. The table must give the very same keys.
std::string LinearScanKey(std::vector<std::string>& keys, const std::string& base,
                          const std::string& path) {
  for (std::size_t k = 0; k <= CodePointCount(path); ++k) {
    const std::string candidate = base + std::string(CodePointPrefix(path, k));
    if (std::find(keys.begin(), keys.end(), candidate) == keys.end()) {
      keys.push_back(candidate);
      return candidate;
    }
  }
  return {};  // ran out: not compared here
}

TEST(PlaylistKeys, TableGivesTheKeysOfALinearScan) {
  std::vector<std::string> scanned;
  TPlaylistKeyTable keys;
  const char* folders[] = {"/music/a", "/music/ab", "/m\xC3\xBAsica", "/music/a/b"};
  const char* names[] = {"x", "xy", "\xC3\xA9t\xC3\xA9", "x.mp3", "y", "\xF0\x9F\x8E\xB5"};
  int checked = 0;
  for (int round = 0; round < 6; ++round) {
    for (const char* folder : folders) {
      for (const char* name : names) {
        const std::string path =
            std::string(folder) + "/" + name + std::to_string(round % 3) + ".mp3";
        // Few bases, so that most files probe past long shared prefixes.
        const std::string base = EncodeSortNumber(static_cast<std::uint32_t>(checked % 3));
        const std::string expected = LinearScanKey(scanned, base, path);
        if (expected.empty()) continue;
        EXPECT_EQ(keys.MakeUnique(base, path), expected) << path;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 60);
}

}  // namespace
