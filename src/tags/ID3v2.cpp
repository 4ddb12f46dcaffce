#include "tags/ID3v2.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/CodePage.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "tags/ID3v2File.h"
#include "tags/ID3v2Frames.h"
#include "tags/ID3v2Text.h"

using namespace id3v2;

namespace {

// Rebuilt tags are a multiple of this, so later writes usually fit in place.
constexpr std::int64_t kPaddingUnit = 4096;
// One read at the start of the file serves the header and, usually, the whole tag.
constexpr std::size_t kFirstRead = 4096;
// Fewer bytes than the size at opening: another program cut the file meanwhile.
constexpr const char* kShortened = "the file was shortened while it was read";

enum Slot {
  kTitle = 0,
  kArtist,
  kAlbum,
  kTrack,
  kYear,
  kGenre,
  kComment,
  kComposer,
  kEncoder,
  kCopyright,
  kLanguage,
  kLink,
  kRecordingTime,
  kOriginalArtist,
  kContentGroup,
  kOriginalAlbum,
  kSize,
  kDisc
};

// The tag at the start of a file as far as it can be trusted.
struct TFileTag {
  bool readable = false;  // the header was read, or the whole of a file too short for one
  std::optional<TTagHeader> header;
  std::int64_t trustedSize = 0;
  TScanResult scan;
  // File offset of the first byte inside the trusted tag that is neither a frame read nor
  // padding; -1 when there is none. A write would lose such bytes, so it is refused.
  std::int64_t damagedAt = -1;
  // File offset of the first frame without a 2.3 form, -1 when there is none.
  std::int64_t unwritableAt = -1;
};

// The bytes after the header that may hold frames: the body of a trusted tag; for a tag
// whose size is broken or passes the end of the file, what the file really has.
std::size_t ScanLength(const TTagHeader& h, std::int64_t trusted, std::int64_t fileSize) {
  if (trusted > 0) return h.bodySize;
  std::int64_t present = fileSize - static_cast<std::int64_t>(kTagHeaderSize);
  if (h.sizeBytesValid) present = std::min<std::int64_t>(present, h.bodySize);
  return static_cast<std::size_t>(
      std::min<std::int64_t>(present, static_cast<std::int64_t>(kUntrustedScanLimit)));
}

// Works on TReadFile (a load, served from its cached head) and on TUpdateFile (a write).
// `frames` lend their buffers to the scan, which replaces every frame; `storage` takes the
// tag when no cache holds it.
template <class File>
TFileTag LoadFileTag(const File& file, std::vector<TFrame>& frames,
                     std::vector<std::uint8_t>& storage) {
  TFileTag t;
  auto first = file.ReadSpan(
      0, static_cast<std::size_t>(std::min<std::int64_t>(file.Size(), kFirstRead)), storage);
  if (!first) return t;
  if (first->size() < kTagHeaderSize) {
    // Too short for a header: no tag, so a write puts one in front of those few bytes.
    t.readable = static_cast<std::int64_t>(first->size()) == file.Size();
    if (!t.readable) SetFailureCause(kShortened);
    return t;
  }
  t.readable = true;
  t.header = ParseTagHeader(*first);
  if (!t.header) return t;
  t.trustedSize = TrustedTagSize(*t.header, file.Size());
  const bool known = t.header->KnownVersion();
  if (!known && t.trustedSize == 0) return t;
  std::size_t length = known ? ScanLength(*t.header, t.trustedSize, file.Size()) : 0;
  // A trusted tag is read whole, footer included, so every byte of it is accounted for.
  const std::size_t whole =
      t.trustedSize > 0 ? static_cast<std::size_t>(t.trustedSize) : kTagHeaderSize + length;
  std::span<const std::uint8_t> tag = *first;
  if (whole > tag.size()) {
    // The whole tag again from its start, and all of it: a shorter read is a read error.
    auto all = static_cast<std::int64_t>(whole) <= file.Size() ? file.ReadSpan(0, whole, storage)
                                                               : std::nullopt;
    if (!all || all->size() != whole) {
      if (all) SetFailureCause(kShortened);
      t.readable = false;
      return t;
    }
    tag = *all;
  }
  tag = tag.first(whole);
  if (known) {
    t.scan.frames = std::move(frames);
    ScanFrames(*t.header, tag.subspan(kTagHeaderSize, length), t.scan);
  }
  if (t.trustedSize > 0) t.damagedAt = TagDamageAt(*t.header, tag, t.scan);
  if (t.scan.unwritableAt >= 0)
    t.unwritableAt = static_cast<std::int64_t>(kTagHeaderSize) + t.scan.unwritableAt;
  return t;
}

// Trim's blanks, removed in place so the string keeps its buffer.
void TrimInPlace(std::string& s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t end = s.size();
  while (end > 0 && blank(s[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && blank(s[start])) ++start;
  s.erase(end);
  s.erase(0, start);
}

// The first string of a list, trimmed, into `out`; the empty strings a list may end with
// do not change it.
void AssignFirstString(std::string& out, std::uint8_t encoding, std::span<const std::uint8_t> data,
                       const TCodePage& cp) {
  out.clear();
  AppendDecodedString(out, encoding, data.first(FindString(encoding, data).length), cp);
  TrimInPlace(out);
}

void AssignFrameText(std::string& out, const TFrame* f, const TCodePage& cp) {
  auto c = f ? Content(*f) : std::nullopt;
  if (!c || c->empty()) {
    out.clear();
    return;
  }
  AssignFirstString(out, (*c)[0], c->subspan(1), cp);
}

std::string FrameText(const TFrame* f, const TCodePage& cp) {
  std::string text;
  AssignFrameText(text, f, cp);
  return text;
}

// COMM and WXXX: encoding, (language,) description, then the rest.
struct TDescribed {
  std::uint8_t encoding = 0;
  std::string language;
  std::string description;
  std::span<const std::uint8_t> rest;
};

std::optional<TDescribed> SplitDescribed(const TFrame& f, const TCodePage& cp) {
  auto c = Content(f);
  if (!c) return std::nullopt;
  ByteReader r(*c);
  TDescribed d;
  d.encoding = r.u8();
  if (f.id == "COMM") d.language = std::string(r.chars(3));
  if (!r.ok()) return std::nullopt;
  auto rest = r.rest();
  TStringExtent e = FindString(d.encoding, rest);
  d.description = DecodeString(d.encoding, rest.first(e.length), cp);
  d.rest = rest.subspan(e.length + e.terminator);
  return d;
}

struct TPartition {
  std::array<const TFrame*, 18> slot{};
  std::vector<const TFrame*> kept;
};

// The last frame of `id` with an empty description: the one the field reads.
int LastUndescribed(const std::vector<TFrame>& frames, std::string_view id, const TCodePage& cp) {
  int found = -1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].id != id) continue;
    auto d = SplitDescribed(frames[i], cp);
    if (d && d->description.empty()) found = static_cast<int>(i);
  }
  return found;
}

