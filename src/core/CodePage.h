#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// One 8-bit code page, used for ID3v1 texts and ID3v2 texts of encoding 0. Built once from
// iconv into two tables, so converting is a table lookup and the object may be shared by
// threads. Texts inside the program are UTF-8.
class TCodePage {
 public:
  // Unknown names fall back to ISO-8859-1; `valid()` tells which happened.
  explicit TCodePage(std::string name = "ISO-8859-1");

  const std::string& name() const { return name_; }
  bool valid() const { return valid_; }

  // Bytes of this code page to UTF-8. Bytes the code page leaves undefined map to U+FFFD.
  std::string ToUtf8(std::string_view bytes) const;
  // The same, appended to `out` (whose buffer is then reused).
  void AppendAsUtf8(std::string& out, std::string_view bytes) const;
  // UTF-8 to this code page; nullopt when a character has no byte here.
  std::optional<std::string> FromUtf8Exact(std::string_view utf8) const;
  // UTF-8 to this code page, transliterating what it lacks (accents dropped, else "?").
  std::string FromUtf8Lossy(std::string_view utf8) const;
  bool Fits(std::string_view utf8) const { return FromUtf8Exact(utf8).has_value(); }

  static const TCodePage& Latin1();

 private:
  // The byte for a code point, or -1.
  int ByteOf(char32_t cp) const;

  std::string name_;
  bool valid_ = false;
  std::array<char32_t, 256> toUnicode_{};
  std::unordered_map<char32_t, std::uint8_t> fromUnicode_;
  // Code points below 256 (all of ASCII and Latin-1) skip the hash map: byte or -1.
  std::array<std::int16_t, 256> fromLow_{};
  // Every byte below 0x80 is the ASCII character itself, as in nearly every code page.
  bool asciiSame_ = false;
};

// UTF-8 helpers shared by the tag code.
void AppendUtf8(std::string& out, char32_t cp);
// Decodes one code point at `pos` and advances it; invalid sequences give U+FFFD.
char32_t NextUtf8(std::string_view s, std::size_t& pos);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
