#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tags/ID3v2Convert.h"
#include "tags/MPEGaudio.h"

namespace id3v2 {

const std::array<TFrameSlot, 18> FrameTable = {{
    {"TIT2", "TT2"},
    {"TPE1", "TP1"},
    {"TALB", "TAL"},
    {"TRCK", "TRK"},
    {"TYER", "TYE"},
    {"TCON", "TCO"},
    {"COMM", "COM"},
    {"TCOM", "TCM"},
    {"TENC", "TEN"},
    {"TCOP", "TCR"},
    {"TLAN", "TLA"},
    {"WXXX", "WXX"},
    {"TDRC", "TOR"},
    {"TOPE", "TOA"},
    {"TIT1", "TT1"},
    {"TOAL", "TOT"},
    {"TSIZ", "TSI"},
    {"TPOS", "TPA"},
}};

namespace {

// A four-character identifier as one number, so the table is searched without string
// compares; every identifier of the table has four characters.
constexpr std::uint32_t PackId(std::string_view id) {
  std::uint32_t v = 0;
  for (char c : id) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// Defined after FrameTable in this file, so initialised after it.
const std::array<std::uint32_t, 18> kPackedIds = [] {
  std::array<std::uint32_t, 18> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = PackId(FrameTable[i].id);
  return out;
}();

// Every frame of every tag asks for its slot, several times: one multiplication finds the
// only slot an id can have. The factor gives each id of the table a bucket of its own.
constexpr std::uint32_t kSlotHash = 0xABB01FB9u;
constexpr int kSlotBucketBits = 5;

constexpr std::size_t BucketOf(std::uint32_t packed) {
  return (packed * kSlotHash) >> (32 - kSlotBucketBits);
}

struct TSlotBuckets {
  std::array<std::int8_t, std::size_t{1} << kSlotBucketBits> slot{};
  bool distinct = true;  // false would mean a changed table: the linear search then serves
};

const TSlotBuckets kSlotBuckets = [] {
  TSlotBuckets b;
  b.slot.fill(-1);
  for (std::size_t i = 0; i < kPackedIds.size(); ++i) {
    std::int8_t& at = b.slot[BucketOf(kPackedIds[i])];
    if (at >= 0) b.distinct = false;
    at = static_cast<std::int8_t>(i);
  }
  return b;
}();

int SlotOfPacked(std::uint32_t packed) {
  if (!kSlotBuckets.distinct) {
    for (std::size_t i = 0; i < kPackedIds.size(); ++i)
      if (kPackedIds[i] == packed) return static_cast<int>(i);
    return -1;
  }
  const int i = kSlotBuckets.slot[BucketOf(packed)];
  return i >= 0 && kPackedIds[static_cast<std::size_t>(i)] == packed ? i : -1;
}

}  // namespace

int SlotOf(std::string_view id, std::uint8_t version) {
  if (id.size() != 4) return -1;
  const std::uint32_t packed = PackId(id);
  // 2.2 ids are mapped to 2.3 on scanning; TOR becomes TORY, which fills slot 12 there.
  if (version == 2 && packed == PackId("TORY")) return 12;
  const int slot = SlotOfPacked(packed);
  return version == 2 && slot == 12 ? -1 : slot;
}

std::int64_t TTagHeader::TagSize() const {
  return std::int64_t{bodySize} + kTagHeaderSize + (Footer() ? kFooterSize : 0);
}

std::optional<TTagHeader> ParseTagHeader(std::span<const std::uint8_t> data) {
  ByteReader r(data);
  if (r.chars(3) != "ID3") return std::nullopt;
  TTagHeader h;
  h.version = r.u8();
  h.revision = r.u8();
  h.flags = r.u8();
  auto sizeBytes = r.peek(4);
  h.bodySize = r.synchsafe32();
  if (!r.ok()) return std::nullopt;
  h.sizeBytesValid = true;
  for (std::uint8_t b : *sizeBytes) h.sizeBytesValid = h.sizeBytesValid && b < 0x80;
  return h;
}

std::int64_t TrustedTagSize(const TTagHeader& header, std::int64_t fileSize) {
  if (!header.sizeBytesValid || header.TagSize() > fileSize) return 0;
  return header.TagSize();
}

namespace {

bool IsIdChar(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct TFrameHeader {
  // As found (a view into the body); a 2.2 id inside a later tag has its zero dropped.
  std::string_view id;
  bool id22 = false;
  std::uint64_t size = 0;
  std::uint16_t flags = 0;
  std::size_t headerSize = 0;
};

std::size_t HeaderSizeOf(std::uint8_t version) {
  return version == 2 ? 6 : 10;
}

// The identifier at `at`: capital letters and digits; in 2.3 and 2.4 tags some writers
// put 2.2 ids padded with a zero byte (TT2\0).
std::optional<std::string_view> IdAt(std::uint8_t version, std::span<const std::uint8_t> body,
                                     std::size_t at, bool& id22) {
  std::size_t n = version == 2 ? 3 : 4;
  if (body.size() - at < HeaderSizeOf(version)) return std::nullopt;
  auto id = body.subspan(at, n);
  if (id[0] < 'A' || id[0] > 'Z') return std::nullopt;
  id22 = version == 2;
  for (std::size_t i = 1; i < n; ++i) {
    if (IsIdChar(id[i])) continue;
    if (i != 3 || id[i] != 0) return std::nullopt;
    id22 = true;
    n = 3;
  }
  // Only a known 2.2 id passes for one: "ALB\0" is TALB read a byte late, not a frame.
  if (id22 && version != 2 && !MapV22Id(AsChars(id.first(n)))) return std::nullopt;
  return AsChars(id.first(n));
}

// Where the zero bytes at the end of the body (the padding) begin. Only the size guess of
// 2.4 frames asks, so it is found on the first question; the padding often fills most of a
// tag, so it is walked eight bytes at a time.
class TPaddingStart {
 public:
  explicit TPaddingStart(std::span<const std::uint8_t> body) : body_(body) {}
  std::size_t get() const {
    if (!known_) {
      value_ = Find(body_);
      known_ = true;
    }
    return value_;
  }

 private:
  static std::size_t Find(std::span<const std::uint8_t> body) {
    std::size_t n = body.size();
    for (; n >= 8; n -= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, body.subspan(n - 8, 8).data(), 8);
      if (word != 0) break;
    }
    while (n > 0 && body[n - 1] == 0) --n;
    return n;
  }

  std::span<const std::uint8_t> body_;
  mutable bool known_ = false;
  mutable std::size_t value_ = 0;
};

// The end of a frame is plausible when the tag ends there, the padding begins, or another
// frame header follows.
bool LandsWell(std::span<const std::uint8_t> body, const TPaddingStart& padding,
               std::uint64_t end) {
  if (end > body.size()) return false;
  bool id22 = false;
  return end == body.size() || end >= padding.get() || IdAt(4, body, end, id22).has_value();
}

std::uint32_t Synchsafe(std::uint32_t plain) {
  return (plain & 0x7F) | ((plain >> 1) & 0x3F80) | ((plain >> 2) & 0x1FC000) |
         ((plain >> 3) & 0xFE00000);
}

// Where a frame found inside another may end to count as one: the end of the tag, exactly
// where the padding begins, or on another frame header. Anywhere in the zeros is no sign:
// a frame whose own bytes end in zeros (a picture) makes the padding seem to begin inside
// it, and its bytes that look like a header may end in those zeros as well as anywhere.
bool LandsExactly(std::span<const std::uint8_t> body, const TPaddingStart& padding,
                  std::uint64_t end) {
  if (end > body.size()) return false;
  bool id22 = false;
  return end == body.size() || end == padding.get() || IdAt(4, body, end, id22).has_value();
}

// A 2.4 frame header at `at` (reserved flag bits clear, a body) whose end under either
// reading lands exactly: bytes that are evidently a frame, not data that looks like one.
bool EvidentFrameAt(std::span<const std::uint8_t> body, const TPaddingStart& padding,
                    std::size_t at) {
  bool id22 = false;
  if (!IdAt(4, body, at, id22)) return false;
  ByteReader r(body.subspan(at + 4));
  const std::uint32_t plain = r.u32be();
  const std::uint16_t flags = r.u16be();
  if (!r.ok() || plain == 0 || (flags & 0x8FB0) != 0) return false;
  const std::uint64_t start = at + 10;
  return ((plain & 0x80808080u) == 0 && LandsExactly(body, padding, start + Synchsafe(plain))) ||
         LandsExactly(body, padding, start + plain);
}

// Whether the body [from, to) holds a frame header that lands well: read with that size,
// the frame would swallow the frames after it.
bool SwallowsFrames(std::span<const std::uint8_t> body, const TPaddingStart& padding,
                    std::size_t from, std::size_t to) {
  for (std::size_t at = from; at + 10 <= to; ++at)
    if (body[at] >= 'A' && body[at] <= 'Z' && EvidentFrameAt(body, padding, at)) return true;
  return false;
}

// Whether the synchsafe reading is the one to take although only a plain one that ends
// inside the padding at the end (not where it begins, nor at the tag's end) lands well:
// when the synchsafe end is followed by a run of zeros as long as a frame header, or by
// zeros and an MPEG layer III header, and by other bytes before that padding. So looks a
// declared tag size that runs over the audio's first frame, whose zeros pass for the
// padding; the tag then reads as damaged from those bytes on, and a write keeps them. A
// frame's own data seldom holds either at that very spot.
bool RunsOverOtherBytes(std::span<const std::uint8_t> body, const TPaddingStart& padding,
                        std::uint64_t synchEnd, std::uint64_t plainEnd) {
  const std::size_t tail = padding.get();
  if (plainEnd <= tail || plainEnd >= body.size() || synchEnd >= tail) return false;
  const auto from = static_cast<std::size_t>(synchEnd);
  const auto other = static_cast<std::size_t>(FirstNonZero(body, from));
  if (other - from >= kTagHeaderSize) return true;
  const auto next = body.subspan(other);
  return mpeg::IsValidFrameHeader(next) && ((next[1] >> 1) & 3) == 1;
}

// 2.4 sizes are synchsafe, but a well-known player wrote plain sizes: take the reading
// that ends on a plausible spot, preferring the synchsafe one. A reading whose body holds
// further frames is a damaged size (one flipped bit) that would swallow them: when no
// reading is free of that, the size returned runs past the tag, so the tag counts as
// damaged from this frame on.
std::uint64_t ChooseV24Size(std::span<const std::uint8_t> body, const TPaddingStart& padding,
                            std::size_t at, std::uint32_t plain, std::string_view id) {
  const bool synchValid = (plain & 0x80808080u) == 0;
  const std::uint32_t synch = Synchsafe(plain);
  const std::size_t start = at + 10;
  // Chapter frames hold frames of their own.
  const bool holdsFrames = id == "CHAP" || id == "CTOC";
  // Only a reading that runs into the padding is looked into: one that ends right on the
  // next header or where the padding begins has met the frames' own chain.
  auto swallows = [&](std::uint64_t size) {
    const std::size_t frames = padding.get();
    return !holdsFrames && start + size > frames &&
           SwallowsFrames(body, padding, start + 1, frames);
  };
  const std::uint64_t damaged = std::uint64_t{body.size()} + 1;
  if (synchValid && LandsWell(body, padding, start + std::uint64_t{synch})) {
    if (!swallows(synch)) return synch;
    const bool plainFits = plain != synch && LandsWell(body, padding, start + std::uint64_t{plain});
    return plainFits && !swallows(plain) ? plain : damaged;
  }
  if (LandsWell(body, padding, start + std::uint64_t{plain})) {
    if (swallows(plain)) return damaged;
    return synchValid && RunsOverOtherBytes(body, padding, start + synch, start + plain) ? synch
                                                                                         : plain;
  }
  return synchValid ? synch : plain;
}

std::optional<TFrameHeader> FrameHeaderAt(std::uint8_t version, std::span<const std::uint8_t> body,
                                          const TPaddingStart& padding, std::size_t at) {
  TFrameHeader h;
  auto id = IdAt(version, body, at, h.id22);
  if (!id) return std::nullopt;
  h.id = *id;
  h.headerSize = HeaderSizeOf(version);
  ByteReader r(body.subspan(at + (version == 2 ? 3 : 4)));
  if (version == 2) {
    h.size = r.u24be();
    return h;
  }
  std::uint32_t size = r.u32be();
  h.flags = r.u16be();
  h.size = version == 4 ? ChooseV24Size(body, padding, at, size, h.id) : size;
  return h;
}

// Where the first frame begins: after an extended header when one is really there. A tag
// that sets the flag but starts with a frame keeps its frames.
std::size_t FramesStart(const TTagHeader& header, std::span<const std::uint8_t> body) {
  if (!header.ExtendedHeader()) return 0;
  bool id22 = false;
  if (IdAt(header.version, body, 0, id22)) return 0;
  ByteReader r(body);
  if (header.version == 3) {
    std::uint32_t size = r.u32be();
    bool valid = r.ok() && (size == 6 || size == 10) && r.remaining() >= size;
    return valid ? 4 + size : 0;
  }
  auto raw = r.peek(4);
  std::uint32_t size = r.synchsafe32();
  bool valid = raw && ((*raw)[0] | (*raw)[1] | (*raw)[2] | (*raw)[3]) < 0x80 && size >= 6 &&
               size <= body.size() && r.u8() == 1;
  return valid ? size : 0;
}

// Sets `out` to the 2.3 form of the frame; false, with `out` untouched, when it has none.
// A 2.3 frame is copied into the buffers `out` already has.
bool ToV23(const TTagHeader& header, const TFrameHeader& fh, std::span<const std::uint8_t> data,
           bool embedded, TFrame& out) {
  std::string mapped;
  std::string_view id = fh.id;
  if (fh.id22) {
    auto v23 = MapV22Id(id);
    if (!v23) return false;
    mapped = std::move(*v23);
    id = mapped;
  }
  if (header.version == 3) {
    out.id.assign(id);
    out.flags = fh.flags;
    out.data.assign(data.begin(), data.end());
    return true;
  }
  const std::string v23(id);
  auto frame = header.version == 2
                   ? ConvertV22Frame(v23, data)
                   : ConvertV24Frame(v23, fh.flags, header.Unsynchronised(), data, embedded);
  if (!frame) return false;
  out = std::move(*frame);
  return true;
}

// Where byte `at` of the resynchronised bytes stood in `raw`, before each FF 00 lost its 00.
std::size_t RawOffset(std::span<const std::uint8_t> raw, std::size_t at) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < at && i < raw.size(); ++n, ++i)
    if (raw[i] == 0xFF && i + 1 < raw.size() && raw[i + 1] == 0x00) ++i;
  return i;
}

// The offset of byte `at` of the scanned bytes as stored.
std::int64_t StoredOffset(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> body,
                          std::size_t at) {
  return static_cast<std::int64_t>(body.data() == raw.data() ? at : RawOffset(raw, at));
}

// Where the scan stopped, bytes that are not padding are bytes no frame accounts for.
void NoteDamage(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> body,
                std::size_t stop, TScanResult& out) {
  std::int64_t at = FirstNonZero(body, stop);
  if (at < 0) return;
  out.damagedAt = StoredOffset(raw, body, static_cast<std::size_t>(at));
}

// Frames whose body holds positions in the old 2.4 tag and file: dropped on a rewrite.
bool MustNotOutliveTag(std::uint8_t version, std::string_view id) {
  return version == 4 && (id == "SEEK" || id == "ASPI");
}

// The bytes of a chapter frame's body before its embedded frames: the element id, then the
// times and offsets (CHAP) or the flags and the child ids (CTOC); nullopt when they do not
// fit the body.
std::optional<std::size_t> ChapterFixedPart(std::string_view id,
                                            std::span<const std::uint8_t> body) {
  ByteReader r(body);
  auto skipString = [&] {
    const auto rest = r.peek(r.remaining());
    if (!rest) return false;
    const auto zero = std::find(rest->begin(), rest->end(), std::uint8_t{0});
    return zero != rest->end() && r.skip(static_cast<std::size_t>(zero - rest->begin()) + 1);
  };
  if (!skipString()) return std::nullopt;
  if (id == "CHAP") {
    r.skip(16);
  } else {
    r.skip(1);
    const std::uint8_t children = r.u8();
    for (unsigned i = 0; i < children && r.ok(); ++i)
      if (!skipString()) return std::nullopt;
  }
  if (!r.ok()) return std::nullopt;
  return r.position();
}

// Whether the frames embedded in a chapter frame stop short of its end with nothing but
// zeros after them. Frames hold no padding: the chapter's size (one flipped bit, say) has
// run into the tag's padding, over every frame between.
bool ChapterRunsIntoPadding(std::uint8_t version, std::string_view id,
                            std::span<const std::uint8_t> data) {
  const auto fixed = ChapterFixedPart(id, data);
  if (!fixed) return false;
  const auto frames = data.subspan(*fixed);
  const TPaddingStart padding(frames);
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < frames.size() && seen < kMaxFrameCount; ++seen) {
    const auto fh = FrameHeaderAt(version, frames, padding, pos);
    if (!fh) break;
    const std::size_t dataStart = pos + fh->headerSize;
    if (dataStart > frames.size() || fh->size > frames.size() - dataStart) break;
    pos = dataStart + static_cast<std::size_t>(fh->size);
  }
  return pos < frames.size() && FirstNonZero(frames, pos) < 0;
}

