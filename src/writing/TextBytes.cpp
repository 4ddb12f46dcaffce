#include "writing/TextBytes.h"

#include "core/CodePage.h"
#include "core/WholeFile.h"

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  char32_t min = 0, cp = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    units.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return Utf16ToUtf8(units);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string BytesToUtf8(std::string_view bytes, const TCodePage& codePage) {
  return IsValidUtf8(bytes) ? std::string(bytes) : codePage.ToUtf8(bytes);
}

std::string TextFileToUtf8(std::string_view bytes, const TCodePage& codePage) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return BytesToUtf8(bytes.substr(3), codePage);
  if (StartsWith(bytes, "\xFF\xFE")) return Utf16BytesToUtf8(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return Utf16BytesToUtf8(bytes.substr(2), true);
  return BytesToUtf8(bytes, codePage);
}

bool ReadTitlesFile(const std::string& path, const TCodePage& codePage, std::string& text) {
  // Far more titles than any folder has files; a larger file is none of titles.
  constexpr std::size_t kLargest = std::size_t{64} << 20;
  std::string bytes;
  if (!ReadWholeFile(path, kLargest, bytes)) return false;
  text = TextFileToUtf8(bytes, codePage);
  return true;
}
