#include "core/Hash64.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t Rotl(std::uint64_t v, int n) {
  return (v << n) | (v >> (64 - n));
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t word) {
  h ^= Rotl(word * kPrime2, 31) * kPrime1;
  return Rotl(h, 27) * kPrime1 + 0x27D4EB2F165667C5ull;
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
  std::uint64_t h = seed ^ kPrime1;
  std::size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) h = Mix(h, Load64(data.data() + i));
  std::uint64_t last = 0;
  for (std::size_t k = 0; i + k < data.size(); ++k) last |= std::uint64_t{data[i + k]} << (8 * k);
  h = Mix(h, last ^ (std::uint64_t{data.size()} << 56) ^ data.size());
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  return h;
}