// Whether a frame's body is its content as it stands: no group byte, length indicator,
// compression, encryption or unsynchronisation of its own in front of or over it.
bool PlainBody(std::uint8_t version, std::uint16_t flags) {
  if (version == 3) return (flags & (kFlagCompressed | kFlagEncrypted | kFlagGrouped)) == 0;
  return version != 4 || (flags & 0x004F) == 0;
}

void ScanInto(const TTagHeader& header, std::span<const std::uint8_t> body, bool embedded,
              TScanResult& out) {
  out.dropped = 0;
  out.damagedAt = -1;
  out.unwritable.clear();
  out.unwritableAt = -1;
  std::size_t used = 0;
  const std::span<const std::uint8_t> raw = body;
  std::vector<std::uint8_t> resynchronised;
  if (header.version < 4 && header.Unsynchronised()) {
    resynchronised = UndoUnsynchronisation(body);
    body = resynchronised;
  }
  std::size_t pos = FramesStart(header, body);
  const TPaddingStart padding(body);
  std::size_t seen = 0;
  while (pos < body.size() && seen++ < kMaxFrameCount) {
    auto fh = FrameHeaderAt(header.version, body, padding, pos);
    if (!fh) break;  // padding or bytes that are no frame
    std::size_t dataStart = pos + fh->headerSize;
    if (fh->size > body.size() - dataStart) break;  // the frame overruns the tag
    auto data = body.subspan(dataStart, static_cast<std::size_t>(fh->size));
    // Damage from a chapter frame that swallowed the padding on: its frames are not read.
    // A body with a prefix of its own (a group byte) would read as other frames.
    if (!embedded && (fh->id == "CHAP" || fh->id == "CTOC") &&
        PlainBody(header.version, fh->flags) &&
        ChapterRunsIntoPadding(header.version, fh->id, data))
      break;
    const std::size_t headerAt = pos;
    pos = dataStart + data.size();
    if (data.empty()) continue;  // an empty frame carries nothing
    if (used == out.frames.size()) out.frames.emplace_back();
    if (ToV23(header, *fh, data, embedded, out.frames[used])) {
      // A 2.4 frame of nothing but its data length indicator carries nothing either.
      if (!out.frames[used].data.empty()) ++used;
    } else if (MustNotOutliveTag(header.version, fh->id)) {
      ++out.dropped;
    } else {
      if (out.unwritable.empty()) out.unwritableAt = StoredOffset(raw, body, headerAt);
      out.unwritable.emplace_back(fh->id);
    }
  }
  out.frames.resize(used);
  NoteDamage(raw, body, pos, out);
}

}  // namespace

