#pragma once
// The playlist's order: the user's collation, case-sensitive, never byte order.

#include <string>
#include <string_view>
#include <vector>

#include "tools/clGeneratePlaylist_ExtendedPlaylistInfo.h"

struct UCollator;

// The locale the user collates in, from LC_ALL, LC_COLLATE or LANG as the C library reads
// them ("cs_CZ.UTF-8" gives "cs_CZ"). "C" and "POSIX" give "" (the root collation): their
// own collation would be byte order.
std::string PlaylistCollationLocale();

// Sorts by SortKey with an ICU collator of `locale` at tertiary strength, so letter case
// counts. Keys the collator holds equal (ones differing only in ignorable characters) keep
// a fixed order, by their bytes. Throws std::runtime_error when no collator can be opened.
void SortPlaylistEntries(std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& locale);

// The collation sort key of a UTF-8 text (ill-formed bytes read as U+FFFD), for tests and
// for comparing two keys the way the sort does.
class TPlaylistCollator {
 public:
  explicit TPlaylistCollator(const std::string& locale);
  ~TPlaylistCollator();
  TPlaylistCollator(const TPlaylistCollator&) = delete;
  TPlaylistCollator& operator=(const TPlaylistCollator&) = delete;

  std::string SortKey(std::string_view utf8) const;
  // <0, 0 or >0 as the sort would place a before b.
  int Compare(std::string_view a, std::string_view b) const;

 private:
  UCollator* collator_ = nullptr;
};
