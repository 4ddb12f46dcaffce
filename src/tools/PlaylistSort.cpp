#include "tools/PlaylistSort.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>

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

namespace {

constexpr UChar kFirstPrintable = 0x20, kLastPrintable = 0x7E;

bool IsPrintableAscii(char c) {
  return static_cast<unsigned char>(c) - 0x20u < 0x5Fu;
}

bool AllAscii(const UChar* s, std::int32_t n) {
  return std::all_of(s, s + n, [](UChar c) { return c < 0x80; });
}

// Whether the locale's rules tailor an ASCII character, or a string of ASCII characters
// alone (a contraction such as Czech "ch"): then a character's rank need not be its weight.
// The root collation gives each ASCII character one weight and makes no contraction of
// them; only a tailoring can.
bool AsciiTailored(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(collator, &status);
  bool found = U_FAILURE(status) || tailored == nullptr;
  for (std::int32_t i = 0; !found && i < uset_getItemCount(tailored); ++i) {
    UChar32 start = 0, end = 0;
    std::array<UChar, 64> text{};
    UErrorCode itemStatus = U_ZERO_ERROR;
    const std::int32_t length = uset_getItem(tailored, i, &start, &end, text.data(),
                                             static_cast<std::int32_t>(text.size()), &itemStatus);
    if (U_FAILURE(itemStatus))
      found = true;
    else if (length == 0)
      found = start < 0x80;  // a range of code points, in order
    else
      found = AllAscii(text.data(), length);
  }
  if (tailored != nullptr) uset_close(tailored);
  return found;
}

UCollationResult CompareChars(const UCollator* collator, UChar a, UChar b) {
  return ucol_strcoll(collator, &a, 1, &b, 1);
}

}  // namespace

TPlaylistCollator::TPlaylistCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  collator_ = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status) || collator_ == nullptr)
    throw std::runtime_error("no collator for the locale '" + locale + "': " + u_errorName(status));
  ucol_setStrength(collator_, UCOL_TERTIARY);
  RankAscii(locale);
}

TPlaylistCollator::~TPlaylistCollator() {
  ucol_close(collator_);
}

void TPlaylistCollator::RankAscii(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // Punctuation that counts, no numbers read as such, no case level of its own.
  if (ucol_getAttribute(collator_, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      ucol_getAttribute(collator_, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      ucol_getAttribute(collator_, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status) ||
      AsciiTailored(collator_))
    return;
  UCollator* primary = ucol_open(locale.c_str(), &status);
  UCollator* secondary = ucol_open(locale.c_str(), &status);
  if (U_SUCCESS(status)) {
    ucol_setStrength(primary, UCOL_PRIMARY);
    ucol_setStrength(secondary, UCOL_SECONDARY);
    std::vector<UChar> chars;
    for (UChar c = kFirstPrintable; c <= kLastPrintable; ++c) chars.push_back(c);
    std::sort(chars.begin(), chars.end(),
              [&](UChar a, UChar b) { return CompareChars(collator_, a, b) == UCOL_LESS; });
    bool ok = true;
    const UChar none = 0;
    std::uint8_t p = 0, t = 0;
    for (std::size_t i = 0; i < chars.size() && ok; ++i) {
      const UChar c = chars[i];
      // A character that weighs nothing would not stand where its rank says.
      ok = ucol_strcoll(collator_, &c, 1, &none, 0) != UCOL_EQUAL;
      if (i > 0) {
        const UChar before = chars[i - 1];
        if (CompareChars(primary, before, c) != UCOL_EQUAL)
          ++p;
        else
          ok = ok && CompareChars(secondary, before, c) == UCOL_EQUAL;
        if (CompareChars(collator_, before, c) != UCOL_EQUAL) ++t;
      }
      primary_[c] = p;
      tertiary_[c] = t;
    }
    ranked_ = ok;
  }
  ucol_close(primary);
  ucol_close(secondary);
}

// With one weight per character, and no character ignored, the texts compare as their
// primary ranks, the shorter first when one is a start of the other, and at equal length
// as their tertiary ranks: what the collator itself finds, without a call into it.
bool TPlaylistCollator::IsRanked(std::string_view text) const {
  return ranked_ && std::all_of(text.begin(), text.end(), IsPrintableAscii);
}

int TPlaylistCollator::CompareRanked(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  // Equal bytes weigh the same.
  std::size_t same = 0;
  while (same < n && a[same] == b[same]) ++same;
  auto rank = [](const std::array<std::uint8_t, 128>& r, char c) {
    return r[static_cast<unsigned char>(c)];
  };
  for (std::size_t i = same; i < n; ++i)
    if (rank(primary_, a[i]) != rank(primary_, b[i]))
      return rank(primary_, a[i]) < rank(primary_, b[i]) ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = same; i < n; ++i)
    if (rank(tertiary_, a[i]) != rank(tertiary_, b[i]))
      return rank(tertiary_, a[i]) < rank(tertiary_, b[i]) ? -1 : 1;
  return a.compare(b);
}

// Comparing the texts themselves beats making sort keys: probed keys share long prefixes,
// which the comparison passes over at once.
int TPlaylistCollator::Compare(std::string_view a, std::string_view b) const {
  if (IsRanked(a) && IsRanked(b)) return CompareRanked(a, b);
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
    bool ranked;  // told once per key, not at each comparison
  };
  std::vector<TItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    items.push_back({entries[i].SortKey, i, collator.IsRanked(entries[i].SortKey)});
  std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
    return (a.ranked && b.ranked ? collator.CompareRanked(a.key, b.key)
                                 : collator.Compare(a.key, b.key)) < 0;
  });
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
