#include "tools/PlaylistSort.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace {

std::string EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &status);
  // UTF-16 never needs more units than UTF-8 has bytes.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace

std::string PlaylistCollationLocale() {
  std::string name = EnvironmentLocale();
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return name;
}

TPlaylistCollator::TPlaylistCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status) || collator_ == nullptr)
    throw std::runtime_error("no collator for the locale '" + locale + "': " + u_errorName(status));
  ucol_setStrength(collator_, UCOL_TERTIARY);
}

TPlaylistCollator::~TPlaylistCollator() {
  ucol_close(collator_);
}

std::string TPlaylistCollator::SortKey(std::string_view utf8) const {
  const std::u16string text = ToUtf16(utf8);
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string key(text.size() * 3 + 16, '\0');
  int32_t needed = ucol_getSortKey(collator_, units, length, reinterpret_cast<uint8_t*>(key.data()),
                                   static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(needed));
    needed =
        ucol_getSortKey(collator_, units, length, reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  key.resize(needed > 0 ? static_cast<std::size_t>(needed - 1) : 0);  // without the final 0
  return key;
}

int TPlaylistCollator::Compare(std::string_view a, std::string_view b) const {
  const int c = SortKey(a).compare(SortKey(b));
  if (c != 0) return c;
  return a.compare(b);
}

// One sort key per entry, made once, then a plain byte sort of those.
void SortPlaylistEntries(std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& locale) {
  const TPlaylistCollator collator(locale);
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(collator.SortKey(e.SortKey));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
    return entries[a].SortKey < entries[b].SortKey;
  });
  std::vector<TGeneratePlaylist_ExtendedPlaylistInfo> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}
