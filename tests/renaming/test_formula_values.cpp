// The pure parts of renaming: value formats, special characters, replacement pairs and
// capitals. No file is touched.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/functions.h"
#include "renaming/thCapitalizeFirstLetter.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thReplacingCharsR.h"

namespace {

struct TTrackCase {
  std::string text;
  bool trim;
  std::uint16_t width;
  std::string expected;
};

// "n/m" counts as n with trimming on, as it is stored with trimming off.
TEST(FormatTrack, TrimsAndPadsWholeNumbersAndTrackOfCount) {
  const TTrackCase cases[] = {
      {"7", true, 2, "07"},
      {"007", true, 2, "07"},
      {"12", true, 2, "12"},
      {"123", true, 2, "123"},
      {"007", true, 0, "7"},
      {"7", true, 1, "7"},
      {"7", true, 6, "000007"},
      {"  9", true, 2, "09"},  // leading blanks are allowed
      {"+5", true, 2, "05"},
      {"3/12", true, 2, "03"},  // track n of m: formatted from n
      {"03/12", true, 2, "03"},
      {"1/8", true, 3, "001"},
      {"12/12", true, 0, "12"},
      {"3/", true, 2, "3/"},  // not two whole numbers: as it came
      {"/12", true, 2, "/12"},
      {"3/1a", true, 2, "3/1a"},
      {"3/12/1", true, 2, "3/12/1"},
      {"a/12", true, 2, "a/12"},
      {"", true, 2, ""},
      {"A1", true, 2, "A1"},
      {"1 ", true, 2, "1 "},  // trailing blank: not a number
      {"+", true, 2, "+"},
      {"+-3", true, 2, "+-3"},
      {"0x1F", true, 2, "0x1F"},
      {"99999999999", true, 2, "99999999999"},  // beyond 32 bits
      {"007", false, 2, "007"},                 // trim off: untouched
      {"3/12", false, 5, "3/12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tth_RenamingBasic::FormatTrack(c.text, c.trim, c.width), c.expected)
        << '"' << c.text << "\" trim " << c.trim << " width " << c.width;
}

TEST(FormatLength, MinutesSecondsAndHours) {
  const std::pair<double, std::string> cases[] = {
      {225.4, "3'45''"}, {3725, "1 2'5''"}, {45, "0'45''"},      {239.7, "3'60''"},
      {0, ""},           {0.4, ""},         {0.5, ""},           {1.5, "0'2''"},  // half to even
      {2.5, "0'2''"},    {3600, "1 0'0''"}, {7322.2, "2 2'2''"}, {-1, ""},
  };
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(FormatLength(seconds), expected) << seconds;
  EXPECT_EQ(FormatLength(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(FormatLength(std::numeric_limits<double>::infinity()), "");
}

TEST(ReplaceSpecialChars, NineCharactersInOrder) {
  const TSpecialCharReplacements defaults{"_", "_", "_", "_", "_", "_", "_", "_", "_"};
  TSpecialCharReplacements slashRemoved = defaults;
  slashRemoved[1] = "";
  TSpecialCharReplacements distinct{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Replacement 1 brings in "/", which step 2 then replaces: the order is part of the rule.
  TSpecialCharReplacements chained = defaults;
  chained[0] = "/";
  chained[1] = "-";
  struct TCase {
    std::string text;
    const TSpecialCharReplacements& r;
    std::string expected;
  };
  const TCase cases[] = {
      {"AC/DC", defaults, "AC_DC"},
      {"AC/DC", slashRemoved, "ACDC"},
      {"\\/:*?\"<>|", distinct, "123456789"},
      {"Layer ?", defaults, "Layer _"},
      {"03/12", defaults, "03_12"},
      {"a\\b", chained, "a-b"},
      {"plain name – ř", defaults, "plain name – ř"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tth_RenamingBase::ReplaceSpecialChars(c.text, c.r), c.expected) << c.text;
}

TEST(ReplaceControlChars, EveryControlBecomesAnUnderscoreAndNothingElseChanges) {
  std::vector<std::string> controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(std::string(1, static_cast<char>(c)));
  controls.push_back("\x7f");
  for (int c = 0x80; c < 0xA0; ++c)  // C1, as UTF-8
    controls.push_back(std::string{'\xc2', static_cast<char>(c)});
  for (const std::string& c : controls) {
    SCOPED_TRACE(::testing::PrintToString(c));
    EXPECT_EQ(Tth_RenamingBase::ReplaceControlChars("a" + c + "b"), "a_b");
    EXPECT_EQ(Tth_RenamingBase::ReplaceControlChars(c), "_");
  }
  const std::pair<std::string, std::string> cases[] = {
      {"ti\x1b]0;pwned\x07tle\x1b[2J", "ti_]0;pwned_tle_[2J"},
      {"line one\r\nline two", "line one__line two"},
      // Characters whose UTF-8 holds the bytes of a C1 control elsewhere stay.
      {"\xc2\xa0nbsp \xc4\x80 \xc3\x85 \xe2\x80\x94",
       "\xc2\xa0nbsp \xc4\x80 \xc3\x85 \xe2\x80\x94"},
      {"Dvořák – ř ~ !@#$%^&()", "Dvořák – ř ~ !@#$%^&()"},
      {"\xc2", "\xc2"},  // a cut lead byte is not a control
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(Tth_RenamingBase::ReplaceControlChars(text), expected)
        << ::testing::PrintToString(text);
}

TEST(ReplaceCharPairs, PairsApplyInOrderOnTheTextLeftBefore) {
  const std::vector<std::string> spaceToUnderscore{" ", "_"};
  const std::vector<std::string> chain{"a", "b", "b", "c"};  // "a" ends as "c"
  const std::vector<std::string> oddEntry{"x", "y", "z"};    // "z" has no partner
  EXPECT_EQ(ReplaceCharPairs("My Song.mp3", spaceToUnderscore), "My_Song.mp3");
  EXPECT_EQ(ReplaceCharPairs("My_Song.mp3", {"_", " "}), "My Song.mp3");
  EXPECT_EQ(ReplaceCharPairs("a.mp3", {".", "_"}), "a_mp3");
  EXPECT_EQ(ReplaceCharPairs("aAb", chain), "cAc");  // exact case
  EXPECT_EQ(ReplaceCharPairs("xyz", oddEntry), "yyz");
  EXPECT_EQ(ReplaceCharPairs("abc", {"", "-"}), "abc");
}

TEST(DiacriticsTable, ThirtyCzechLettersToPlainLetters) {
  ASSERT_EQ(DiacriticsTable.size(), 60u);
  std::set<std::string> letters;
  for (std::size_t k = 0; k < 60; k += 2) {
    const std::string& from = DiacriticsTable[k];
    const std::string& to = DiacriticsTable[k + 1];
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(from.data()), i, static_cast<int32_t>(from.size()), c);
    EXPECT_EQ(static_cast<std::size_t>(i), from.size()) << "one character: " << from;
    EXPECT_TRUE(u_isalpha(c)) << from;
    ASSERT_EQ(to.size(), 1u) << from;
    EXPECT_TRUE(u_isalpha(static_cast<unsigned char>(to[0]))) << from;
    // lower case pairs first, upper case after them
    EXPECT_EQ(k < 30, u_islower(c) != 0) << from;
    letters.insert(from);
  }
  EXPECT_EQ(letters.size(), 30u);
  EXPECT_EQ(RemoveDiacritics("áčďěéíňóřšťúůýž ÁČĎĚÉÍŇÓŘŠŤÚŮÝŽ"), "acdeeinorstuuyz ACDEEINORSTUUYZ");
  EXPECT_EQ(RemoveDiacritics("Dvořák – Largo.mp3"), "Dvorak – Largo.mp3");
  EXPECT_EQ(RemoveDiacritics("ÄÖÜß ñ ł"), "ÄÖÜß ñ ł");  // no other letter changes
}

TEST(CapitalizeWords, FirstLetterOfEveryWord) {
  const std::pair<std::string, std::string> cases[] = {
      {"the beatles - let it be", "The Beatles - Let It Be"},
      {"don't stop", "Don't Stop"},
      {"AC-dc", "AC-Dc"},
      {"2pac", "2Pac"},
      {"song", "Song"},
      {"", ""},
      {"élan vital", "Élan Vital"},
      {"čeština žluťoučký kůň", "Čeština Žluťoučký Kůň"},
      {"řeka_ďábel(ěšč)", "Řeka_Ďábel(Ěšč)"},
      {"MIXED case WORDS", "MIXED Case WORDS"},  // never lower case
      {"1st", "1St"},
      {"  two  spaces", "  Two  Spaces"},
      {"\xff"
       "abc \xc3",
       "\xff"
       "Abc \xc3"},  // bytes that are not UTF-8 stay as they are
      // decomposed-accent-splits-word: a combining accent belongs to the letter before it
      {"e\u0301cole dvor\u030ca\u0301k", "E\u0301cole Dvor\u030ca\u0301k"},
      // upper-case-grows-name: one character stays one character
      {"\u00dfach \ufb01sh", "\u00dfach \ufb01sh"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(Tth_CapitalizeFirstLetter::CapitalizeWords(text), expected) << text;
}

}  // namespace
