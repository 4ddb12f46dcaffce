#include "tags/ID3v1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/ByteReader.h"
#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "tags/ID3v2Frames.h"

// clang-format off
const std::array<std::string_view, 148> GenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};
// clang-format on

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kTagSize = 128;
// Six digits of block size and "LYRICS200".
constexpr std::int64_t kTrailerSize = 15;
constexpr std::string_view kTagMarker = "TAG";
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::string_view kLyricsEnd = "LYRICS200";
// The widest numbers the five- and six-digit length fields can hold.
constexpr std::size_t kMaxFieldLength = 99999;
constexpr std::size_t kMaxBlockSize = 999999;
constexpr std::size_t kShortFieldWidth = 30;

// The fields of the 128-byte tag, for the record of which were changed since the read.
enum TField : unsigned {
  kTitleField = 1,
  kArtistField = 2,
  kAlbumField = 4,
  kYearField = 8,
  kCommentField = 16,
  kTrackField = 32,
  kGenreField = 64
};
// Where each text field stands in the tag.
constexpr std::size_t kTitleAt = 3, kArtistAt = 33, kAlbumAt = 63, kYearAt = 93, kCommentAt = 97;
constexpr std::size_t kTrackZeroAt = 125, kTrackAt = 126, kGenreAt = 127;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Decimal digits only: a sign, a blank or a letter makes the whole text no number.
std::optional<std::uint32_t> ParseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

std::string Digits(std::size_t value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*zu", width, value);
  return buf;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0;;) {
    const std::size_t hit = s.find(from, pos);
    out.append(s.substr(pos, hit - pos));
    if (hit == std::string_view::npos) return out;
    out.append(to);
    pos = hit + from.size();
  }
}

// Lone CRs become CR LF; a CR LF already there must not gain a second LF.
std::string AdjustLineBreaks(std::string_view s) {
  return ReplaceAll(ReplaceAll(s, "\r", "\r\n"), "\r\n\n", "\r\n");
}

// What the end of a file holds: the 128-byte tag, and the Lyrics3 block before it.
struct TTrailer {
  bool exists = false;
  bool lyricsPresent = false;
  std::int32_t lyricsSize = 0;
  std::int64_t start = 0;  // first byte after the audio
  std::array<std::uint8_t, kTagSize> tag{};
  Bytes block;  // "LYRICSBEGIN" through the last field, when asked for
};

// Exactly out.size() bytes at offset, inside the size the file had when opened.
template <class File>
bool ReadExactly(const File& file, std::int64_t offset, std::span<std::uint8_t> out) {
  if (offset < 0 || offset > file.Size() ||
      static_cast<std::uint64_t>(file.Size() - offset) < out.size())
    return false;
  const auto got = file.ReadAt(offset, out);
  return got && *got == out.size();
}

// Looks for a Lyrics3 block ending at t.start, whose trailer is `trailer`. Every number in
// it is a claim: a size that points before the file, or at anything but "LYRICSBEGIN",
// means there is no block.
template <class File, class Leading>
bool FindLyrics3(const File& file, std::span<const std::uint8_t> trailer, const Leading& leading,
                 TTrailer& t, bool readBlock) {
  ByteReader r(trailer);
  const auto size = ParseDigits(r.chars(6));
  if (r.chars(kLyricsEnd.size()) != kLyricsEnd || !size || *size < kLyricsBegin.size()) return true;
  const std::int64_t blockStart = t.start - kTrailerSize - *size;
  if (blockStart < 0 || !leading.Allows(blockStart)) return true;
  std::array<std::uint8_t, kLyricsBegin.size()> begin{};
  std::span<std::uint8_t> head = begin;
  if (readBlock) {
    t.block.resize(*size);
    head = t.block;
  }
  if (!ReadExactly(file, blockStart, head)) return false;
  if (AsChars(head).substr(0, kLyricsBegin.size()) != kLyricsBegin) {
    t.block.clear();
    return true;
  }
  t.lyricsPresent = true;
  t.lyricsSize = static_cast<std::int32_t>(*size);
  t.start = blockStart;
  return true;
}

