#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "writing/TagFields.h"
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

}  // namespace
