// Formula expansion on real files: which tag gives the values, the order of the steps and
// the blank rule.
#include <gtest/gtest.h>

#include <string>

#include "RenamingFiles.h"
#include "core/Exceptions.h"
#include "renaming/thRenamingBasic.h"
#include "support/TestHost.h"
#include "tags/MPEGaudio.h"

namespace {

using namespace rename_test;

fixture::V1Spec V1(std::string artist, std::string title, int track = 3, std::uint8_t genre = 17) {
  fixture::V1Spec v;
  v.artist = std::move(artist);
  v.title = std::move(title);
  v.album = "V1 Album";
  v.year = "1999";
  v.track = track;
  v.genre = genre;
  return v;
}

struct TExpandCase {
  const char* what;
  TSong song;
  std::string formula;
  std::string expected;  // "<ETagNotFound>" / "<ESomeBlankField>" for the exceptions
  std::uint8_t tags = 3;
  bool ignoreBlank = true;
  std::string fileName = "song.mp3";
  bool forFolder = false;
};

class ExpandFormula : public ::testing::Test {
 protected:
  std::string Expand(const TExpandCase& c) {
    std::string path = Put(dir_ / ("Folder Name/" + c.fileName), c.song);
    TMPEGaudio audio;
    EXPECT_TRUE(audio.LoadFile(path));
    TTestHost host;
    // Constructed only to reach its expansion; never started.
    Tth_RenamingBasic worker(host, nullptr, c.formula, dir_.path().string(), false, c.tags, false,
                             false, false, false, c.ignoreBlank, true, 2, "", false, kUnderscores);
    std::string text = c.formula;
    try {
      worker.ExpandFormula(text, path, audio, c.forFolder);
    } catch (const ETagNotFound&) {
      return "<ETagNotFound>";
    } catch (const ESomeBlankField&) {
      return "<ESomeBlankField>";
    }
    return text;
  }
  fixture::TempDir dir_;
};

TEST_F(ExpandFormula, ValuesOrderAndTagChoice) {
  TSong both = V2Song("V2 Artist", "V2 Title", "03/12");
  both.v1 = V1("V1 Artist", "V1 Title");
  TSong v2BlankArtist = V2Song(" ", "Title");
  v2BlankArtist.v1 = V1("V1 Artist", "V1 Title");
  TSong v1Only = V1Song(V1("Queen", "Bohemian"));
  TSong v1TrackZero = V1Song(V1("Queen", "Bohemian", 0));
  TSong v1NoGenre = V1Song(V1("Queen", "Bohemian", 3, 255));
  TSong artistHoldsTitle = V2Song("Best of %Title", "Song");
  TSong titleHoldsArtist = V2Song("Band", "%Artist");
  TSong noTag{};
  TSong full = V2Frames({{"TPE1", "A"},
                         {"TALB", "B"},
                         {"TIT2", "C"},
                         {"TRCK", "7"},
                         {"TDRC", "2004"},
                         {"TCON", "Jazz"},
                         {"TCOM", "Comp"},
                         {"TCOP", "Copy"},
                         {"TLAN", "cze"},
                         {"TENC", "Enc"},
                         {"TPOS", "2/3"}});
  const TExpandCase cases[] = {
      {"ID3v2 wins over ID3v1", both, "%Artist - (%Track) - %Title", "V2 Artist - (03) - V2 Title"},
      {"only ID3v1 allowed", both, "%Artist - %Title - %Album", "V1 Artist - V1 Title - V1 Album",
       1},
      {"ID3v2 blank beats a filled ID3v1", v2BlankArtist, "%Artist", "<ESomeBlankField>"},
      {"a blank value vanishes", v2BlankArtist, "[%Artist]", "[]", 3, false},
      {"ID3v1 track and genre", v1Only, "%Track %Genre %Year", "03 Rock 1999"},
      {"ID3v1 track 0 is blank", v1TrackZero, "%Track", "<ESomeBlankField>"},
      {"ID3v1 track 0 vanishes", v1TrackZero, "(%Track)", "()", 3, false},
      {"ID3v1 without genre", v1NoGenre, "[%Genre]", "[]", 3, false},
      {"ID3v2-only placeholders stay with ID3v1", v1Only, "%Composer - %Title - %Foo",
       "%Composer - Bohemian - %Foo"},
      {"a value brings in a later placeholder", artistHoldsTitle, "%Artist", "Best of Song"},
      {"an earlier placeholder is not rescanned", titleHoldsArtist, "%Title", "%Artist"},
      {"the old name brings in a placeholder", artistHoldsTitle, "%OriginalName", "x Song", 3, true,
       "x %Title.mp3"},
      {"only the last extension goes", artistHoldsTitle, "%OriginalName", "a.b", 3, true,
       "a.b.mp3"},
      {"folder meaning of the old name", artistHoldsTitle, "%OriginalName!", "Folder Name!", 3,
       true, "song.mp3", true},
      {"every ID3v2 field", full,
       "%Artist|%Album|%Title|%Track|%Year|%Genre|%Composer|%Copyright|%Language|%Encoder|"
       "%DiscNumber",
       "A|B|C|07|2004|Jazz|Comp|Copy|cze|Enc|2/3"},
      {"audio values", full, "%BitRate %SampleRate %ChannelMode %Layer",
       "128 44100 Joint Stereo Layer III"},
      {"no tag", noTag, "%Title", "<ETagNotFound>"},
      {"no tag, no placeholder", noTag, "fixed", "<ETagNotFound>"},
      {"no tag version allowed", both, "fixed", "<ETagNotFound>", 0},
      {"a blank audio value comes before the tag choice", noTag, "%Length", "<ESomeBlankField>"},
      {"exact case", full, "%artist %TITLE", "%artist %TITLE"},
      {"every occurrence", full, "%Title%Title", "CC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c), c.expected) << c.what;
}

TEST_F(ExpandFormula, BlankValuesAreUsedAsTheyCameWhenNotSkipped) {
  TTestHost host;
  for (bool ignore : {true, false}) {
    Tth_RenamingBasic worker(host, nullptr, "", dir_.path().string(), false, 3, false, false, false,
                             false, ignore, true, 1, "", false, kUnderscores);
    for (const std::string& blank :
         std::vector<std::string>{"", " ", "\t \r\n", std::string(1, '\0')}) {
      if (ignore)
        EXPECT_THROW(worker.CheckBlank(blank), ESomeBlankField);
      else
        EXPECT_EQ(worker.CheckBlank(blank), blank);
    }
    EXPECT_EQ(worker.CheckBlank(" x "), " x ");
  }
}

TEST_F(ExpandFormula, LengthOfAFileWithoutAudio) {
  TSong tagsOnly = V2Song("A", "T");
  tagsOnly.frames = 0;
  EXPECT_EQ(Expand({"skipped", tagsOnly, "%Title %Length", "<ESomeBlankField>"}),
            "<ESomeBlankField>");
  EXPECT_EQ(Expand({"vanishes", tagsOnly, "%Title [%Length]", "", 3, false}), "T []");
}

}  // namespace
