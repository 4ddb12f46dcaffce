#include "undo/TagRegions.h"

#include <algorithm>
#include <array>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2Frames.h"

namespace {

template <class File>
std::optional<TTagRegions> FindRegions(const File& file, TTagEnds ends) {
  TTagRegions r;
  r.size = file.Size();
  r.trailingStart = r.size;
  std::array<std::uint8_t, id3v2::kTagHeaderSize> head{};
  if (ends.leading && r.size >= static_cast<std::int64_t>(head.size())) {
    auto got = file.ReadAt(0, head);
    if (!got) return std::nullopt;
    if (*got == head.size())
      if (auto header = id3v2::ParseTagHeader(head))
        r.leading = id3v2::TrustedTagSize(*header, r.size);
  }
  if (!ends.trailing) return r;
  auto trailing = TrailingTagsStart(file);
  if (!trailing) return std::nullopt;
  r.trailingStart = std::clamp(*trailing, r.leading, r.size);
  return r;
}

template <class File>
bool ReadRange(const File& file, std::int64_t from, std::int64_t to,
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

template <class File>
bool ReadRegions(const File& file, const TTagRegions& regions, std::vector<std::uint8_t>& leading,
                 std::vector<std::uint8_t>& trailing) {
  return ReadRange(file, 0, regions.leading, leading) &&
         ReadRange(file, regions.trailingStart, regions.size, trailing);
}

}  // namespace

std::optional<TTagRegions> FindTagRegions(const TReadFile& file, TTagEnds ends) {
  return FindRegions(file, ends);
}
std::optional<TTagRegions> FindTagRegions(const TUpdateFile& file, TTagEnds ends) {
  return FindRegions(file, ends);
}
bool ReadTagRegions(const TReadFile& file, const TTagRegions& regions,
                    std::vector<std::uint8_t>& leading, std::vector<std::uint8_t>& trailing) {
  return ReadRegions(file, regions, leading, trailing);
}
bool ReadTagRegions(const TUpdateFile& file, const TTagRegions& regions,
                    std::vector<std::uint8_t>& leading, std::vector<std::uint8_t>& trailing) {
  return ReadRegions(file, regions, leading, trailing);
}
bool ReadFileRange(const TReadFile& file, std::int64_t from, std::int64_t to,
                   std::vector<std::uint8_t>& out) {
  return ReadRange(file, from, to, out);
}
bool ReadFileRange(const TUpdateFile& file, std::int64_t from, std::int64_t to,
                   std::vector<std::uint8_t>& out) {
  return ReadRange(file, from, to, out);
}

std::uint64_t HashTagRegions(std::span<const std::uint8_t> leading,
                             std::span<const std::uint8_t> trailing) {
  return Hash64(trailing, Hash64OfPadded(leading));
}
