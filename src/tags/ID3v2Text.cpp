#include "tags/ID3v2Text.h"

#include <charconv>

#include "core/ByteReader.h"
#include "core/CodePage.h"
#include "core/functions.h"
#include "tags/ID3v1.h"

namespace id3v2 {

namespace {

bool IsUtf16(std::uint8_t encoding) {
  return encoding == kEncodingUtf16 || encoding == kEncodingUtf16Be;
}

// Text without a byte-order mark is little-endian unless the zero bytes say otherwise:
// Latin letters in UTF-16BE put their zero byte first.
bool LooksBigEndian(std::span<const std::uint8_t> b) {
  std::size_t evenZeros = 0, oddZeros = 0;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    evenZeros += b[i] == 0;
    oddZeros += b[i + 1] == 0;
  }
  return evenZeros > oddZeros;
}

std::string DecodeUtf16(std::span<const std::uint8_t> b, bool bigEndian, bool guess) {
  std::size_t pos = 0;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    bigEndian = false;
    pos = 2;
  } else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    bigEndian = true;
    pos = 2;
  } else if (guess) {
    bigEndian = LooksBigEndian(b);
  }
  std::u16string units;
  units.reserve(b.size() / 2);
  for (; pos + 1 < b.size(); pos += 2) {
    units.push_back(bigEndian ? static_cast<char16_t>((b[pos] << 8) | b[pos + 1])
                              : static_cast<char16_t>(b[pos] | (b[pos + 1] << 8)));
  }
  return Utf16ToUtf8(units);
}

void AppendUtf8Text(std::string& out, std::span<const std::uint8_t> b) {
  std::string_view s = AsChars(b);
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  out.reserve(out.size() + s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    // ASCII stands for itself; the rest is checked character by character.
    std::size_t run = pos;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) ++run;
    out.append(s.substr(pos, run - pos));
    pos = run;
    if (pos < s.size()) AppendUtf8(out, NextUtf8(s, pos));
  }
}

std::string NameOfReference(std::string_view ref, std::string_view whole) {
  if (ref == "RX") return "Remix";
  if (ref == "CR") return "Cover";
  unsigned index = 0;
  auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
  if (ec != std::errc() || end != ref.data() + ref.size() || ref.empty() ||
      index >= GenreNames.size())
    return std::string(whole);
  return std::string(GenreNames[index]);
}

// A reference as a 2.3 list may hold it: a genre number, RX or CR.
bool IsReference(std::string_view ref) {
  if (ref == "RX" || ref == "CR") return true;
  unsigned index = 0;
  auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
  return ec == std::errc() && end == ref.data() + ref.size() && !ref.empty() &&
         index < GenreNames.size();
}

// Splits one TCON value into its references ("(4)(9)") and the name after them.
void SplitGenreValue(std::string_view value, std::string& refs, std::vector<std::string>& names) {
  if (value.size() <= 3 && IsReference(value)) {
    refs += "(" + std::string(value) + ")";
    return;
  }
  std::string_view rest = value;
  std::string own;
  while (rest.size() >= 2 && rest[0] == '(' && rest[1] != '(') {
    auto close = rest.find(')');
    if (close == std::string_view::npos || !IsReference(rest.substr(1, close - 1))) break;
    own += rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  }
  if (own.empty()) rest = value;  // no references: the value is a name as it stands
  if (rest.starts_with("((")) rest.remove_prefix(1);
  refs += own;
  if (!rest.empty()) names.emplace_back(rest);
}

}  // namespace

TStringExtent FindString(std::uint8_t encoding, std::span<const std::uint8_t> data) {
  if (IsUtf16(encoding)) {
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
      if (data[i] == 0 && data[i + 1] == 0) return {i, 2};
    return {data.size(), 0};
  }
  for (std::size_t i = 0; i < data.size(); ++i)
    if (data[i] == 0) return {i, 1};
  return {data.size(), 0};
}