// One read takes the tag and the Lyrics3 trailer before it (or, without a tag, the last
// bytes of the file, where the trailer would end).
// Where trailing tags may begin: not inside the ID3v2 tag at the start of the file. In a
// file too short for both, "TAG" inside the frames of the ID3v2 tag is no ID3v1 tag: writing
// or cutting there would destroy them. Bytes past the frames that the ID3v2 tag only claims
// by its size (damage, to its reader) may still be trailing tags, as long as the reading of
// the ID3v2 tag does not depend on them: with them zeroed, and with the bytes a write puts
// there, its damage must stay where it is. Otherwise they are bytes of the damaged tag,
// which refuses to be written, and an ID3v1 write over them would change it.
template <class File>
class TLeadingTag {
 public:
  explicit TLeadingTag(const File& file) : file_(file) {}
  // False on a read error.
  bool Read() {
    std::array<std::uint8_t, id3v2::kTagHeaderSize> head{};
    if (file_.Size() < static_cast<std::int64_t>(head.size())) return true;
    if (!ReadExactly(file_, 0, head)) return false;
    const auto header = id3v2::ParseTagHeader(head);
    // A tag of an unknown version has no frames to protect; its header may even be "ID3"
    // followed by an appended "TAG".
    end_ = header && header->KnownVersion() ? id3v2::TrustedTagSize(*header, file_.Size()) : 0;
    return true;
  }
  // Whether one of the trailing tags may begin at `start`.
  bool Allows(std::int64_t start) const {
    if (Outside(start)) return true;
    const std::int64_t damaged = Damage();
    return damaged >= 0 && start >= damaged &&
           (start == damaged || DamageWith(start, {}) == damaged);
  }
  // Whether `trailing` written from `start` on leaves the ID3v2 tag reading as it does.
  bool Keeps(std::int64_t start, std::span<const std::uint8_t> trailing) const {
    if (Outside(start)) return true;
    // A file that then ends inside the declared tag no longer has a tag of trusted size.
    if (trailing.size() < static_cast<std::size_t>(end_ - start)) return true;
    return tagRead_ && DamageWith(start, trailing) == Damage();
  }

 private:
  bool Outside(std::int64_t start) const {
    // Inside the header itself: without the trailing bytes there was no ID3v2 tag at all.
    return start >= end_ || start < static_cast<std::int64_t>(id3v2::kTagHeaderSize);
  }
  // Rarely asked: only when a trailing tag would begin inside the declared ID3v2 tag. -1
  // for a sound tag, inside which nothing trails, or one that could not be read.
  std::int64_t Damage() const {
    if (!damageKnown_) {
      damageKnown_ = true;
      tag_.resize(static_cast<std::size_t>(end_));
      tagRead_ = ReadExactly(file_, 0, std::span<std::uint8_t>(tag_));
      damage_ = tagRead_ ? id3v2::TagDamageAt(tag_) : -1;
    }
    return damage_;
  }
  // The damage with the bytes from `start` on replaced by `bytes`, zeros past them.
  std::int64_t DamageWith(std::int64_t start, std::span<const std::uint8_t> bytes) const {
    std::vector<std::uint8_t> tag = tag_;
    const auto at = static_cast<std::size_t>(start);
    const std::size_t n = std::min(bytes.size(), tag.size() - at);
    std::copy_n(bytes.begin(), n, tag.begin() + start);
    std::fill(tag.begin() + static_cast<std::ptrdiff_t>(at + n), tag.end(), 0);
    return id3v2::TagDamageAt(tag);
  }

  const File& file_;
  std::int64_t end_ = 0;
  mutable bool damageKnown_ = false, tagRead_ = false;
  mutable std::int64_t damage_ = -1;
  mutable std::vector<std::uint8_t> tag_;
};

