#pragma once

#include <cstdint>
#include <vector>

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
  std::int64_t leading = 0;       // the new tag's length, padding included
  std::uint64_t leadingHash = 0;  // Hash64OfPadded of those bytes
  bool trailingWritten = false;
  std::vector<std::uint8_t> trailing;  // the new trailing bytes
  // The file's identity after the write; 0 when the writer did not look.
  std::uint64_t device = 0, inode = 0;
};
