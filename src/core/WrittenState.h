#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TUpdateFile;

// What a tag write left in the file, as the writer knows it from the bytes it sent and one
// look at the descriptor it wrote through: so the undo journal need not read the file again.
// The ends are those of the journal's tag regions: the leading ID3v2 tag with its padding,
// and the trailing Lyrics3 block and ID3v1 tag. An end the write did not touch is not told.
struct TWrittenState {
  bool known = false;  // false: the writer could not tell, the file must be asked
  std::int64_t size = 0;
  // As a later stat of the path sees it; 0 when the writer did not ask (an in-place write of
  // the leading tag alone, which leaves the size as it was): the journal then keeps the span
  // of time the write took place in.
  std::int64_t mtimeNs = 0;
  bool leadingWritten = false;
  std::int64_t leading = 0;  // the new tag's length, padding included
  // The bytes written are those the plan told (TPlannedTags): the journal hashed them then.
  bool leadingAsPlanned = false;
  std::uint64_t leadingHash = 0;  // Hash64OfPadded of those bytes, when not as planned
  bool trailingWritten = false;
  std::vector<std::uint8_t> trailing;  // the new trailing bytes
  // The file's identity after the write; 0 when the writer did not look.
  std::uint64_t device = 0, inode = 0;
};

// What a tag change is about to leave at the ends it writes, told before its first byte
// changes, so that the journal's entry can say it: an undo of a run killed during the change
// then knows the file the run left from one changed since.
struct TPlannedTags {
  bool leadingWritten = false;
  std::span<const std::uint8_t> leading;  // the new leading tag, padding included; empty: none
  // Written over the old tag's bytes, which it is as long as: only the bytes that differ
  // change.
  bool inPlace = false;
  bool trailingWritten = false;
  std::span<const std::uint8_t> trailing;  // the new Lyrics3 block and ID3v1 tag; empty: none
  // The descriptor the change goes through, which reads as the file now is (a load's cache
  // included); null: the journal opens the file itself.
  const TUpdateFile* through = nullptr;
  // The lengths of the file's ends now, where the caller knows them better than a fresh look
  // (an undo: a header that declares more than the file holds); -1: as found.
  std::int64_t knownLeading = -1, knownTrailing = -1;
};
