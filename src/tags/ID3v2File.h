#pragma once

#include <cstdint>
#include <span>
#include <string>

// The two ways a tag reaches the file. Both make the file writable for its owner first.
namespace id3v2 {

// Writes `tag` over the first bytes of the file, nothing else.
bool OverwriteAtStart(const std::string& path, std::span<const std::uint8_t> tag);

// Writes "<file>~" beside the file (a symbolic link's target) with `tag` followed by the
// file's bytes after the first `skip`, flushes it, gives it the file's mode (and owner
// where permitted) and renames it over the file. On any failure the "~" file is removed
// and the original stays as it was; it is never deleted first.
bool RebuildWithTag(const std::string& path, std::span<const std::uint8_t> tag, std::int64_t skip);

}  // namespace id3v2