std::int64_t FirstNonZero(std::span<const std::uint8_t> data, std::size_t from) {
  std::size_t i = from;
  // Padding often fills most of a tag: compared with zeros a block at a time (memcmp is
  // vectorised), then byte by byte in the block that is not all zeros.
  static constexpr std::array<std::uint8_t, 256> kZeros{};
  for (; i + kZeros.size() <= data.size(); i += kZeros.size())
    if (std::memcmp(data.subspan(i, kZeros.size()).data(), kZeros.data(), kZeros.size()) != 0)
      break;
  for (; i < data.size(); ++i)
    if (data[i] != 0) return static_cast<std::int64_t>(i);
  return -1;
}

std::int64_t TagDamageAt(const TTagHeader& h, std::span<const std::uint8_t> tag,
                         const TScanResult& scan) {
  const auto body = static_cast<std::int64_t>(kTagHeaderSize);
  if (!h.KnownVersion()) return FirstNonZero(tag, kTagHeaderSize);
  if (scan.damagedAt >= 0) return body + scan.damagedAt;
  if (!h.Footer()) return -1;
  const std::size_t footer = kTagHeaderSize + h.bodySize;
  if (footer + 3 <= tag.size() && AsChars(tag.subspan(footer, 3)) == "3DI") return -1;
  return FirstNonZero(tag, footer);
}

