#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteReader.h"
#include "tags/ID3v2.h"

// The ID3v2 structures below the tag object: the tag header, frame headers of versions
// 2.2-2.4, the frame scan, and the mechanical conversion of every frame into its 2.3 form.
namespace id3v2 {

using TFrame = TID3v2::TKeptFrame;

constexpr std::size_t kTagHeaderSize = 10;
constexpr std::size_t kFooterSize = 10;
// The largest body four 7-bit size groups can describe.
constexpr std::uint32_t kMaxBodySize = 0x0FFFFFFF;
// A tag whose size cannot be trusted is scanned no further than this from its start.
constexpr std::size_t kUntrustedScanLimit = std::size_t{16} << 20;
// No tag holds more frames than this; the scan ends there.
constexpr std::size_t kMaxFrameCount = 65536;

// 2.3 frame flags.
constexpr std::uint16_t kFlagCompressed = 0x0080;
constexpr std::uint16_t kFlagEncrypted = 0x0040;
constexpr std::uint16_t kFlagGrouped = 0x0020;

// The 18 frames with a named field, in the order they are written.
struct TFrameSlot {
  std::string_view id;    // versions 2.3 and 2.4
  std::string_view id22;  // version 2.2
};
extern const std::array<TFrameSlot, 18> FrameTable;
// Slot index of a 2.3 identifier, or -1. Version 2.2 reads its slot 12 from TORY (TOR).
int SlotOf(std::string_view id, std::uint8_t version);

struct TTagHeader {
  std::uint8_t version = 0;
  std::uint8_t revision = 0;
  std::uint8_t flags = 0;
  std::uint32_t bodySize = 0;   // the four size bytes read as 7-bit groups
  bool sizeBytesValid = false;  // every size byte below 0x80

  bool KnownVersion() const { return version >= 2 && version <= 4; }
  bool Unsynchronised() const { return (flags & 0x80) != 0; }
  bool ExtendedHeader() const { return version >= 3 && (flags & 0x40) != 0; }
  bool Footer() const { return version == 4 && (flags & 0x10) != 0; }
  // Header, body and footer.
  std::int64_t TagSize() const;
};
// nullopt when the bytes do not begin with "ID3" or are fewer than ten.
std::optional<TTagHeader> ParseTagHeader(std::span<const std::uint8_t> data);
// The tag size when its size bytes are valid and the tag ends inside the file, else 0.
std::int64_t TrustedTagSize(const TTagHeader& header, std::int64_t fileSize);

struct TScanResult {
  std::vector<TFrame> frames;  // in tag order, in 2.3 form
  // Frames that must not outlive their tag (SEEK, ASPI: positions in the old file).
  int dropped = 0;
  // Identifiers (as found) of the other frames that have no 2.3 form, and the offset of the
  // first one's header as `damagedAt` counts; a write would lose them, so it is refused.
  std::vector<std::string> unwritable;
  std::int64_t unwritableAt = -1;
  // Offset in the scanned bytes (as stored, before unsynchronisation is undone) of the
  // first byte that is neither a frame read nor zero padding; -1 when there is none.
  std::int64_t damagedAt = -1;
};
// Offset of the first byte of `data` that is not zero, from `from` on; -1 when none is.
std::int64_t FirstNonZero(std::span<const std::uint8_t> data, std::size_t from = 0);

// Reads every frame of `body` (the bytes after the tag header, footer excluded).
TScanResult ScanFrames(const TTagHeader& header, std::span<const std::uint8_t> body);
// The same into `out`, whose frames are all replaced; the buffers of the frames it holds
// from an earlier scan serve again.
void ScanFrames(const TTagHeader& header, std::span<const std::uint8_t> body, TScanResult& out);

// Of a trusted tag (`tag` holds all of it, header first, and `scan` is the scan of its
// frames), the offset where the bytes no reading accounts for begin: the whole body of an
// unknown version, what the frame scan left, a footer that is not one; -1 when none.
std::int64_t TagDamageAt(const TTagHeader& h, std::span<const std::uint8_t> tag,
                         const TScanResult& scan);
// The same for a whole tag still to be scanned; -1 also when it is no tag.
std::int64_t TagDamageAt(std::span<const std::uint8_t> tag);

// The 2.4 frames embedded in a CHAP or CTOC body after its fixed part, in 2.3 form; they
// are scanned like a tag's frames, bounded by `body`, and hold no chapter frames themselves.
TScanResult ScanEmbeddedFrames(std::span<const std::uint8_t> body);

// The frame's data after the extra bytes of its flags; nullopt when it is compressed or
// encrypted, since then its content is not readable without inflating it.
std::optional<std::span<const std::uint8_t>> Content(const TFrame& frame);

void RenderFrame(ByteWriter& out, const TFrame& frame);
// "ID3", 3, 0, flags 0, the body size as four 7-bit groups.
void RenderTagHeader(ByteWriter& out, std::uint32_t bodySize);

}  // namespace id3v2