template <class File>
std::optional<TTrailer> ScanTrailer(const File& file, const TLeadingTag<File>& leading,
                                    bool readBlock) {
  TTrailer t;
  t.start = file.Size();
  std::array<std::uint8_t, kTrailerSize + kTagSize> last{};
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(t.start, last.size()));
  const std::span<std::uint8_t> end = std::span(last).last(n);
  if (!ReadExactly(file, t.start - static_cast<std::int64_t>(n), end)) return std::nullopt;
  if (t.start >= kTagSize && leading.Allows(t.start - kTagSize) &&
      AsChars(end.last(kTagSize)).substr(0, kTagMarker.size()) == kTagMarker) {
    t.exists = true;
    std::copy(end.end() - kTagSize, end.end(), t.tag.begin());
    t.start -= kTagSize;
  }
  if (t.start >= kTrailerSize && leading.Allows(t.start - kTrailerSize)) {
    // The trailer's last byte stands just before t.start, which is the end or the tag's start.
    const std::size_t trailerEnd = n - static_cast<std::size_t>(file.Size() - t.start);
    if (!FindLyrics3(file, end.subspan(trailerEnd - kTrailerSize, kTrailerSize), leading, t,
                     readBlock))
      return std::nullopt;
  }
  return t;
}

// Whether a Lyrics3 block ends at `end`.
template <class File>
bool LyricsBlockEndsAt(const File& file, const TLeadingTag<File>& leading, std::int64_t end) {
  std::array<std::uint8_t, kTrailerSize> trailer{};
  if (end < kTrailerSize || !ReadExactly(file, end - kTrailerSize, std::span(trailer)))
    return false;
  TTrailer t;
  t.start = end;
  return FindLyrics3(file, trailer, leading, t, false) && t.lyricsPresent;
}

template <class File>
std::optional<TTrailer> ScanTrailer(const File& file, bool readBlock) {
  TLeadingTag<File> leading(file);
  if (!leading.Read()) return std::nullopt;
  return ScanTrailer(file, leading, readBlock);
}

}  // namespace

bool ReplaceFileEnd(const TUpdateFile& file, std::int64_t from,
                    std::span<const std::uint8_t> data) {
  const std::int64_t size = file.Size();
  const auto inPlace = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(data.size()), size - from));
  const std::int64_t newSize = from + static_cast<std::int64_t>(data.size());
  if (newSize > size && !file.WriteAt(size, data.subspan(inPlace))) {
    // Best effort: the write already failed and is reported as such.
    static_cast<void>(file.Truncate(size));
    return false;
  }
  if (!file.WriteAt(from, data.first(inPlace))) return false;
  return newSize >= size || file.Truncate(newSize);
}

std::optional<std::int64_t> TrailingTagsStart(const TReadFile& file) {
  const auto t = ScanTrailer(file, false);
  if (!t) return std::nullopt;
  return t->start;
}

std::optional<std::int64_t> TrailingTagsStart(const TUpdateFile& file) {
  const auto t = ScanTrailer(file, false);
  if (!t) return std::nullopt;
  return t->start;
}

TID3v1::TID3v1(const TCodePage& codePage) : codePage_(&codePage) {}

// Field by field, so the strings keep their buffers for the next file.
void TID3v1::Clear() {
  exists_ = false;
  version_ = 1;
  for (std::string* s : {&title_, &artist_, &album_, &year_, &comment_, &longArtist_, &longAlbum_,
                         &longTitle_, &longComment_, &imageLinks_, &lyricsAuthor_, &lyrics_})
    s->clear();
  track_ = 0;
  genreIndex_ = 255;
  lyricsPresent_ = false;
  lyricsSize_ = 0;
  lyricsTail_.clear();
  lyricsRead_.clear();
  for (std::string* v : {&lyricsReadOut_.album, &lyricsReadOut_.artist, &lyricsReadOut_.title,
                         &lyricsReadOut_.comment, &lyricsReadOut_.author, &lyricsReadOut_.lyrics,
                         &lyricsReadOut_.images})
    v->clear();
  readTagValid_ = false;
  changed_ = 0;
}

bool TID3v1::ReadTag(const std::string& fileName) {
  Clear();
  TReadFile file;
  const bool ok = file.Open(fileName) && ScanTagArea(file, true);
  changed_ = 0;  // the read itself goes through the setters
  return ok;
}

bool TID3v1::ReadTag(const TReadFile& file) {
  Clear();
  const bool ok = file.IsOpen() && ScanTagArea(file, true);
  changed_ = 0;
  return ok;
}

