#include "tools/PlaylistSort.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string EnvironmentLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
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

// Comparing the texts themselves beats making sort keys: probed keys share long prefixes,
// which the comparison passes over at once.
int TPlaylistCollator::Compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                              b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return a.compare(b);
}

std::vector<std::size_t> SortedPlaylistOrder(
    const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries, const std::string& locale) {
  const TPlaylistCollator collator(locale);
  struct TItem {
    std::string_view key;
    std::size_t index;
  };
  std::vector<TItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) items.push_back({entries[i].SortKey, i});
  std::sort(items.begin(), items.end(),
            [&](const TItem& a, const TItem& b) { return collator.Compare(a.key, b.key) < 0; });
  std::vector<std::size_t> order;
  order.reserve(items.size());
  for (const TItem& item : items) order.push_back(item.index);
  return order;
}

void SortPlaylistEntries(std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& locale) {
  std::vector<TGeneratePlaylist_ExtendedPlaylistInfo> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : SortedPlaylistOrder(entries, locale))
    sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}
