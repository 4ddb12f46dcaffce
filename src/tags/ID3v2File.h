#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/FileUtils.h"

// The two ways a tag reaches the file. Both need the right to write the file itself; a
// read-only file is made writable for its owner for the write and gets its mode back.
namespace id3v2 {

// A step run on the rebuilt file before it takes the old one's place (the ID3v1 write of
// the same change, say), so that both land together; false fails the rebuild.
using TRebuildStep = std::function<bool(TUpdateFile& rebuilt)>;

// Told the new tag (padding included) and whether it goes in place, once it is known and
// before the file changes; false stops the write, which then fails with the cause it set.
using TBeforeWrite = std::function<bool(std::span<const std::uint8_t> tag, bool inPlace)>;

// A tag that fits in place but whose changed bytes run longer than this is rebuilt instead
// (a file with further links: copied over through a pending copy, see CommitOver): a kill
// stops a long write between two pages and would leave the tag half new. Room for a tag
// with a picture of a few hundred KiB, whose changed span (a field of a new length moves
// every frame after it) stays a write in place.
inline constexpr std::size_t kLargestInPlaceWrite = std::size_t{1} << 20;

// Whether a change of `changed` bytes in place goes through a rebuild instead: only where a
// new file may be made beside the file; in a folder this user may not write, the write in
// place is the only one there is.
bool RebuildInstead(std::size_t changed, const std::string& path);

// Writes `bytes` at `offset` of `file` in place; a change longer than kLargestInPlaceWrite
// (which is left in place only where no rebuild can be made, see RebuildInstead) first goes
// past the file's end, so a kill cannot leave it half written (TUpdateFile::WriteAtThroughOwnEnd).
bool WriteInPlace(const TUpdateFile& file, std::int64_t offset,
                  std::span<const std::uint8_t> bytes);

// Writes `tag` over the first bytes of the file, nothing else.
bool OverwriteAtStart(const std::string& path, std::span<const std::uint8_t> tag);

// The new file's size and modification time after its last write.
using TFileStamp = ::TFileStamp;

// Builds a new file beside the file (a symbolic link's target) from `tag` and the file's
// bytes after the first `skip`, runs `finish` on it, flushes it, gives it the file's owner,
// group, extended attributes and mode, and renames it over the file. On any failure the
// original stays as it was and nothing is left behind; it is never deleted first. A file
// with further hard links, or one whose owner the new file cannot be given, is not
// replaced: the new bytes are copied over its own (see TReplacementFile::CommitOver for what a kill
// leaves).
// `written`, when given, gets the stamp of the file as the write left it.
bool RebuildWithTag(const std::string& path, std::span<const std::uint8_t> tag, std::int64_t skip,
                    const TRebuildStep& finish = {}, TFileStamp* written = nullptr);

}  // namespace id3v2
