#include <gtest/gtest.h>

#include "core/ByteReader.h"

namespace {

TEST(ByteReader, ReadsBigEndianAndSynchsafeNumbers) {
  const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x02, 0x01};
  ByteReader r(data);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.u16be(), 0x5678);
  EXPECT_EQ(r.synchsafe32(), 257u);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, FailureIsStickyAndNeverReadsPastTheEnd) {
  const std::uint8_t data[] = {1, 2, 3};
  ByteReader r(data);
  EXPECT_EQ(r.u32be(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0);  // even a read that would fit fails once the reader has failed
  EXPECT_TRUE(r.bytes(1).empty());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, HugeClaimedSizeFailsWithoutOverflow) {
  const std::uint8_t data[] = {1, 2, 3, 4};
  ByteReader r(data);
  r.u8();
  EXPECT_FALSE(r.skip(SIZE_MAX));
  EXPECT_FALSE(r.ok());
}

TEST(Unsynchronisation, RoundTripsFalseSyncsAndTrailingFF) {
  const std::vector<std::uint8_t> plain = {0xFF, 0xE0, 0x01, 0xFF, 0x00, 0x02, 0xFF};
  auto encoded = ApplyUnsynchronisation(plain);
  EXPECT_EQ(encoded, (std::vector<std::uint8_t>{0xFF, 0x00, 0xE0, 0x01, 0xFF, 0x00, 0x00, 0x02,
                                                0xFF, 0x00}));
  EXPECT_EQ(UndoUnsynchronisation(encoded), plain);
}

}  // namespace