// Which frame feeds which field, and which frames are carried over untouched. The frame a
// field reads (the last of its kind) is replaced by the field; every other frame is carried
// over: further copies of a field's frame, COMM and WXXX with a description, the
// never-written slots, compressed or encrypted frames. Only the 2.4 recording time the year
// reads goes: its year is written as TYER, and its further copies stay as they are. One in
// a 2.3 tag (some writers put it there) feeds the year when there is no TYER and is carried
// over as it stands, every copy of it.
TPartition Partition(const std::vector<TFrame>& frames, std::uint8_t version, const TCodePage& cp) {
  TPartition p;
  std::array<int, 18> last;
  last.fill(-1);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    int s = SlotOf(frames[i].id, version);
    if (s >= 0 && Content(frames[i])) last[s] = static_cast<int>(i);
  }
  last[kComment] = LastUndescribed(frames, "COMM", cp);
  last[kLink] = LastUndescribed(frames, "WXXX", cp);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const TFrame& f = frames[i];
    int s = SlotOf(f.id, version);
    if (s < 0 || !Content(f)) {
      p.kept.push_back(&f);
    } else if (static_cast<int>(i) == last[s]) {
      p.slot[s] = &f;
      if (s > kRecordingTime && s < kDisc) p.kept.push_back(&f);
      if (s == kRecordingTime && version != 4) p.kept.push_back(&f);  // TOR as TORY; TDRC
    } else {
      p.kept.push_back(&f);
    }
  }
  return p;
}

// The written slot whose field frame `f` is a further copy of, or -1. COMM and WXXX
// without a description are placed by the caller.
int CopyOf(const TFrame& f, std::uint8_t version) {
  int s = SlotOf(f.id, version);
  bool written = (s >= kTitle && s < kRecordingTime && s != kComment && s != kLink) || s == kDisc;
  return written && Content(f) ? s : -1;
}

std::uint16_t ParseTrack(std::string_view text) {
  text = text.substr(0, text.find('/'));
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(value);
}

// The length in bytes of the first n characters.
std::size_t PrefixLength(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) NextUtf8(s, pos);
  return pos;
}

void AddFrame(ByteWriter& w, std::string_view id, std::vector<std::uint8_t> body) {
  RenderFrame(w, TFrame{std::string(id), 0, std::move(body)});
}

// The frame {id, 0, encoding + text} as RenderFrame writes it, straight into the tag.
void AddTextFrameBytes(ByteWriter& w, std::string_view id, std::uint8_t encoding,
                       std::span<const std::uint8_t> text) {
  w.chars(id);
  w.u32be(static_cast<std::uint32_t>(1 + text.size()));
  w.u16be(0);
  w.u8(encoding);
  w.bytes(text);
}

