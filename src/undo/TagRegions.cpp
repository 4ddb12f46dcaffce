#include "undo/TagRegions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2Frames.h"

std::optional<TTagRegions> FindTagRegions(const TReadFile& file) {
  TTagRegions r;
  r.size = file.Size();
  std::array<std::uint8_t, id3v2::kTagHeaderSize> head{};
  if (r.size >= static_cast<std::int64_t>(head.size())) {
    auto got = file.ReadAt(0, head);
    if (!got) return std::nullopt;
    if (*got == head.size())
      if (auto header = id3v2::ParseTagHeader(head))
        r.leading = id3v2::TrustedTagSize(*header, r.size);
  }
  auto trailing = TrailingTagsStart(file);
  if (!trailing) return std::nullopt;
  r.trailingStart = std::clamp(*trailing, r.leading, r.size);
  return r;
}

namespace {

bool ReadRange(const TReadFile& file, std::int64_t from, std::int64_t to,
               std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(to - from));
  if (out.empty()) return true;
  std::vector<std::uint8_t> storage;
  auto got = file.ReadSpan(from, out.size(), storage);
  if (!got || got->size() != out.size()) {
    if (got) SetFailureCause("the file was shortened while it was read");
    return false;
  }
  std::copy(got->begin(), got->end(), out.begin());
  return true;
}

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

bool ReadTagRegions(const TReadFile& file, const TTagRegions& regions,
                    std::vector<std::uint8_t>& leading, std::vector<std::uint8_t>& trailing) {
  return ReadRange(file, 0, regions.leading, leading) &&
         ReadRange(file, regions.trailingStart, regions.size, trailing);
}

std::uint64_t HashTagRegions(std::span<const std::uint8_t> leading,
                             std::span<const std::uint8_t> trailing) {
  return Hash64(trailing, Hash64(leading));
}
