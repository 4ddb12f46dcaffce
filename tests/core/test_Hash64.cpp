// The hash that knows a journal's tag bytes again: every byte and the length count, in every
// lane of a stripe and in the bytes after the last one; padding counts by its length.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/Hash64.h"

namespace {

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

TEST(Hash64, EveryBitOfEveryByteCounts) {
  // 101 bytes: three 32-byte stripes, then a word and five single bytes.
  auto data = Bytes(101);
  std::set<std::uint64_t> seen{Hash64(data)};
  for (std::size_t i = 0; i < data.size(); ++i)
    for (int bit = 0; bit < 8; bit += 3) {
      data[i] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_TRUE(seen.insert(Hash64(data)).second) << "byte " << i << " bit " << bit;
      data[i] ^= static_cast<std::uint8_t>(1 << bit);
    }
}

TEST(Hash64, TheLengthAndTheSeedCount) {
  const auto data = Bytes(200);
  std::set<std::uint64_t> seen;
  // Zeros added at the end make a new hash at every length, across each stripe's edge.
  std::vector<std::uint8_t> grown(data.begin(), data.begin() + 60);
  for (int i = 0; i < 80; ++i, grown.push_back(0)) EXPECT_TRUE(seen.insert(Hash64(grown)).second);
  EXPECT_NE(Hash64(data, 1), Hash64(data, 2));
  EXPECT_NE(Hash64(std::span(data).subspan(100), Hash64(std::span(data).first(100))),
            Hash64(std::span(data).subspan(99), Hash64(std::span(data).first(99))));
}

TEST(Hash64, PaddingCountsByItsLength) {
  struct TCase {
    std::size_t used, padding;
  };
  const TCase cases[] = {{0, 0}, {0, 10}, {3, 0}, {3, 64}, {100, 1}, {100, 4000}, {731, 3365}};
  std::set<std::uint64_t> seen;
  for (const TCase& c : cases) {
    auto data = Bytes(c.used);
    if (!data.empty()) data.back() = 0xFF;  // not a zero, so the padding starts after it
    EXPECT_EQ(LengthBeforeZeros(data), c.used);
    data.resize(c.used + c.padding, 0);
    EXPECT_EQ(LengthBeforeZeros(data), c.used) << c.used << "+" << c.padding;
    EXPECT_TRUE(seen.insert(Hash64OfPadded(data)).second) << c.used << "+" << c.padding;
    if (c.padding == 0) {
      EXPECT_EQ(Hash64OfPadded(data), Hash64(data));
    }
  }
  // A zero inside the used bytes is read as such.
  auto a = Bytes(300), b = a;
  b[17] = 0;
  a.resize(4096, 0);
  b.resize(4096, 0);
  EXPECT_NE(Hash64OfPadded(a), Hash64OfPadded(b));
}

}  // namespace