// The text encoded as EncodeText does it.
void AddTextFrame(ByteWriter& w, std::string_view id, std::string_view text, const TCodePage& cp) {
  if (text.empty()) return;
  if (auto bytes = cp.FromUtf8Exact(text)) {
    AddTextFrameBytes(w, id, kEncodingCodePage, AsBytes(*bytes));
  } else {
    AddTextFrameBytes(w, id, kEncodingUtf16, EncodeUtf16Bom(text));
  }
}

void AddCommentFrame(ByteWriter& w, std::string_view comment, std::string_view language,
                     const TCodePage& cp) {
  TEncodedText e = EncodeText(comment, cp);
  std::vector<std::uint8_t> body{e.encoding};
  body.insert(body.end(), language.begin(), language.end());
  if (e.encoding == kEncodingUtf16) body.insert(body.end(), {0xFF, 0xFE});  // empty description
  auto end = Terminator(e.encoding);
  body.insert(body.end(), end.begin(), end.end());
  body.insert(body.end(), e.bytes.begin(), e.bytes.end());
  AddFrame(w, "COMM", std::move(body));
}

void AddLinkFrame(ByteWriter& w, std::string_view link) {
  std::vector<std::uint8_t> body{kEncodingCodePage, 0};
  auto url = EncodeUrl(link);
  body.insert(body.end(), url.begin(), url.end());
  AddFrame(w, "WXXX", std::move(body));
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The day and time of a 2.4 recording time go to TDAT and TIME when its year is the one
// written and the tag has no such frames of its own.
void AddDateFrames(ByteWriter& w, const std::string& tdrc, const std::string& year,
                   const TPartition& p) {
  auto has = [&](std::string_view id) {
    return std::any_of(p.kept.begin(), p.kept.end(), [&](const TFrame* f) { return f->id == id; });
  };
  if (tdrc.size() < 10 || tdrc.substr(0, 4) != year || tdrc[4] != '-' || tdrc[7] != '-') return;
  std::string day = tdrc.substr(8, 2) + tdrc.substr(5, 2);
  if (AllDigits(day) && !has("TDAT")) AddTextFrame(w, "TDAT", day, TCodePage::Latin1());
  if (tdrc.size() < 16 || tdrc[10] != 'T' || tdrc[13] != ':') return;
  std::string time = tdrc.substr(11, 2) + tdrc.substr(14, 2);
  if (AllDigits(time) && !has("TIME")) AddTextFrame(w, "TIME", time, TCodePage::Latin1());
}

// The fields a read takes from the partitioned frames, written through references so a
// read fills the object's own strings and a write can compare with what the old tag says.
struct TFieldsOut {
  std::string &title, &artist, &album, &trackText, &year, &genre, &genreText, &comment,
      &commentLang, &link, &composer, &encoder, &copyright, &language, &audioSize, &disc;
};

// The genre and the TCON text it came from (in 2.3 form), from TCON frame `f`.
void ReadGenre(const TFrame* f, std::uint8_t version, const TCodePage& cp, std::string& genre,
               std::string& genreText) {
  auto c = f ? Content(*f) : std::nullopt;
  std::vector<std::string> values;
  if (c && !c->empty() && version == 4) {
    values = DecodeStrings((*c)[0], c->subspan(1), cp);
    for (std::string& v : values) TrimInPlace(v);
    std::erase_if(values, [](const std::string& v) { return v.empty(); });
  } else if (c && !c->empty()) {
    values.emplace_back();
    AssignFirstString(values.back(), (*c)[0], c->subspan(1), cp);
  }
  // A 2.4 list is written as one 2.3 string (so is a lone RX or CR, which only a list may
  // hold bare); the genre is read from that string, so that a write of another field never
  // changes what the genre reads.
  const bool bareRef =
      version == 4 && values.size() == 1 && (values[0] == "RX" || values[0] == "CR");
  genreText = values.size() > 1 || bareRef ? V23GenreText(values) : values.empty() ? "" : values[0];
  genre = GenreFromText(genreText);
}

void ReadFields(const TPartition& p, std::uint8_t version, const TCodePage& cp, TFieldsOut out) {
  auto read = [&](std::string& text, int s) { AssignFrameText(text, p.slot[s], cp); };
  auto readOr = [&](std::string& text, int s, int fallback) {
    read(text, s);
    if (text.empty()) read(text, fallback);
  };
  readOr(out.title, kTitle, kContentGroup);
  readOr(out.artist, kArtist, kOriginalArtist);
  readOr(out.album, kAlbum, kOriginalAlbum);
  read(out.trackText, kTrack);
  read(out.year, kYear);
  if (out.year.empty()) {
    read(out.year, kRecordingTime);
    out.year.resize(PrefixLength(out.year, 4));
  }
  ReadGenre(p.slot[kGenre], version, cp, out.genre, out.genreText);
  if (auto d = p.slot[kComment] ? SplitDescribed(*p.slot[kComment], cp) : std::nullopt) {
    AssignFirstString(out.comment, d->encoding, d->rest, cp);
    if (d->language.size() == 3) out.commentLang = d->language;
  }
  if (auto d = p.slot[kLink] ? SplitDescribed(*p.slot[kLink], cp) : std::nullopt) {
    auto url = d->rest.first(FindString(kEncodingCodePage, d->rest).length);
    out.link = Trim(TCodePage::Latin1().ToUtf8(AsChars(url)));
  }
  read(out.composer, kComposer);
  read(out.encoder, kEncoder);
  read(out.copyright, kCopyright);
  read(out.language, kLanguage);
  read(out.audioSize, kSize);
  read(out.disc, kDisc);
}

TFieldsOut OutOf(TFieldTexts& t) {
  return {t.title,     t.artist,   t.album,       t.trackText, t.year,     t.genre,
          t.genreText, t.comment,  t.commentLang, t.link,      t.composer, t.encoder,
          t.copyright, t.language, t.audioSize,   t.disc};
}

TFrameRoles RolesOf(const TPartition& p, const std::vector<TFrame>& frames) {
  TFrameRoles r;
  for (std::size_t s = 0; s < p.slot.size(); ++s)
    r.slot[s] = p.slot[s] ? static_cast<int>(p.slot[s] - frames.data()) : -1;
  r.kept.reserve(p.kept.size());
  for (const TFrame* f : p.kept) r.kept.push_back(static_cast<std::size_t>(f - frames.data()));
  return r;
}

TPartition PartitionOf(const TFrameRoles& r, const std::vector<TFrame>& frames) {
  TPartition p;
  for (std::size_t s = 0; s < p.slot.size(); ++s)
    p.slot[s] = r.slot[s] >= 0 ? &frames[static_cast<std::size_t>(r.slot[s])] : nullptr;
  p.kept.reserve(r.kept.size());
  for (std::size_t i : r.kept) p.kept.push_back(&frames[i]);
  return p;
}

// Writes the frames of the new tag in FrameTable order, each field's further copies just
// before the frame the field writes (so a read takes the field's frame again, the last of
// its kind), and then everything else the old tag carries over.
class TFrameWriter {
 public:
  TFrameWriter(ByteWriter& w, const TPartition& p, std::uint8_t version, const TCodePage& cp)
      : w_(w), p_(p), cp_(cp) {
    // Every field asks of every kept frame: told once.
    copyOf_.reserve(p.kept.size());
    for (const TFrame* f : p.kept) copyOf_.push_back(CopyOf(*f, version));
  }

  // The field's own frame when `unchanged`, else the value as a new frame. An empty value
  // writes none, unless further copies are kept: an empty frame after them then keeps the
  // next read from taking one of them for the field.
  void Field(int slot, std::string_view id, const std::string& value, bool unchanged) {
    bool copies = false;
    for (std::size_t i = 0; i < p_.kept.size(); ++i)
      if (copyOf_[i] == slot) {
        RenderFrame(w_, *p_.kept[i]);
        copies = true;
      }
    if (unchanged && p_.slot[slot]) {
      RenderFrame(w_, *p_.slot[slot]);
      Wrote(id);
    } else if (!value.empty()) {
      AddTextFrame(w_, id, value, cp_);
      Wrote(id);
    } else if (copies) {
      AddTextFrameBytes(w_, id, kEncodingCodePage, {});
      Wrote(id);
    }
  }
  // A cleared comment or link is written empty, as Field does, when other frames without a
  // description (other languages, say) are kept: the field would read one of them next.
  void Comment(const std::string& comment, std::string_view language, bool unchanged) {
    const bool own = unchanged && p_.slot[kComment];
    commentWritten_ = own || !comment.empty() || KeepsUndescribed("COMM");
    MovedBefore("COMM");
    if (own) {
      RenderFrame(w_, *p_.slot[kComment]);
    } else if (commentWritten_) {
      AddCommentFrame(w_, comment, language, cp_);
    }
  }
  void Link(const std::string& link, bool unchanged) {
    const bool own = unchanged && p_.slot[kLink];
    linkWritten_ = own || !link.empty() || KeepsUndescribed("WXXX");
    MovedBefore("WXXX");
    if (own) {
      RenderFrame(w_, *p_.slot[kLink]);
    } else if (linkWritten_) {
      AddLinkFrame(w_, link);
    }
  }
  // Without the TDRC frames a 2.3 tag carries when `withoutRecordingTimes`.
  void Rest(bool withoutRecordingTimes) {
    for (std::size_t i = 0; i < p_.kept.size(); ++i) {
      const TFrame* f = p_.kept[i];
      if (withoutRecordingTimes && f->id == "TDRC") continue;
      // A compressed frame of a written field gives way to the value the user sees.
      bool superseded = !Content(*f) && WasWritten(f->id);
      if (!superseded && !Moved(*f) && copyOf_[i] < 0) RenderFrame(w_, *f);
    }
  }

 private:
  // The COMM or WXXX frames without a description that a read would take instead of the
  // field's own go before it, when the field writes one.
  bool Moved(const TFrame& f) const {
    if (f.id != "COMM" && f.id != "WXXX") return false;
    if (!(f.id == "COMM" ? commentWritten_ : linkWritten_)) return false;
    auto d = SplitDescribed(f, cp_);
    return d && d->description.empty();
  }
  bool KeepsUndescribed(std::string_view id) const {
    return std::any_of(p_.kept.begin(), p_.kept.end(), [&](const TFrame* f) {
      if (f->id != id) return false;
      auto d = SplitDescribed(*f, cp_);
      return d && d->description.empty();
    });
  }
  void MovedBefore(std::string_view id) {
    for (const TFrame* f : p_.kept)
      if (f->id == id && Moved(*f)) RenderFrame(w_, *f);
  }
  void Wrote(std::string_view id) { written_[writtenCount_++] = id; }
  bool WasWritten(std::string_view id) const {
    return std::find(written_.begin(), written_.begin() + writtenCount_, id) !=
           written_.begin() + writtenCount_;
  }

  ByteWriter& w_;
  const TPartition& p_;
  const TCodePage& cp_;
  bool commentWritten_ = false, linkWritten_ = false;
  std::vector<int> copyOf_;                     // CopyOf of each kept frame
  std::array<std::string_view, 11> written_{};  // the text frames, one per slot
  std::size_t writtenCount_ = 0;
};

std::uint8_t VersionOf(const TFileTag& t) {
  return t.header ? t.header->version : 0;
}

// How the tag a write renders reaches the file.
struct TPlannedTag {
  bool rewrite = false;  // the file is rebuilt around a tag of a new size
  std::int64_t oldSize = 0;
};

// `tag` holds room for the header and then the frames; on success it holds the whole tag:
// header, frames and padding.
std::optional<TPlannedTag> PlanTag(ByteWriter& tag, bool hadHeader, std::int64_t oldTrustedSize) {
  if (tag.size() - kTagHeaderSize > kMaxBodySize) return std::nullopt;
  std::int64_t needed = static_cast<std::int64_t>(tag.size());
  std::int64_t rounded = (needed + kPaddingUnit - 1) / kPaddingUnit * kPaddingUnit;
  if (rounded - static_cast<std::int64_t>(kTagHeaderSize) > kMaxBodySize) rounded = needed;
  TPlannedTag plan;
  plan.oldSize = oldTrustedSize;
  plan.rewrite =
      !hadHeader || plan.oldSize < needed || plan.oldSize > std::max(kPaddingUnit, rounded);
  std::int64_t total = plan.rewrite ? rounded : plan.oldSize;
  ByteWriter header;
  header.data().reserve(kTagHeaderSize);
  RenderTagHeader(header,
                  static_cast<std::uint32_t>(total - static_cast<std::int64_t>(kTagHeaderSize)));
  std::copy(header.data().begin(), header.data().end(), tag.data().begin());
  tag.zeros(static_cast<std::size_t>(total - needed));
  return plan;
}

// A buffer kept for the next file, unless a large tag has made it large.
std::vector<std::uint8_t> Kept(std::vector<std::uint8_t>&& buffer) {
  constexpr std::size_t kLargestKept = std::size_t{1} << 20;
  return buffer.capacity() > kLargestKept ? std::vector<std::uint8_t>() : std::move(buffer);
}

// Room for the header, in the buffer the last write used.
void StartTag(ByteWriter& tag, std::vector<std::uint8_t>& buffer) {
  tag.data().swap(buffer);
  tag.data().clear();
  tag.zeros(kTagHeaderSize);
}

}  // namespace