bool TID3v1::ScanTagArea(const TReadFile& file, bool parseFields) {
  const auto t = ScanTrailer(file, parseFields);
  if (!t) return false;
  SetTrailerState(t->exists, t->lyricsPresent, t->lyricsSize);
  if (parseFields && t->exists) ParseTag(t->tag);
  // After the tag fields, so the longer Lyrics3 texts replace them.
  if (parseFields && t->lyricsPresent) ParseLyricsFields(t->block);
  if (parseFields) lyricsReadOut_ = LyricsValues();
  return true;
}

void TID3v1::SetTrailerState(bool exists, bool lyricsPresent, std::int32_t lyricsSize) {
  exists_ = exists;
  lyricsPresent_ = lyricsPresent;
  lyricsSize_ = lyricsSize;
}

void TID3v1::ParseTag(std::span<const std::uint8_t> tag) {
  std::copy(tag.begin(), tag.end(), readTag_.begin());
  readTagValid_ = true;
  ByteReader r(tag);
  r.skip(kTagMarker.size());
  auto text = [&](std::size_t n) { return codePage_->ToUtf8(TrimRight(r.chars(n))); };
  SetTextFieldFromTag(title_, longTitle_, r.chars(30));
  SetTextFieldFromTag(artist_, longArtist_, r.chars(30));
  SetTextFieldFromTag(album_, longAlbum_, r.chars(30));
  SetYear(text(4));
  const auto comment = r.peek(30);
  if (!comment) return;
  const std::uint8_t b28 = (*comment)[28], b29 = (*comment)[29];
  // A comment ending in a blank and another character counts as ID3v1.1 too.
  version_ = ((b28 == 0 && b29 != 0) || (b28 == 32 && b29 != 32)) ? 2 : 1;
  if (version_ == 2) {
    SetTextFieldFromTag(comment_, longComment_, r.chars(28));
    r.skip(1);
    track_ = r.u8();
  } else {
    SetTextFieldFromTag(comment_, longComment_, r.chars(30));
  }
  genreIndex_ = r.u8();
}

void TID3v1::ParseLyricsFields(std::span<const std::uint8_t> block) {
  ByteReader r(block);
  r.skip(kLyricsBegin.size());
  // Name (3) and length (5) per field; a length past the block ends the reading. What is
  // not read is kept as it stands for the next write.
  while (r.remaining() > 0) {
    const std::size_t start = r.position();
    const std::string_view name = r.chars(3);
    const auto length = ParseDigits(r.chars(5));
    const bool whole = r.ok() && length && *length <= r.remaining();
    const std::string_view data = whole ? r.chars(*length) : std::string_view();
    if (!whole || !ApplyLyricsField(name, data)) {
      lyricsTail_.assign(AsChars(block.subspan(start)));
      return;
    }
    lyricsRead_.push_back({std::string(name), std::string(data)});
  }
}

bool TID3v1::ApplyLyricsField(std::string_view name, std::string_view data) {
  if (name == "IND") return true;  // rebuilt from the fields on every write
  if (name == "IMG") {
    imageLinks_ = codePage_->ToUtf8(data);
    return true;
  }
  const std::string text = codePage_->ToUtf8(Trim(data));
  if (name == "LYR") {
    lyrics_ = AdjustLineBreaks(text);
  } else if (name == "INF") {
    SetComment(text);
  } else if (name == "AUT") {
    lyricsAuthor_ = text;
  } else if (name == "EAL") {
    SetAlbum(text);
  } else if (name == "EAR") {
    SetArtist(text);
  } else if (name == "ETT") {
    SetTitle(text);
  } else {
    return false;  // an unknown field: what follows it cannot be trusted, so stop
  }
  return true;
}

void TID3v1::SetTextField(std::string& shortField, std::string& longField, std::string_view v) {
  v = TrimRight(v);
  shortField = v;
  SetLongField(shortField, longField);
}

// What SetTextField does with the decoded bytes, decoded into the field itself.
void TID3v1::SetTextFieldFromTag(std::string& shortField, std::string& longField,
                                 std::string_view bytes) {
  shortField.clear();
  codePage_->AppendAsUtf8(shortField, TrimRight(bytes));
  shortField.resize(TrimRight(shortField).size());
  SetLongField(shortField, longField);
}

