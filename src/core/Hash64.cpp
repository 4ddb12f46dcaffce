#include "core/Hash64.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x27D4EB2F165667C5ull;

std::uint64_t Rotl(std::uint64_t v, int n) {
  return (v << n) | (v >> (64 - n));
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return Rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h ^= Round(0, word);
  return Rotl(h, 27) * kPrime1 + kPrime3;
}

// Eight bytes as a little-endian number, on every machine alike.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

std::uint64_t Hash64(std::span<const std::uint8_t> data, std::uint64_t seed) {
  const std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  std::size_t i = 0;
  std::uint64_t h = seed ^ kPrime1;
  // Four independent lanes over 32-byte stripes: the multiplications of one stripe overlap,
  // where a single chain waits for each.
  if (n >= 32) {
    std::uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    for (; i + 32 <= n; i += 32)
      for (int k = 0; k < 4; ++k) lanes[k] = Round(lanes[k], Load64(p + i + 8 * k));
    h = Rotl(lanes[0], 1) + Rotl(lanes[1], 7) + Rotl(lanes[2], 12) + Rotl(lanes[3], 18);
    for (std::uint64_t lane : lanes) h = Mix(h, lane);
  }
  for (; i + 8 <= n; i += 8) h = Mix(h, Load64(p + i));
  std::uint64_t last = 0;
  for (std::size_t k = 0; i + k < n; ++k) last |= std::uint64_t{p[i + k]} << (8 * k);
  h = Mix(h, last ^ (std::uint64_t{n} << 56) ^ n);
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  return h;
}

std::size_t LengthBeforeZeros(std::span<const std::uint8_t> data) {
  // 64 bytes at a time, then eight: padding is most of a typical tag.
  std::size_t used = data.size();
  auto word = [&](std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, data.data() + at, 8);
    return v;
  };
  for (; used >= 64; used -= 64) {
    const std::size_t at = used - 64;
    if ((word(at) | word(at + 8) | word(at + 16) | word(at + 24) | word(at + 32) | word(at + 40) |
         word(at + 48) | word(at + 56)) != 0)
      break;
  }
  for (; used >= 8; used -= 8)
    if (word(used - 8) != 0) break;
  while (used > 0 && data[used - 1] == 0) --used;
  return used;
}

std::uint64_t Hash64OfPadded(std::span<const std::uint8_t> data, std::uint64_t seed) {
  const std::size_t used = LengthBeforeZeros(data);
  return Hash64(data.first(used), seed ^ Rotl(std::uint64_t{data.size() - used} * kPrime3, 17));
}