template <class TScanned>
void TID3v2::TLoadedTag::Keep(TScanned& scanned) {
  loadId = 0;
  hasHeader = scanned.header.has_value();
  version = VersionOf(scanned);
  trustedSize = scanned.trustedSize;
  damagedAt = scanned.damagedAt;
  unwritable = scanned.scan.unwritable;
  frames = std::move(scanned.scan.frames);
  readOutKnown = false;
}

TID3v2::TID3v2(const TCodePage& codePage) : codePage_(&codePage) {}

void TID3v2::Clear() {
  exists_ = false;
  version_ = 0;
  size_ = 0;
  title_.clear();
  artist_.clear();
  album_.clear();
  titleFallback_.clear();
  artistFallback_.clear();
  albumFallback_.clear();
  track_ = 0;
  trackSet_ = false;
  for (std::string* s :
       {&trackText_, &year_, &genre_, &genreText_, &genreRead_, &comment_, &composer_, &encoder_,
        &copyright_, &language_, &link_, &audioSizeText_, &discNumber_})
    s->clear();
  commentLang_ = "eng";
  // The frames' buffers serve the next read's copies; no large ones, and not too many.
  constexpr std::size_t kSpareFrames = 32, kLargestSpare = std::size_t{64} << 10;
  for (TKeptFrame& f : kept_)
    if (keptSpare_.size() < kSpareFrames && f.data.capacity() <= kLargestSpare)
      keptSpare_.push_back(std::move(f));
  kept_.clear();
  loaded_.loadId = 0;
  loaded_.readOutKnown = false;
  droppedFrames_ = 0;
  framesRead_ = 0;
  damagedAt_ = -1;
  unwritable_.clear();
  unwritableAt_ = -1;
}

