#pragma once
// The thirteen tag fields the writing operations set: their numbers (the index into
// TagFieldValues and the field numbers of tag-from-filename), their TagFieldMask bits and
// how each is read from and stored into the two tag objects.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TID3v1;
class TID3v2;

enum TTagField : int {
  tfArtist = 0,
  tfAlbum = 1,
  tfTitle = 2,
  tfTrack = 3,
  tfYear = 4,
  tfGenre = 5,
  tfComment = 6,
  tfComposer = 7,
  tfCopyright = 8,
  tfLink = 9,
  tfLanguage = 10,
  tfEncoder = 11,
  tfDiscNumber = 12,
};
inline constexpr int kTagFieldCount = 13;
// Fields 0 to 6 have an ID3v1 counterpart.
inline constexpr int kID3v1FieldCount = 7;

using TagFieldValues = std::array<std::string, kTagFieldCount>;
using TagFieldMask = std::uint16_t;

// The mask bit of a field: values and bits come in different orders (Track and Year trade
// places).
TagFieldMask TagFieldBit(int field);
bool IsFieldInMask(TagFieldMask mask, int field);
// "Artist", "Album", ... "DiscNumber"; empty outside 0 to 12.
std::string_view TagFieldName(int field);
// The ID3v2 frame that holds a field ("TPE1", ... "TPOS"), and the field's key in an ID3v1
// tag ("artist", ... "comment"; empty for fields ID3v1 lacks): what listings key fields by.
std::string_view ID3v2FrameOfField(int field);
std::string_view ID3v1KeyOfField(int field);
// The field number of a name as TagFieldName gives it (letter case ignored), or nullopt.
std::optional<int> TagFieldByName(std::string_view name);

// A track text read as a number: digits only, blanks around allowed; nullopt otherwise.
std::optional<long long> ParseTrackNumber(std::string_view text);
// Numbers a tag cannot hold become 0 (no track) instead of wrapping around, so 300 never
// reads back as 44 and 65537 never as 1.
std::uint8_t ToID3v1Track(long long number);
std::uint16_t ToID3v2Track(long long number);

// The fields that a write of `values` under `mask` empties in the tag versions of
// `tagVersionSet` (bit 0 ID3v1, bit 1 ID3v2): ticked with a blank text, or for Track no
// number above 0. Fields without an ID3v1 counterpart count only when ID3v2 is written;
// `setByRun` is a field the run fills itself (the track from the file order). In field order.
std::vector<int> FieldsClearedBy(const TagFieldValues& values, TagFieldMask mask,
                                 std::uint8_t tagVersionSet, int setByRun = -1);

// Read-outs as the transforms and the synchronizing see them (ID3v2 Track: TrackText).
std::string GetID3v2Field(const TID3v2& tag, int field);
// The stored text GetID3v2Field copies; nullptr for a field number of no field.
const std::string* ID3v2FieldText(const TID3v2& tag, int field);
std::string GetID3v1Field(const TID3v1& tag, int field);
// Stores a text through the field's setter; Track takes the text's number (0 when it is
// none) and Genre goes to ID3v1 by name. False for a field ID3v1 does not have.
void SetID3v2Field(TID3v2& tag, int field, std::string_view text);
bool SetID3v1Field(TID3v1& tag, int field, std::string_view text);
