#pragma once
// The playlist's order: the user's collation, case-sensitive, never byte order.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/clGeneratePlaylist_ExtendedPlaylistInfo.h"

struct UCollator;

// The locale the user collates in, from LC_ALL, LC_COLLATE or LANG as the C library reads
// them ("cs_CZ.UTF-8" gives "cs_CZ"). "C" and "POSIX" give "" (the root collation): their
// own collation would be byte order.
std::string PlaylistCollationLocale();

// An ICU collator of a locale at tertiary strength, so letter case counts. Texts are UTF-8;
// ill-formed bytes read as U+FFFD. Texts it holds equal (ones differing only in ignorable
// characters) are ordered by their bytes, so the order is total and fixed.
class TPlaylistCollator {
 public:
  // Throws std::runtime_error when no collator can be opened.
  explicit TPlaylistCollator(const std::string& locale);
  ~TPlaylistCollator();
  TPlaylistCollator(const TPlaylistCollator&) = delete;
  TPlaylistCollator& operator=(const TPlaylistCollator&) = delete;

  // <0, 0 or >0 as the sort places a before, with or after b.
  int Compare(std::string_view a, std::string_view b) const;
  // Whether texts of printable ASCII alone are compared by character ranks, without a call
  // into ICU (the locale's rules allow it), and whether `text` is such a text.
  bool RanksAscii() const { return ranked_; }
  bool IsRanked(std::string_view text) const;
  // Compare of two texts IsRanked holds for.
  int CompareRanked(std::string_view a, std::string_view b) const;

 private:
  // Ranks each printable ASCII character by its primary and tertiary weight, as the
  // collator orders them, when its rules give each such character one weight of its own
  // and no contraction is made of them alone; otherwise leaves ranked_ false.
  void RankAscii(const std::string& locale);

  UCollator* collator_ = nullptr;
  bool ranked_ = false;
  std::array<std::uint8_t, 128> primary_{}, tertiary_{};
};

// The indices of the entries in the order of their SortKey under a TPlaylistCollator of
// `locale`; the entries themselves stay where they are.
std::vector<std::size_t> SortedPlaylistOrder(
    const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries, const std::string& locale);
// Sorts the entries themselves in that order.
void SortPlaylistEntries(std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& locale);