std::string DecodeString(std::uint8_t encoding, std::span<const std::uint8_t> bytes,
                         const TCodePage& codePage) {
  std::string out;
  AppendDecodedString(out, encoding, bytes, codePage);
  return out;
}

void AppendDecodedString(std::string& out, std::uint8_t encoding,
                         std::span<const std::uint8_t> bytes, const TCodePage& codePage) {
  switch (encoding) {
    case kEncodingUtf16:
      out.append(DecodeUtf16(bytes, false, true));
      break;
    case kEncodingUtf16Be:
      out.append(DecodeUtf16(bytes, true, false));
      break;
    case kEncodingUtf8:
      AppendUtf8Text(out, bytes);
      break;
    default:
      codePage.AppendAsUtf8(out, AsChars(bytes));
  }
}

std::vector<std::string> DecodeStrings(std::uint8_t encoding, std::span<const std::uint8_t> data,
                                       const TCodePage& codePage) {
  std::vector<std::string> out;
  while (!data.empty()) {
    TStringExtent e = FindString(encoding, data);
    out.push_back(DecodeString(encoding, data.first(e.length), codePage));
    data = data.subspan(e.length + e.terminator);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::vector<std::uint8_t> EncodeUtf16Bom(std::string_view utf8) {
  std::vector<std::uint8_t> out{0xFF, 0xFE};
  for (char16_t u : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

TEncodedText EncodeText(std::string_view utf8, const TCodePage& codePage) {
  if (auto bytes = codePage.FromUtf8Exact(utf8)) {
    auto b = AsBytes(*bytes);
    return {kEncodingCodePage, std::vector<std::uint8_t>(b.begin(), b.end())};
  }
  return {kEncodingUtf16, EncodeUtf16Bom(utf8)};
}

std::vector<std::uint8_t> Terminator(std::uint8_t encoding) {
  return std::vector<std::uint8_t>(IsUtf16(encoding) ? 2 : 1, 0);
}

std::vector<std::uint8_t> EncodeUrl(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::uint8_t> out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t start = pos;
    char32_t cp = NextUtf8(utf8, pos);
    if (cp < 0x100) {
      out.push_back(static_cast<std::uint8_t>(cp));
      continue;
    }
    for (std::size_t i = start; i < pos; ++i) {
      auto c = static_cast<std::uint8_t>(utf8[i]);
      out.insert(out.end(), {'%', std::uint8_t(kHex[c >> 4]), std::uint8_t(kHex[c & 15])});
    }
  }
  return out;
}

std::string GenreFromText(std::string_view text) {
  std::string_view rest = text;
  std::string_view firstRef;
  bool any = false;
  while (rest.size() >= 2 && rest[0] == '(' && rest[1] != '(') {
    auto close = rest.find(')');
    if (close == std::string_view::npos) break;
    if (!any) firstRef = rest.substr(1, close - 1);
    any = true;
    rest.remove_prefix(close + 1);
  }
  if (rest.starts_with("((")) rest.remove_prefix(1);  // "((" stands for a literal "("
  if (!any) {
    bool digits = !text.empty() && text.size() <= 3 &&
                  text.find_first_not_of("0123456789") == std::string_view::npos;
    return digits ? NameOfReference(text, text) : std::string(rest);
  }
  std::string refinement = Trim(rest);
  return refinement.empty() ? NameOfReference(firstRef, text) : refinement;
}

std::string V23GenreText(const std::vector<std::string>& values) {
  std::string refs;
  std::vector<std::string> names;
  for (const std::string& v : values) SplitGenreValue(v, refs, names);
  std::string joined;
  for (const std::string& n : names) {
    if (!joined.empty()) joined += '/';
    joined += n;
  }
  // A name that opens with "(" is escaped as "((", so it is not read as a reference.
  if (joined.starts_with("(")) joined.insert(0, "(");
  return refs + joined;
}

}  // namespace id3v2
