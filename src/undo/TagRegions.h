#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Hash64.h"
#include "core/RunJournal.h"

class TReadFile;
class TUpdateFile;

// The two ends of an MP3 file that a tag write or removal may change: the leading ID3v2 tag
// [0, leading) and the trailing Lyrics3 block and ID3v1 tag [trailingStart, size). What lies
// between (the audio, an APE tag, a second ID3v2 tag) no tag write touches.
struct TTagRegions {
  std::int64_t size = 0;
  std::int64_t leading = 0;
  std::int64_t trailingStart = 0;

  std::int64_t TrailingLength() const { return size - trailingStart; }
  std::int64_t MiddleLength() const { return trailingStart - leading; }
};

// The regions as the tag writer finds them: the leading tag by its trusted size (the bytes a
// rewrite replaces), the trailing tags as the ID3v1 write and removal find them; a trailing
// tag never starts inside the leading one. An end not in `ends` is not looked at: it is
// empty, its bytes count to the middle. nullopt on a read error.
std::optional<TTagRegions> FindTagRegions(const TReadFile& file, TTagEnds ends = {});
// The same through the descriptor a write goes through (its load's cache, when it has one).
std::optional<TTagRegions> FindTagRegions(const TUpdateFile& file, TTagEnds ends = {});

// The bytes of both regions of `file`, leading first; false (with the cause) on a read error.
bool ReadTagRegions(const TReadFile& file, const TTagRegions& regions,
                    std::vector<std::uint8_t>& leading, std::vector<std::uint8_t>& trailing);
bool ReadTagRegions(const TUpdateFile& file, const TTagRegions& regions,
                    std::vector<std::uint8_t>& leading, std::vector<std::uint8_t>& trailing);
// The bytes [from, to) of `file` into `out`; false (with the cause) on a read error or
// when the file is shorter.
bool ReadFileRange(const TReadFile& file, std::int64_t from, std::int64_t to,
                   std::vector<std::uint8_t>& out);
bool ReadFileRange(const TUpdateFile& file, std::int64_t from, std::int64_t to,
                   std::vector<std::uint8_t>& out);

// A 64-bit hash of the two regions' bytes (and their lengths), to know them again:
// Hash64(trailing, Hash64OfPadded(leading)), so a writer that knows the leading bytes' hash
// alone can have it completed. A region the change did not touch is passed empty.
std::uint64_t HashTagRegions(std::span<const std::uint8_t> leading,
                             std::span<const std::uint8_t> trailing);
