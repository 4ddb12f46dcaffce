#include <gtest/gtest.h>

#include "WorkerTestUtil.h"
#include "renaming/thReplacingCharsR.h"
#include "writing/thReplacingCharsW.h"

namespace {

using namespace songs;
using fixture::TempDir;

TagFieldMask Mask(std::initializer_list<int> fields) {
  TagFieldMask m = 0;
  for (int f : fields) m |= TagFieldBit(f);
  return m;
}

TEST(ReplacingCharsW, DiacriticsGoFromTheTickedFieldsOfBothTags) {
  TempDir dir;
  TSong song;
  song.artist = "Antonín Dvořák";
  song.title = "Šťastný Žák";
  song.album = "Písně";
  song.v1spec.artist = "Dvor\xe1k";  // "Dvorák" in windows-1250 bytes
  song.v1spec.album = "P\xedsn\xec";
  song.utf8Texts = true;
  const std::string path = WriteSong(dir, "a.mp3", song);
  TTestHost host;
  StartWorker<Tth_ReplacingCharsW>(host, nullptr, dir.path().string(), false, 3, false, false,
                                   Mask({tfArtist, tfTitle}), DiacriticsPairs(), "windows-1250");
  ExpectNoBoxes(host);
  auto audio = Load(path, "windows-1250");
  EXPECT_EQ(audio->ID3v2().Artist(), "Antonin Dvorak");
  EXPECT_EQ(audio->ID3v2().Title(), "Stastny Zak");
  EXPECT_EQ(audio->ID3v2().Album(), "Písně") << "unticked";
  EXPECT_EQ(audio->ID3v1().Artist(), "Dvorak");
  EXPECT_EQ(audio->ID3v1().Title(), "V1 Title");
  EXPECT_EQ(audio->ID3v1().Album(), "Písně") << "unticked";
  ExpectNothingElseLost(path, song);
}

TEST(ReplacingCharsW, OnePairChangesTheTickedFieldInEachSelectedVersion) {
  struct TCase {
    const char* name;
    std::uint8_t versions;
    const char *v2Title, *v1Title;
  };
  for (const TCase& c :
       {TCase{"both", 3, "Old Title", "V1 Title"}, TCase{"only ID3v2", 2, "Old Title", "V1_Title"},
        TCase{"only ID3v1", 1, "Old_Title", "V1 Title"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TSong song;
    song.title = "Old_Title";
    song.v1spec.title = "V1_Title";
    const std::string path = WriteSong(dir, "a.mp3", song);
    TTestHost host;
    StartWorker<Tth_ReplacingCharsW>(host, nullptr, dir.path().string(), false, c.versions, false,
                                     false, Mask({tfTitle}), std::string("_"), std::string(" "));
    auto audio = Load(path);
    EXPECT_EQ(audio->ID3v2().Title(), c.v2Title);
    EXPECT_EQ(audio->ID3v1().Title(), c.v1Title);
    EXPECT_EQ(audio->ID3v2().Artist(), "Old Artist");
    ExpectNothingElseLost(path, song);
  }
}

TEST(ReplacingCharsW, TrackTextThatStopsBeingANumberKeepsTheLoadedTrack) {
  struct TCase {
    std::string trck, from, to;
    int track;
    std::string text;
  };
  for (const TCase& c : {TCase{"3/12", "/", "-", 3, "3/12"}, TCase{"1", "1", "2", 2, "2"},
                         TCase{"7", "7", "x", 7, "7"}}) {
    SCOPED_TRACE(c.trck + ": " + c.from + " -> " + c.to);
    TempDir dir;
    TSong song;
    song.track = c.trck;
    const std::string path = WriteSong(dir, "a.mp3", song);
    TTestHost host;
    StartWorker<Tth_ReplacingCharsW>(host, nullptr, dir.path().string(), false, 3, false, false,
                                     Mask({tfTrack}), c.from, c.to);
    auto audio = Load(path);
    EXPECT_EQ(audio->ID3v2().Track(), c.track);
    EXPECT_EQ(audio->ID3v2().TrackText(), c.text);
    EXPECT_EQ(audio->ID3v1().Track(), 5) << "ID3v1 takes no part in the track";
  }
}

TEST(ReplacingCharsW, ID3v1GenreIsLookedUpAgainOnlyWhenItsNameChanged) {
  struct TCase {
    const char* name;
    std::uint8_t genreByte;
    std::string from, to;
    int v1Genre;
    std::string v2Genre;
  };
  for (const TCase& c : {TCase{"name leaves the list", 17, "o", "0", 255, "R0ck"},
                         TCase{"name stays in the list", 17, "Rock", "Jazz", 8, "Jazz"},
                         TCase{"unlisted byte is kept", 200, "o", "0", 200, "R0ck"},
                         TCase{"new listed name", 9, "Metal", "Jazz", 8, "Rock"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TSong song;
    song.v1spec.genre = c.genreByte;
    const std::string path = WriteSong(dir, "a.mp3", song);
    TTestHost host;
    StartWorker<Tth_ReplacingCharsW>(host, nullptr, dir.path().string(), false, 3, false, false,
                                     Mask({tfGenre}), c.from, c.to);
    auto audio = Load(path);
    EXPECT_EQ(audio->ID3v1().GenreIndex(), c.v1Genre);
    EXPECT_EQ(audio->ID3v2().Genre(), c.v2Genre);
  }
}

TEST(ReplacingCharsW, NoFieldTickedWritesNothingAndAsksNothing) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "a.mp3", song);
  const auto before = FileDigest(path);
  TTestHost host;
  StartWorker<Tth_ReplacingCharsW>(host, nullptr, dir.path().string(), false, 3, true, false,
                                   TagFieldMask{0}, DiacriticsPairs());
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(FileDigest(path), before);
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].unchanged, 1u);
}

}  // namespace