bool TID3v2::ReadTag(const std::string& fileName) {
  TReadFile file;
  if (!file.Open(fileName)) {
    Clear();
    return false;
  }
  return ReadTag(file);
}

bool TID3v2::ReadTag(const TReadFile& file) {
  Clear();
  if (!file.IsOpen()) return false;
  TFileTag tag = LoadFileTag(file, loaded_.frames, readBuffer_);
  loaded_.Keep(tag);
  readBuffer_ = Kept(std::move(readBuffer_));
  if (!tag.readable) return false;
  loaded_.loadId = file.LoadId();
  if (!tag.header) return true;
  exists_ = true;
  version_ = tag.header->version;
  size_ = static_cast<std::int32_t>(tag.trustedSize);
  damagedAt_ = tag.damagedAt;
  unwritable_ = loaded_.unwritable;
  unwritableAt_ = tag.unwritableAt;
  if (version_ < 2 || version_ > 4) return true;
  framesRead_ = static_cast<int>(loaded_.frames.size());
  // Only a descriptor that can write may see a write that takes the read's read-out.
  ApplyFrames(loaded_.frames, version_, file.IsWritable());
  droppedFrames_ = tag.scan.dropped;
  return true;
}

void TID3v2::ApplyFrames(const std::vector<TKeptFrame>& frames, std::uint8_t version,
                         bool keepReadOut) {
  TPartition p = Partition(frames, version, *codePage_);
  // Into the members, which keep their buffers from the last file.
  ReadFields(
      p, version, *codePage_,
      {title_, artist_, album_, trackText_, year_, genre_, genreText_, comment_, commentLang_,
       link_, composer_, encoder_, copyright_, language_, audioSizeText_, discNumber_});
  AssignFrameText(titleFallback_, p.slot[kContentGroup], *codePage_);
  AssignFrameText(artistFallback_, p.slot[kOriginalArtist], *codePage_);
  AssignFrameText(albumFallback_, p.slot[kOriginalAlbum], *codePage_);
  track_ = ParseTrack(trackText_);
  genreRead_ = genre_;
  if (keepReadOut && &frames == &loaded_.frames) {
    loaded_.roles = RolesOf(p, frames);
    TFieldTexts& r = loaded_.readOut;  // member by member, so its strings keep their buffers
    r.title = title_;
    r.artist = artist_;
    r.album = album_;
    r.trackText = trackText_;
    r.year = year_;
    r.genre = genre_;
    r.genreText = genreText_;
    r.comment = comment_;
    r.commentLang = commentLang_;
    r.link = link_;
    r.composer = composer_;
    r.encoder = encoder_;
    r.copyright = copyright_;
    r.language = language_;
    r.audioSize = audioSizeText_;
    r.disc = discNumber_;
    loaded_.readOutKnown = true;
  }
  kept_.reserve(p.kept.size());
  for (const TFrame* f : p.kept) {
    if (keptSpare_.empty()) {
      kept_.push_back(*f);
      continue;
    }
    TKeptFrame& copy = kept_.emplace_back(std::move(keptSpare_.back()));
    keptSpare_.pop_back();
    copy.id = f->id;
    copy.flags = f->flags;
    copy.data.assign(f->data.begin(), f->data.end());
  }
}