// The long field holds the text when the code page needs more than the short width for it.
void TID3v1::SetLongField(const std::string& shortField, std::string& longField) const {
  // UTF-8 never takes fewer bytes than the code page, so short texts skip the encoding.
  const bool isLong = shortField.size() > kShortFieldWidth &&
                      codePage_->FromUtf8Lossy(shortField).size() > kShortFieldWidth;
  if (isLong) {
    longField = shortField;
  } else {
    longField.clear();
  }
}

template <class Get, class Set>
void TID3v1::SetTracked(unsigned field, Get readOut, Set set) {
  const std::string before = readOut();
  set();
  if (readOut() != before) changed_ |= field;
}

void TID3v1::SetTitle(std::string_view v) {
  SetTracked(
      kTitleField, [&] { return Title(); }, [&] { SetTextField(title_, longTitle_, v); });
}
void TID3v1::SetArtist(std::string_view v) {
  SetTracked(
      kArtistField, [&] { return Artist(); }, [&] { SetTextField(artist_, longArtist_, v); });
}
void TID3v1::SetAlbum(std::string_view v) {
  SetTracked(
      kAlbumField, [&] { return Album(); }, [&] { SetTextField(album_, longAlbum_, v); });
}
void TID3v1::SetComment(std::string_view v) {
  SetTracked(
      kCommentField, [&] { return Comment(); }, [&] { SetTextField(comment_, longComment_, v); });
}

void TID3v1::SetYear(std::string_view v) {
  v = TrimRight(v);
  std::size_t pos = 0;
  for (int i = 0; i < 4 && pos < v.size(); ++i) NextUtf8(v, pos);
  if (year_ != v.substr(0, pos)) changed_ |= kYearField;
  year_ = v.substr(0, pos);
}

void TID3v1::SetTrack(std::uint8_t v) {
  if (v != track_) changed_ |= kTrackField;
  track_ = v;
}

void TID3v1::SetGenreIndex(std::uint8_t v) {
  if (v != genreIndex_) changed_ |= kGenreField;
  genreIndex_ = v;
}

void TID3v1::SetGenre(std::string_view name) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  auto same = [&](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
  };
  std::uint8_t index = 255;
  for (std::size_t i = 0; i < GenreNames.size() && index == 255; ++i)
    if (same(GenreNames[i], name)) index = static_cast<std::uint8_t>(i);
  SetGenreIndex(index);
}

std::string TID3v1::TrackText() const {
  return track_ == 0 ? std::string() : std::to_string(track_);
}

std::string TID3v1::Genre() const {
  return genreIndex_ < GenreNames.size() ? std::string(GenreNames[genreIndex_]) : std::string();
}

std::int64_t TID3v1::TrailingTagSize() const {
  return (lyricsSize_ > 0 ? std::int64_t{lyricsSize_} + kTrailerSize : 0) +
         (exists_ ? kTagSize : 0);
}

// The text in the code page, cut to the width, zero-filled.
void TID3v1::PutText(Bytes& out, std::string_view utf8, std::size_t width) const {
  std::string bytes = codePage_->FromUtf8Lossy(TrimRight(utf8));
  bytes.resize(std::min(bytes.size(), width));
  const auto chars = AsBytes(bytes);
  out.insert(out.end(), chars.begin(), chars.end());
  out.insert(out.end(), width - bytes.size(), 0);
}

