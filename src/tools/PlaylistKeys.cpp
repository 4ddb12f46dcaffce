#include "tools/PlaylistKeys.h"

#include <unicode/utf8.h>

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

std::uint32_t PlaylistDiscNumber(std::string_view text) {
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

// The candidates grow in one buffer, so a probe costs a hash and no allocation.
std::string TPlaylistKeyTable::MakeUnique(std::string_view base, std::string_view path) {
  std::string candidate(base);
  candidate.reserve(base.size() + path.size() + 4);
  for (std::size_t pos = 0;;) {
    if (!KeyExists(candidate)) return *keys_.insert(candidate).first;
    if (pos >= path.size()) break;
    const std::size_t n = CharLength(path, pos);
    candidate.append(path.substr(pos, n));
    pos += n;
  }
  const std::size_t full = candidate.size();
  for (std::uint32_t m = 0;; ++m) {
    candidate.resize(full);
    candidate += EncodeSortNumber(m);
    if (!KeyExists(candidate)) return *keys_.insert(candidate).first;
  }
}