std::string TID3v2::TrackToWrite() const {
  if (!trackSet_) return trackText_;
  return track_ == 0 ? std::string() : std::to_string(track_);
}

void TID3v2::RenderFrames(ByteWriter& w, const std::vector<TKeptFrame>& old,
                          std::uint8_t oldVersion) const {
  const TCodePage& cp = *codePage_;
  // The frames a read applied are known already.
  const bool known = loaded_.readOutKnown && &old == &loaded_.frames;
  const TPartition p = known ? PartitionOf(loaded_.roles, old) : Partition(old, oldVersion, cp);
  // A field still equal to what the old tag says keeps the frame's own bytes: encoding,
  // blanks and terminators the read-out trims.
  TFieldTexts fresh;
  if (!known) ReadFields(p, oldVersion, cp, OutOf(fresh));
  const TFieldTexts& was = known ? loaded_.readOut : fresh;
  TFrameWriter out(w, p, oldVersion, cp);
  out.Field(kTitle, "TIT2", title_, title_ == was.title);
  out.Field(kArtist, "TPE1", artist_, artist_ == was.artist);
  out.Field(kAlbum, "TALB", album_, album_ == was.album);
  out.Field(kTrack, "TRCK", TrackToWrite(), !trackSet_ && trackText_ == was.trackText);
  out.Field(kYear, "TYER", year_, year_ == was.year);
  // An unchanged genre keeps its text: "(4)(9)Eurodisco" names three genres, not one. A 2.4
  // list takes the 2.3 form of its text.
  const std::string& tcon = genre_ == was.genre    ? was.genreText
                            : genre_ == genreRead_ ? genreText_
                                                   : genre_;
  const bool list = oldVersion == 4 && FrameText(p.slot[kGenre], cp) != was.genreText;
  out.Field(kGenre, "TCON", tcon, genre_ == was.genre && !list);
  out.Comment(comment_, commentLang_, comment_ == was.comment);
  out.Field(kComposer, "TCOM", composer_, composer_ == was.composer);
  out.Field(kEncoder, "TENC", encoder_, encoder_ == was.encoder);
  out.Field(kCopyright, "TCOP", copyright_, copyright_ == was.copyright);
  out.Field(kLanguage, "TLAN", language_, language_ == was.language);
  out.Link(link_, link_ == was.link);
  out.Field(kDisc, "TPOS", discNumber_, discNumber_ == was.disc);
  if (oldVersion == 4 && p.slot[kRecordingTime])
    AddDateFrames(w, FrameText(p.slot[kRecordingTime], cp), year_, p);
  // A changed year replaces the recording times carried over, which would tell the old one.
  out.Rest(year_ != was.year);
}