// The same over `width` bytes of `out` from `at`.
void TID3v1::PutText(Bytes& out, std::size_t at, std::string_view utf8, std::size_t width) const {
  Bytes field;
  PutText(field, utf8, width);
  std::copy(field.begin(), field.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string TID3v1::AsStored(std::string_view utf8, std::size_t width) const {
  std::string bytes = codePage_->FromUtf8Lossy(TrimRight(utf8));
  const auto block = bytes.size() > width ? RenderLyrics3() : std::optional<Bytes>();
  // The long form goes to the Lyrics3 block only when the write makes one.
  if (!block || block->empty()) bytes.resize(std::min(bytes.size(), width));
  std::string out;
  codePage_->AppendAsUtf8(out, TrimRight(bytes));
  out.resize(TrimRight(out).size());
  return out;
}

// Over the bytes the read found, when there were any: a field not changed keeps its own.
Bytes TID3v1::RenderTag() const {
  Bytes out(kTagSize, 0);
  const unsigned changed = readTagValid_ ? changed_ : ~0u;
  if (readTagValid_) std::copy(readTag_.begin(), readTag_.end(), out.begin());
  const auto marker = AsBytes(kTagMarker);
  std::copy(marker.begin(), marker.end(), out.begin());
  if (changed & kTitleField) PutText(out, kTitleAt, Title(), 30);
  if (changed & kArtistField) PutText(out, kArtistAt, Artist(), 30);
  if (changed & kAlbumField) PutText(out, kAlbumAt, Album(), 30);
  if (changed & kYearField) PutText(out, kYearAt, year_, 4);
  if (changed & kCommentField) PutText(out, kCommentAt, Comment(), 30);
  if ((changed & (kCommentField | kTrackField)) && track_ != 0) {
    out[kTrackZeroAt] = 0;
    out[kTrackAt] = track_;
  } else if ((changed & kTrackField) && version_ == 2) {
    // The track is gone: its two bytes no longer read as one.
    out[kTrackZeroAt] = out[kTrackAt] = 0;
  }
  out[kGenreAt] = genreIndex_;
  return out;
}

TID3v1::TLyricsValues TID3v1::LyricsValues() const {
  return {Album(), Artist(), Title(), Comment(), lyricsAuthor_, lyrics_, imageLinks_};
}

std::pair<const std::string*, bool> TID3v1::LyricsValue(std::string_view name) const {
  const TLyricsValues& was = lyricsReadOut_;
  if (name == "EAL") return {&longAlbum_, Album() == was.album};
  if (name == "EAR") return {&longArtist_, Artist() == was.artist};
  if (name == "ETT") return {&longTitle_, Title() == was.title};
  if (name == "INF") return {&longComment_, Comment() == was.comment};
  if (name == "AUT") return {&lyricsAuthor_, lyricsAuthor_ == was.author};
  if (name == "LYR") return {&lyrics_, lyrics_ == was.lyrics};
  return {&imageLinks_, imageLinks_ == was.images};  // IMG
}

std::optional<Bytes> TID3v1::RenderLyrics3() const {
  const bool anyLong =
      !longArtist_.empty() || !longAlbum_.empty() || !longTitle_.empty() || !longComment_.empty();
  // Long fields alone never make a block; fields the read did not take are kept.
  if (lyrics_.empty() && lyricsAuthor_.empty() && (imageLinks_.empty() || !anyLong) &&
      lyricsTail_.empty())
    return Bytes{};
  ByteWriter w;
  w.chars(kLyricsBegin);
  auto put = [&](std::string_view name, std::string_view bytes) {
    w.chars(name);
    w.chars(Digits(bytes.size(), 5));
    w.chars(bytes);
  };
  // The indications describe the lyrics: kept as they stand while those are.
  const bool indKept = lyrics_ == lyricsReadOut_.lyrics &&
                       std::any_of(lyricsRead_.begin(), lyricsRead_.end(),
                                   [](const TReadField& f) { return f.name == "IND"; });
  if (indKept) {
    for (const TReadField& f : lyricsRead_)
      if (f.name == "IND") put(f.name, f.data);
  } else {
    w.chars(lyrics_.empty() ? "IND0000200" : "IND0000210");
  }
  // In the usual order; a value not changed since the read keeps the bytes of every field
  // of its name the read took.
  for (std::string_view name : {"EAL", "EAR", "ETT", "INF", "AUT", "LYR", "IMG"}) {
    const auto [value, unchanged] = LyricsValue(name);
    bool kept = false;
    for (const TReadField& f : lyricsRead_) {
      if (!unchanged || f.name != name) continue;
      put(f.name, f.data);
      kept = true;
    }
    if (kept || Trim(*value).empty()) continue;
    const std::string bytes = codePage_->FromUtf8Lossy(*value);
    if (bytes.size() > kMaxFieldLength) return std::nullopt;
    put(name, bytes);
  }
  w.chars(lyricsTail_);
  if (w.size() > kMaxBlockSize) return std::nullopt;
  w.chars(Digits(w.size(), 6));
  w.chars(kLyricsEnd);
  return w.take();
}

// The new Lyrics3 block and tag go over the old ones in one step, so a failure leaves the
// old trailing bytes or the new ones, never a file with neither. The audio is not touched.
bool TID3v1::WriteTag(const std::string& fileName) {
  const auto block = RenderLyrics3();
  if (!block) return false;  // refused before the file is touched
  TUpdateFile file;
  return file.OpenWritable(fileName) && WriteTrailing(file, *block, true);
}

bool TID3v1::WriteTag(TUpdateFile& file) {
  const auto block = RenderLyrics3();
  return block && file.MakeOwnerWritable() && WriteTrailing(file, *block, false);
}

std::optional<std::vector<std::uint8_t>> TID3v1::PlannedTrailing() const {
  auto trailing = RenderLyrics3();
  if (!trailing) return std::nullopt;
  const Bytes tag = RenderTag();
  trailing->insert(trailing->end(), tag.begin(), tag.end());
  return trailing;
}

bool TID3v1::WriteTrailing(TUpdateFile& file, const std::vector<std::uint8_t>& block, bool close) {
  writtenTrailing_.clear();
  Bytes trailing = block;
  const Bytes tag = RenderTag();
  trailing.insert(trailing.end(), tag.begin(), tag.end());
  TLeadingTag<TUpdateFile> leading(file);
  if (!leading.Read()) return false;
  const auto old = ScanTrailer(file, leading, false);
  if (!old) return false;
  // Until the write succeeds, the object tells what the file holds.
  SetTrailerState(old->exists, old->lyricsPresent, old->lyricsSize);
  // A block the write leaves out stays when another one stands right before it: cut away,
  // it would bring the older block's fields back over the ones written.
  std::int64_t start = old->start;
  const bool keepBlock =
      block.empty() && old->lyricsPresent && LyricsBlockEndsAt(file, leading, old->start);
  if (keepBlock) start += std::int64_t{old->lyricsSize} + kTrailerSize;
  // Inside a damaged ID3v2 tag, new bytes that would change how it reads go after the end
  // of the file instead: over the old ones they would change it, and no longer read as a tag.
  const std::int64_t from = leading.Keeps(start, trailing) ? start : file.Size();
  if (!ReplaceFileEnd(file, from, trailing) || (close && !file.Close())) return false;
  if (keepBlock) {
    SetTrailerState(true, true, old->lyricsSize);
  } else {
    SetTrailerState(true, !block.empty(),
                    static_cast<std::int32_t>(block.empty() ? 0 : block.size() - kTrailerSize));
  }
  // The file's trailing tags are the bytes written only when they took the old ones' place.
  if (!keepBlock && from == old->start) writtenTrailing_ = std::move(trailing);
  return true;
}

bool TID3v1::RemoveTag(const std::string& fileName) {
  {
    // A file with nothing to remove is left alone, its mode included.
    TReadFile probe;
    if (!probe.Open(fileName)) return false;
    const auto seen = ScanTrailer(probe, false);
    if (!seen) return false;
    SetTrailerState(seen->exists, seen->lyricsPresent, seen->lyricsSize);
    if (!seen->exists && !seen->lyricsPresent) return true;
  }
  TUpdateFile file;
  return file.OpenWritable(fileName) && CutTrailing(file, true);
}

bool TID3v1::RemoveTag(TUpdateFile& file) {
  return file.IsOpen() && CutTrailing(file, false);
}

bool TID3v1::CutTrailing(TUpdateFile& file, bool close) {
  const auto now = ScanTrailer(file, false);
  if (!now) return false;
  SetTrailerState(now->exists, now->lyricsPresent, now->lyricsSize);
  if (!file.Truncate(now->start) || (close && !file.Close())) return false;
  SetTrailerState(false, false, 0);
  return true;
}