std::int64_t TagDamageAt(std::span<const std::uint8_t> tag) {
  const auto h = ParseTagHeader(tag);
  if (!h || static_cast<std::int64_t>(tag.size()) < h->TagSize()) return -1;
  TScanResult scan;
  if (h->KnownVersion()) ScanFrames(*h, tag.subspan(kTagHeaderSize, h->bodySize), scan);
  return TagDamageAt(*h, tag.first(static_cast<std::size_t>(h->TagSize())), scan);
}

TScanResult ScanFrames(const TTagHeader& header, std::span<const std::uint8_t> body) {
  TScanResult result;
  ScanFrames(header, body, result);
  return result;
}

void ScanFrames(const TTagHeader& header, std::span<const std::uint8_t> body, TScanResult& out) {
  ScanInto(header, body, false, out);
}

TScanResult ScanEmbeddedFrames(std::span<const std::uint8_t> body) {
  TTagHeader header;
  header.version = 4;  // an unsynchronised tag was undone with the chapter frame's body
  TScanResult result;
  ScanInto(header, body, true, result);
  return result;
}

std::optional<std::span<const std::uint8_t>> Content(const TFrame& frame) {
  if (frame.flags & (kFlagCompressed | kFlagEncrypted)) return std::nullopt;
  std::span<const std::uint8_t> data = frame.data;
  if (frame.flags & kFlagGrouped) {
    if (data.empty()) return std::nullopt;
    data = data.subspan(1);
  }
  return data;
}

void RenderFrame(ByteWriter& out, const TFrame& frame) {
  out.chars(frame.id);
  out.u32be(static_cast<std::uint32_t>(frame.data.size()));
  out.u16be(frame.flags);
  out.bytes(frame.data);
}

void RenderTagHeader(ByteWriter& out, std::uint32_t bodySize) {
  out.chars("ID3");
  out.u8(3);
  out.u8(0);
  out.u8(0);
  out.synchsafe32(bodySize);
}

}  // namespace id3v2
