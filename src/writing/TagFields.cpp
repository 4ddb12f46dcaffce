#include "writing/TagFields.h"

#include <charconv>

#include "core/functions.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

namespace {

constexpr std::array<TagFieldMask, kTagFieldCount> kBits = {
    0x1, 0x2, 0x4, 0x10, 0x8, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000};

constexpr std::array<std::string_view, kTagFieldCount> kNames = {
    "Artist",   "Album",     "Title", "Track",    "Year",    "Genre",     "Comment",
    "Composer", "Copyright", "Link",  "Language", "Encoder", "DiscNumber"};

bool ValidField(int field) {
  return field >= 0 && field < kTagFieldCount;
}

}  // namespace

TagFieldMask TagFieldBit(int field) {
  return ValidField(field) ? kBits[field] : 0;
}

bool IsFieldInMask(TagFieldMask mask, int field) {
  return (mask & TagFieldBit(field)) != 0;
}

std::string_view TagFieldName(int field) {
  return ValidField(field) ? kNames[field] : std::string_view{};
}

std::string_view ID3v2FrameOfField(int field) {
  static constexpr std::string_view kFrames[kTagFieldCount] = {
      "TPE1", "TALB", "TIT2", "TRCK", "TYER", "TCON", "COMM",
      "TCOM", "TCOP", "WXXX", "TLAN", "TENC", "TPOS"};
  return ValidField(field) ? kFrames[field] : std::string_view{};
}

std::string_view ID3v1KeyOfField(int field) {
  static constexpr std::string_view kKeys[kID3v1FieldCount] = {"artist", "album", "title",  "track",
                                                               "year",   "genre", "comment"};
  return field >= 0 && field < kID3v1FieldCount ? kKeys[field] : std::string_view{};
}

std::optional<int> TagFieldByName(std::string_view name) {
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (EqualNoCase(kNames[f], name)) return f;
  }
  return std::nullopt;
}

std::optional<long long> ParseTrackNumber(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  long long value = 0;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  if (ec != std::errc{} || ptr != end || trimmed[0] == '-') return std::nullopt;
  return value;
}

std::uint8_t ToID3v1Track(long long number) {
  return (number < 0 || number > 255) ? 0 : static_cast<std::uint8_t>(number);
}

std::uint16_t ToID3v2Track(long long number) {
  return (number < 0 || number > 65535) ? 0 : static_cast<std::uint16_t>(number);
}

std::vector<int> FieldsClearedBy(const TagFieldValues& values, TagFieldMask mask,
                                 std::uint8_t tagVersionSet, int setByRun) {
  const bool v1 = (tagVersionSet & 1) != 0, v2 = (tagVersionSet & 2) != 0;
  std::vector<int> cleared;
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (f == setByRun || !IsFieldInMask(mask, f)) continue;
    if (!v2 && !(v1 && f < kID3v1FieldCount)) continue;
    // The setters trim, and a track that is no number the tag holds is stored as no track.
    const long long track = f == tfTrack ? ParseTrackNumber(values[f]).value_or(0) : 0;
    const bool blank = f == tfTrack ? (v2 ? ToID3v2Track(track) : ToID3v1Track(track)) == 0
                                    : Trim(values[f]).empty();
    if (blank) cleared.push_back(f);
  }
  return cleared;
}

const std::string* ID3v2FieldText(const TID3v2& tag, int field) {
  switch (field) {
    case tfArtist:
      return &tag.Artist();
    case tfAlbum:
      return &tag.Album();
    case tfTitle:
      return &tag.Title();
    case tfTrack:
      return &tag.TrackText();
    case tfYear:
      return &tag.Year();
    case tfGenre:
      return &tag.Genre();
    case tfComment:
      return &tag.Comment();
    case tfComposer:
      return &tag.Composer();
    case tfCopyright:
      return &tag.Copyright();
    case tfLink:
      return &tag.Link();
    case tfLanguage:
      return &tag.Language();
    case tfEncoder:
      return &tag.Encoder();
    case tfDiscNumber:
      return &tag.DiscNumber();
    default:
      return nullptr;
  }
}

std::string GetID3v2Field(const TID3v2& tag, int field) {
  const std::string* text = ID3v2FieldText(tag, field);
  return text != nullptr ? *text : std::string();
}

std::string GetID3v1Field(const TID3v1& tag, int field) {
  switch (field) {
    case tfArtist:
      return tag.Artist();
    case tfAlbum:
      return tag.Album();
    case tfTitle:
      return tag.Title();
    case tfTrack:
      return tag.TrackText();
    case tfYear:
      return tag.Year();
    case tfGenre:
      return tag.Genre();
    case tfComment:
      return tag.Comment();
    default:
      return {};
  }
}

void SetID3v2Field(TID3v2& tag, int field, std::string_view text) {
  switch (field) {
    case tfArtist:
      tag.SetArtist(text);
      break;
    case tfAlbum:
      tag.SetAlbum(text);
      break;
    case tfTitle:
      tag.SetTitle(text);
      break;
    case tfTrack:
      tag.SetTrack(ToID3v2Track(ParseTrackNumber(text).value_or(0)));
      break;
    case tfYear:
      tag.SetYear(text);
      break;
    case tfGenre:
      tag.SetGenre(text);
      break;
    case tfComment:
      tag.SetComment(text);
      break;
    case tfComposer:
      tag.SetComposer(text);
      break;
    case tfCopyright:
      tag.SetCopyright(text);
      break;
    case tfLink:
      tag.SetLink(text);
      break;
    case tfLanguage:
      tag.SetLanguage(text);
      break;
    case tfEncoder:
      tag.SetEncoder(text);
      break;
    case tfDiscNumber:
      tag.SetDiscNumber(text);
      break;
    default:
      break;
  }
}

bool SetID3v1Field(TID3v1& tag, int field, std::string_view text) {
  switch (field) {
    case tfArtist:
      tag.SetArtist(text);
      return true;
    case tfAlbum:
      tag.SetAlbum(text);
      return true;
    case tfTitle:
      tag.SetTitle(text);
      return true;
    case tfTrack:
      tag.SetTrack(ToID3v1Track(ParseTrackNumber(text).value_or(0)));
      return true;
    case tfYear:
      tag.SetYear(text);
      return true;
    case tfGenre:
      tag.SetGenre(text);
      return true;
    case tfComment:
      tag.SetComment(text);
      return true;
    default:
      return false;
  }
}