bool TID3v2::WriteTag(const std::string& fileName) {
  // One descriptor reads the tag and writes the new one in place. A file that refuses to
  // open for writing is read on its own, and made writable only once the write is due.
  TUpdateFile file;
  if (!file.Open(fileName)) return WriteTagThroughReadOnlyOpen(fileName);
  return WriteThrough(file, fileName, true);
}

bool TID3v2::WriteTag(TUpdateFile& file, const std::string& fileName,
                      const id3v2::TRebuildStep& alsoInRebuild, const id3v2::TBeforeWrite& before) {
  return WriteThrough(file, fileName, false, alsoInRebuild, before);
}

bool TID3v2::WriteThrough(TUpdateFile& file, const std::string& fileName, bool close,
                          const id3v2::TRebuildStep& alsoInRebuild,
                          const id3v2::TBeforeWrite& before) {
  // Straight after the load that scanned this tag through the same descriptor, that scan
  // stands for the file; otherwise the tag the file holds now is read.
  if (loaded_.loadId == 0 || file.LoadId() != loaded_.loadId) {
    TFileTag old = LoadFileTag(file, loaded_.frames, readBuffer_);
    loaded_.Keep(old);
    if (!old.readable) return false;
  }
  loaded_.loadId = 0;  // from here on the file may differ from the scan
  writtenLength_ = 0;
  rebuilt_ = {};
  if (RefuseWrite()) return false;
  ByteWriter tag;
  StartTag(tag, tagBuffer_);
  RenderFrames(tag, loaded_.frames, loaded_.version);
  auto plan = PlanTag(tag, loaded_.hasHeader, loaded_.trustedSize);
  bool ok = false;
  const bool rebuild =
      plan && (plan->rewrite || RebuildInstead(file.ChangedLength(0, tag.data()), fileName));
  if (plan && before && !before(tag.data(), !rebuild)) {
    plan.reset();  // refused: nothing is written, the cause stays
  } else if (rebuild) {
    file.Close();
    ok = RebuildWithTag(fileName, tag.data(), plan->oldSize, alsoInRebuild, &rebuilt_);
    if (!ok) rebuilt_ = {};
  } else if (plan) {
    ok = file.MakeOwnerWritable() && WriteInPlace(file, 0, tag.data());
    if (close) ok = file.Close() && ok;
  }
  const std::size_t length = tag.size();
  if (ok) NoteWritten(length);
  tagBuffer_ = Kept(tag.take());
  // Kept() may have dropped the bytes: then the length names none.
  writtenLength_ = ok && tagBuffer_.size() == length ? length : 0;
  readBuffer_ = Kept(std::move(readBuffer_));
  return ok;
}

bool TID3v2::WriteTagThroughReadOnlyOpen(const std::string& fileName) {
  TReadFile file;
  if (!file.Open(fileName)) return false;
  TFileTag old = LoadFileTag(file, loaded_.frames, readBuffer_);
  loaded_.Keep(old);
  if (!old.readable || RefuseWrite()) return false;
  ByteWriter tag;
  StartTag(tag, tagBuffer_);
  RenderFrames(tag, loaded_.frames, loaded_.version);
  auto plan = PlanTag(tag, loaded_.hasHeader, loaded_.trustedSize);
  file.Close();
  bool ok = plan && (plan->rewrite || RebuildInstead(tag.size(), fileName)
                         ? RebuildWithTag(fileName, tag.data(), plan->oldSize)
                         : OverwriteAtStart(fileName, tag.data()));
  if (ok) NoteWritten(tag.size());
  tagBuffer_ = Kept(tag.take());
  readBuffer_ = Kept(std::move(readBuffer_));
  return ok;
}

