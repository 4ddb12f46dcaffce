#include "tools/PlaylistKeys.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "core/functions.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "writing/TagFields.h"

namespace {

// The key's length grows with the number; a disc number a tag could not hold as a track
// (a damaged or hostile text such as "2000000000") would otherwise make a key of 80 MB.
constexpr std::uint32_t kHighestDiscNumber = 65535;

// Bytes of the character at `pos`.
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  (void)c;  // an ill-formed part decodes as one (negative) character, which is what counts
  return static_cast<std::size_t>(i) - pos;
}

}  // namespace

std::string EncodeSortNumber(std::uint32_t n) {
  std::string out(n / 26, 'Z');
  out += static_cast<char>('A' + n % 26);
  return out;
}

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::uint32_t PlaylistDiscNumber(std::string_view text) {
  // "1/2", as most taggers write a disc of a set, is disc 1; the total does not count.
  const std::string trimmed = Trim(text);
  const std::size_t slash = trimmed.find('/');
  if (slash != std::string::npos) {
    const std::string_view whole(trimmed);
    if (!AllDigits(whole.substr(0, slash)) || !AllDigits(whole.substr(slash + 1))) return 0;
    text = whole.substr(0, slash);
  }
  const auto number = ParseTrackNumber(text);
  if (!number || *number > kHighestDiscNumber) return 0;
  return static_cast<std::uint32_t>(*number);
}

std::string PlaylistKeyBase(PlaylistOrder order, const TID3v2& tag) {
  switch (order) {
    case PlaylistOrder::TrackOrder:
      return EncodeSortNumber(tag.Track());
    case PlaylistOrder::TitleOrder:
      return tag.Title();
    case PlaylistOrder::AlbumTitleOrder:
      return tag.Album() + tag.Title();
    case PlaylistOrder::DiscTrackOrder:
      return EncodeSortNumber(PlaylistDiscNumber(tag.DiscNumber())) + EncodeSortNumber(tag.Track());
    case PlaylistOrder::AlphabeticalOrder:
      break;
  }
  return {};
}

std::string PlaylistKeyBase(PlaylistOrder order, const TID3v1& tag) {
  switch (order) {
    case PlaylistOrder::TrackOrder:
    case PlaylistOrder::DiscTrackOrder:  // ID3v1 has no disc number
      return EncodeSortNumber(tag.Track());
    case PlaylistOrder::TitleOrder:
      return tag.Title();
    case PlaylistOrder::AlbumTitleOrder:
      return tag.Album() + tag.Title();
    case PlaylistOrder::AlphabeticalOrder:
      break;
  }
  return {};
}

std::string_view CodePointPrefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += CharLength(text, pos);
  return text.substr(0, pos);
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += CharLength(text, pos);
  return n;
}

std::uint64_t TPlaylistKeyTable::HashStep(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

namespace {

// FNV-1a's low bits alone spread poorly over a power-of-two table.
std::size_t SlotOf(std::uint64_t h, std::size_t mask) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h) & mask;
}

}  // namespace

void TPlaylistKeyTable::Reserve(std::size_t count) {
  offsets_.reserve(count);
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

void TPlaylistKeyTable::Place(const TSlot& slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = SlotOf(slot.hash, mask);
  while (slots_[s].key != 0) s = (s + 1) & mask;
  slots_[s] = slot;
}

void TPlaylistKeyTable::Rehash(std::size_t slotCount) {
  std::vector<TSlot> old = std::move(slots_);
  slots_.assign(slotCount, TSlot{});
  for (const TSlot& slot : old)
    if (slot.key != 0) Place(slot);
}

bool TPlaylistKeyTable::Exists(std::string_view key, std::uint64_t hash) const {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = SlotOf(hash, mask); slots_[s].key != 0; s = (s + 1) & mask) {
    const TSlot& slot = slots_[s];
    if (slot.hash == hash && slot.length == key.size() &&
        std::string_view(arena_).substr(offsets_[slot.key - 1], slot.length) == key)
      return true;
  }
  return false;
}

bool TPlaylistKeyTable::KeyExists(std::string_view key) const {
  return Exists(key, HashStep(kHashStart, key));
}

std::string TPlaylistKeyTable::Insert(std::string key, std::uint64_t hash) {
  if (2 * (offsets_.size() + 1) > slots_.size())
    Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  offsets_.push_back(arena_.size());
  arena_ += key;
  Place(
      {hash, static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(offsets_.size())});
  return key;
}

// The candidates grow in one buffer and their hash with them.
std::string TPlaylistKeyTable::MakeUnique(std::string_view base, std::string_view path) {
  std::string candidate(base);
  candidate.reserve(base.size() + path.size() + 4);
  std::uint64_t hash = HashStep(kHashStart, base);
  for (std::size_t pos = 0;;) {
    if (!Exists(candidate, hash)) return Insert(std::move(candidate), hash);
    if (pos >= path.size()) break;
    const std::string_view next = path.substr(pos, CharLength(path, pos));
    candidate.append(next);
    hash = HashStep(hash, next);
    pos += next.size();
  }
  const std::size_t full = candidate.size();
  for (std::uint32_t m = 0;; ++m) {
    candidate.resize(full);
    const std::string suffix = EncodeSortNumber(m);
    candidate += suffix;
    const std::uint64_t h = HashStep(hash, suffix);
    if (!Exists(candidate, h)) return Insert(std::move(candidate), h);
  }
}
