#pragma once
// The sort keys of a playlist: the number encoding, the key base each order takes from a
// tag, and the table that makes every key of a run unique.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/clGeneratePlaylist_ExtendedPlaylistInfo.h"

class TID3v1;
class TID3v2;

// (n div 26) letters Z, then the letter of n mod 26 (0 A ... 25 Z): texts that sort as the
// numbers do, since a longer run of Z sorts after a shorter one.
std::string EncodeSortNumber(std::uint32_t n);

// The ID3v2 disc number as a sort number: the whole text as a decimal number, or the n of
// a text n/m of two plain numbers ("2/3" is disc 2); 0 when it is neither or exceeds what
// a track number may be.
std::uint32_t PlaylistDiscNumber(std::string_view text);

// The key base of a file for an order other than the alphabetical one.
std::string PlaylistKeyBase(PlaylistOrder order, const TID3v2& tag);
std::string PlaylistKeyBase(PlaylistOrder order, const TID3v1& tag);

// The first `count` characters of a UTF-8 text, counting whole code points: a prefix never
// ends inside a sequence. A byte that starts no valid sequence counts as one character.
std::string_view CodePointPrefix(std::string_view text, std::size_t count);
// The number of characters CodePointPrefix counts in the whole text.
std::size_t CodePointCount(std::string_view text);

// The keys of one run. MakeUnique tries the base followed by the first 0, 1, 2, ...
// characters of the file's path and keeps the first that is new. When even the whole path
// gives a key already taken (another file with the same base holds base + this path, its
// own path extending this one), the candidates go on as base + path + EncodeSortNumber(m)
// for m = 0, 1, ...: the file is still listed, right after the key base + path.
// The keys sit in an open-addressing hash table whose hash grows with the candidate, so a
// probe costs the new characters' hash steps and one table look-up, however long the key.
class TPlaylistKeyTable {
 public:
  void Reserve(std::size_t count);
  bool KeyExists(std::string_view key) const;
  std::string MakeUnique(std::string_view base, std::string_view path);
  std::size_t Size() const { return offsets_.size(); }

 private:
  static constexpr std::uint64_t kHashStart = 14695981039346656037ull;  // FNV-1a 64
  // A key's hash and length beside where its bytes are, so that a probe that misses reads
  // nothing else. The bytes of all keys sit in one arena, in the order they came.
  struct TSlot {
    std::uint64_t hash = 0;
    std::uint32_t length = 0;
    std::uint32_t key = 0;  // 0: empty, else 1 + index into offsets_
  };
  static std::uint64_t HashStep(std::uint64_t h, std::string_view bytes);
  bool Exists(std::string_view key, std::uint64_t hash) const;
  std::string Insert(std::string key, std::uint64_t hash);
  void Rehash(std::size_t slotCount);
  void Place(const TSlot& slot);

  std::string arena_;
  std::vector<std::size_t> offsets_;  // where key i begins in arena_
  std::vector<TSlot> slots_;          // a power of two, at most half full
};
