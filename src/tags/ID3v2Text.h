#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TCodePage;

// Text inside ID3v2 frames: the four encodings (0 code page, 1 UTF-16 with a byte-order
// mark, 2 UTF-16BE, 3 UTF-8), terminated strings, and the genre references of TCON.
namespace id3v2 {

constexpr std::uint8_t kEncodingCodePage = 0;
constexpr std::uint8_t kEncodingUtf16 = 1;
constexpr std::uint8_t kEncodingUtf16Be = 2;
constexpr std::uint8_t kEncodingUtf8 = 3;

// Where the string at the start of `data` ends: its length and the terminator's length
// (0 when the data ends first). UTF-16 terminators are 00 00 on an even offset.
struct TStringExtent {
  std::size_t length = 0;
  std::size_t terminator = 0;
};
TStringExtent FindString(std::uint8_t encoding, std::span<const std::uint8_t> data);

// One string without its terminator, to UTF-8. Unknown encodings read as the code page.
std::string DecodeString(std::uint8_t encoding, std::span<const std::uint8_t> bytes,
                         const TCodePage& codePage);
// The same, appended to `out`, so a caller can reuse its buffer.
void AppendDecodedString(std::string& out, std::uint8_t encoding,
                         std::span<const std::uint8_t> bytes, const TCodePage& codePage);
// Every terminated string of `data` (the last one may lack its terminator); empty strings
// at the end are dropped.
std::vector<std::string> DecodeStrings(std::uint8_t encoding, std::span<const std::uint8_t> data,
                                       const TCodePage& codePage);

// A text as a frame stores it: the code page when every character fits, else UTF-16 with
// a byte-order mark, so that no character is lost.
struct TEncodedText {
  std::uint8_t encoding = kEncodingCodePage;
  std::vector<std::uint8_t> bytes;
};
TEncodedText EncodeText(std::string_view utf8, const TCodePage& codePage);
// FF FE and the UTF-16LE code units.
std::vector<std::uint8_t> EncodeUtf16Bom(std::string_view utf8);
// The terminator of one string: one zero byte, two for the UTF-16 encodings.
std::vector<std::uint8_t> Terminator(std::uint8_t encoding);
// URL fields are ISO-8859-1; characters beyond it are percent-encoded as UTF-8.
std::vector<std::uint8_t> EncodeUrl(std::string_view utf8);

// TCON text to a genre name: "17" and "(17)" give GenreNames[17], "(17)Rock" gives "Rock",
// "(RX)" and "(CR)" give "Remix" and "Cover"; a text that is no reference stays as it is,
// and so does a reference out of range.
std::string GenreFromText(std::string_view text);
// The same list as the one TCON string of 2.3, so that other readers still find every
// genre: the references first as "(n)", then the names joined by "/" ("17", "Jazz" give
// "(17)Jazz").
std::string V23GenreText(const std::vector<std::string>& values);

}  // namespace id3v2