bool TID3v2::RefuseDamaged(std::int64_t damagedAt) {
  if (damagedAt < 0) return false;
  SetFailureCause("the ID3v2 tag is damaged at byte " + std::to_string(damagedAt));
  return true;
}

bool TID3v2::RefuseWrite() const {
  if (RefuseDamaged(loaded_.damagedAt)) return true;
  const std::vector<std::string>& ids = loaded_.unwritable;
  if (ids.empty()) return false;
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ", ") + id;
  SetFailureCause("the ID3v2 tag holds " + std::to_string(ids.size()) +
                  (ids.size() == 1 ? " frame" : " frames") +
                  " that cannot be written as ID3v2.3 (" + list + ")");
  return true;
}

std::int64_t TID3v2::WriteRefusedAt() const {
  return damagedAt_ >= 0 ? damagedAt_ : unwritableAt_;
}

std::optional<bool> TID3v2::PlanWrite() {
  if (RefuseWrite()) return std::nullopt;
  ByteWriter tag;
  StartTag(tag, tagBuffer_);
  RenderFrames(tag, loaded_.frames, loaded_.version);
  auto plan = PlanTag(tag, loaded_.hasHeader, loaded_.trustedSize);
  tagBuffer_ = Kept(tag.take());
  if (!plan) return std::nullopt;
  return plan->rewrite;
}

bool TID3v2::RefuseUnknownEnd(bool hasHeader, std::int64_t trustedSize) {
  if (trustedSize > 0) return false;
  SetFailureCause(hasHeader ? "the end of the ID3v2 tag is not known: its declared size is "
                              "invalid or runs past the end of the file"
                            : "the file has no ID3v2 tag");
  return true;
}

bool TID3v2::RemovalRefused() const {
  return RefuseUnknownEnd(loaded_.hasHeader, loaded_.trustedSize) ||
         RefuseDamaged(loaded_.damagedAt);
}

void TID3v2::NoteWritten(std::size_t tagSize) {
  exists_ = true;
  version_ = 3;
  size_ = static_cast<std::int32_t>(tagSize);
}

bool TID3v2::RemoveTag(const std::string& fileName, const id3v2::TRebuildStep& alsoInRebuild) {
  TReadFile file;
  if (!file.Open(fileName)) return false;
  TFileTag old = LoadFileTag(file, loaded_.frames, readBuffer_);
  loaded_.Keep(old);
  readBuffer_ = Kept(std::move(readBuffer_));
  file.Close();
  // Without a trusted size the tag's end is unknown: removing a guess could cut audio. Bytes
  // inside it that no frame accounts for may be audio the declared size swallowed.
  if (!old.readable || RefuseUnknownEnd(loaded_.hasHeader, loaded_.trustedSize) ||
      RefuseDamaged(old.damagedAt) || !RebuildWithTag(fileName, {}, old.trustedSize, alsoInRebuild))
    return false;
  exists_ = false;
  version_ = 0;
  size_ = 0;
  return true;
}

void TID3v2::SetTitle(std::string_view v) {
  title_ = Trim(v);
}
void TID3v2::SetArtist(std::string_view v) {
  artist_ = Trim(v);
}
void TID3v2::SetAlbum(std::string_view v) {
  album_ = Trim(v);
}
void TID3v2::SetYear(std::string_view v) {
  year_ = Trim(v);
}
void TID3v2::SetGenre(std::string_view v) {
  genre_ = Trim(v);
}
void TID3v2::SetComment(std::string_view v) {
  comment_ = Trim(v);
}
void TID3v2::SetComposer(std::string_view v) {
  composer_ = Trim(v);
}
void TID3v2::SetEncoder(std::string_view v) {
  encoder_ = Trim(v);
}
void TID3v2::SetCopyright(std::string_view v) {
  copyright_ = Trim(v);
}
void TID3v2::SetLanguage(std::string_view v) {
  language_ = Trim(v);
}
void TID3v2::SetLink(std::string_view v) {
  link_ = Trim(v);
}
void TID3v2::SetDiscNumber(std::string_view v) {
  discNumber_ = Trim(v);
}
void TID3v2::SetTrack(std::uint16_t v) {
  track_ = v;
  trackSet_ = true;
}

std::vector<std::string> TID3v2::OtherFrameIds() const {
  std::vector<std::string> ids;
  for (const auto& f : kept_) ids.push_back(f.id);
  return ids;
}
