#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "writing/TagFields.h"
#include "writing/TextBytes.h"
#include "writing/thWritingBasic.h"

namespace {

TEST(TagFields, MaskBitsFollowTheirOwnOrder) {
  const TagFieldMask bits[kTagFieldCount] = {0x1,  0x2,   0x4,   0x10,  0x8,   0x20,  0x40,
                                             0x80, 0x100, 0x200, 0x400, 0x800, 0x1000};
  TagFieldMask all = 0;
  for (int f = 0; f < kTagFieldCount; ++f) {
    EXPECT_EQ(TagFieldBit(f), bits[f]) << TagFieldName(f);
    EXPECT_EQ(TagFieldByName(TagFieldName(f)), f);
    all |= TagFieldBit(f);
  }
  EXPECT_EQ(all, 0x1FFF);
  EXPECT_EQ(TagFieldBit(13), 0);
  EXPECT_EQ(TagFieldBit(-1), 0);
  EXPECT_EQ(TagFieldByName("discnumber"), tfDiscNumber);
  EXPECT_EQ(TagFieldByName("disc"), std::nullopt);
}

TEST(TagFields, FieldsClearedByATickedBlankBoxInTheWrittenTagVersions) {
  TagFieldValues values;
  values[tfArtist] = "Band";
  values[tfAlbum] = "  ";  // the setter trims it to nothing
  values[tfTrack] = "0";
  values[tfYear] = "1999";
  const TagFieldMask all = 0x1FFF;
  const auto some = static_cast<TagFieldMask>(TagFieldBit(tfArtist) | TagFieldBit(tfAlbum) |
                                              TagFieldBit(tfComposer));
  const auto trackAndAlbum = static_cast<TagFieldMask>(TagFieldBit(tfTrack) | TagFieldBit(tfAlbum));
  struct Case {
    TagFieldMask mask;
    std::uint8_t versions;
    int setByRun;
    std::vector<int> cleared;
  };
  const Case cases[] = {
      {all,
       3,
       -1,
       {tfAlbum, tfTitle, tfTrack, tfGenre, tfComment, tfComposer, tfCopyright, tfLink, tfLanguage,
        tfEncoder, tfDiscNumber}},
      {all, 1, -1, {tfAlbum, tfTitle, tfTrack, tfGenre, tfComment}},  // ID3v1 has no Composer
      {all, 0, -1, {}},
      {some, 2, -1, {tfAlbum, tfComposer}},
      {some, 1, -1, {tfAlbum}},
      {0, 3, -1, {}},
      {trackAndAlbum, 3, tfTrack, {tfAlbum}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsClearedBy(values, c.mask, c.versions, c.setByRun), c.cleared)
        << "mask " << c.mask << " versions " << int(c.versions);
  }
  // a number the tags written cannot hold is stored as no track: it clears the field
  const struct {
    const char* track;
    std::uint8_t versions;
    bool cleared;
  } tracks[] = {{"7", 3, false},          {"65535", 2, false}, {"65536", 3, true},
                {"99999999999", 2, true}, {"255", 1, false},   {"256", 1, true}};
  for (const auto& t : tracks) {
    values[tfTrack] = t.track;
    EXPECT_EQ(FieldsClearedBy(values, TagFieldBit(tfTrack), t.versions),
              t.cleared ? std::vector<int>{tfTrack} : std::vector<int>{})
        << t.track << " versions " << int(t.versions);
  }
}

TEST(TagFields, TrackTextsAndTheLimitsOfEachTag) {
  struct TCase {
    std::string text;
    std::optional<long long> number;
    int v2, v1;
  };
  const TCase cases[] = {
      {"7", 7, 7, 7},
      {"07", 7, 7, 7},
      {" 12 ", 12, 12, 12},
      {"", std::nullopt, 0, 0},
      {"Song", std::nullopt, 0, 0},
      {"3/12", std::nullopt, 0, 0},
      {"-4", std::nullopt, 0, 0},
      {"255", 255, 255, 255},
      {"256", 256, 256, 0},
      {"300", 300, 300, 0},  // never 44
      {"65535", 65535, 65535, 0},
      {"65537", 65537, 0, 0},  // never 1
      {"99999999999999999999", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const auto n = ParseTrackNumber(c.text);
    EXPECT_EQ(n, c.number);
    EXPECT_EQ(ToID3v2Track(n.value_or(0)), c.v2);
    EXPECT_EQ(ToID3v1Track(n.value_or(0)), c.v1);
  }
}

TEST(TagFields, TitleLinesEndAtAnyLineBreak) {
  using V = std::vector<std::string>;
  struct TCase {
    std::string text;
    V lines;
  };
  const TCase cases[] = {
      {"", V{}},
      {"One\nTwo\nThree", V{"One", "Two", "Three"}},
      {"One\r\nTwo\r\nThree\r\n", V{"One", "Two", "Three"}},
      {"One\rTwo\n\nFour", V{"One", "Two", "", "Four"}},
      {"One\nTwo\nThree\n\n", V{"One", "Two", "Three", ""}},
      {"\n", V{""}},
      {"  padded  \n", V{"  padded  "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTitleLines(c.text), c.lines) << c.text;
}

// Titles files and file names as other programs leave them: with a byte-order mark, in
// UTF-16, or in the 8-bit code page of an old collection.
TEST(TagFields, OutsideTextsBecomeCleanUtf8) {
  const TCodePage cz("windows-1250");
  struct TCase {
    const char* name;
    std::string bytes, text;
    bool file;  // read as a whole text file (byte-order marks count)
  };
  const TCase cases[] = {
      {"UTF-8 as it stands", "P\xc3\xadse\xc5\x88", "P\xc3\xadse\xc5\x88", false},
      {"code-page name", "P\xedse\xf2", "P\xc3\xadse\xc5\x88", false},
      {"overlong form is no UTF-8", "a\xc0\xaf", "a\xc5\x94\xc5\xbb", false},
      {"surrogate is no UTF-8", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", false},
      {"UTF-8 mark dropped", "\xef\xbb\xbfOne\nTwo", "One\nTwo", true},
      {"UTF-8 mark before code-page text", "\xef\xbb\xbf\xe8", "\xc4\x8d", true},
      {"UTF-16 little-endian", std::string("\xff\xfeO\0\x48\x01\n\0", 8), "O\xc5\x88\n", true},
      {"UTF-16 big-endian", std::string("\xfe\xff\0O\x01\x48", 6), "O\xc5\x88", true},
      {"mark only counts in a file",
       "\xef\xbb\xbf"
       "A",
       "\xef\xbb\xbf"
       "A",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.file ? TextFileToUtf8(c.bytes, cz) : BytesToUtf8(c.bytes, cz), c.text);
    EXPECT_TRUE(IsValidUtf8(c.text));
  }
}

}  // namespace
