#include "core/CodePage.h"

#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cerrno>

namespace {

// RAII iconv descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Decodes one byte of the code page; 0 when the code page leaves it undefined.
char32_t DecodeByte(const IconvHandle& cd, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return 0;
  if (sizeof out - outLeft != 4) return 0;
  char32_t cp;
  __builtin_memcpy(&cp, out, 4);
  return cp;
}

// The length of the run of ASCII at `pos`.
std::size_t AsciiRun(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
  return end - pos;
}

}  // namespace

TCodePage::TCodePage(std::string name) : name_(std::move(name)) {
  IconvHandle cd("UTF-32LE", name_.c_str());
  valid_ = cd.ok();
  for (int b = 0; b < 256; ++b) {
    char32_t cp = valid_ ? DecodeByte(cd, static_cast<unsigned char>(b)) : char32_t(b);
    if (cp == 0 && b != 0) cp = 0xFFFD;
    toUnicode_[b] = cp;
    if (cp != 0xFFFD) fromUnicode_.emplace(cp, static_cast<std::uint8_t>(b));
  }
  if (!valid_) name_ = "ISO-8859-1";
  fromLow_.fill(-1);
  // As the map: the first byte of a code point wins.
  for (const auto& [cp, byte] : fromUnicode_)
    if (cp < fromLow_.size()) fromLow_[cp] = byte;
  asciiSame_ = true;
  for (char32_t c = 0; c < 0x80; ++c) asciiSame_ = asciiSame_ && toUnicode_[c] == c;
}

int TCodePage::ByteOf(char32_t cp) const {
  if (cp < fromLow_.size()) return fromLow_[cp];
  auto it = fromUnicode_.find(cp);
  return it == fromUnicode_.end() ? -1 : it->second;
}

const TCodePage& TCodePage::Latin1() {
  static const TCodePage latin1("ISO-8859-1");
  return latin1;
}

std::string TCodePage::ToUtf8(std::string_view bytes) const {
  std::string out;
  AppendAsUtf8(out, bytes);
  return out;
}

void TCodePage::AppendAsUtf8(std::string& out, std::string_view bytes) const {
  out.reserve(out.size() + bytes.size() + bytes.size() / 4);
  for (std::size_t i = 0; i < bytes.size();) {
    // A run of ASCII goes over as it stands.
    const std::size_t run = asciiSame_ ? i + AsciiRun(bytes, i) : i;
    out.append(bytes.substr(i, run - i));
    if (run == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[run]);
    if (c < 0x80 && toUnicode_[c] == c) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendUtf8(out, toUnicode_[c]);
    }
    i = run + 1;
  }
}

std::optional<std::string> TCodePage::FromUtf8Exact(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (asciiSame_) {
      // ASCII is its own byte here.
      const std::size_t run = AsciiRun(utf8, pos);
      out.append(utf8.substr(pos, run));
      pos += run;
      if (pos == utf8.size()) break;
    }
    int byte = ByteOf(NextUtf8(utf8, pos));
    if (byte < 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string TCodePage::FromUtf8Lossy(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size());
  // Looked up only for a character the code page lacks.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = nullptr;
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (asciiSame_) {
      const std::size_t run = AsciiRun(utf8, pos);
      out.append(utf8.substr(pos, run));
      pos += run;
      if (pos == utf8.size()) break;
    }
    char32_t cp = NextUtf8(utf8, pos);
    if (int byte = ByteOf(cp); byte >= 0) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    // Fall back to the base letters of the decomposition, dropping combining marks.
    bool any = false;
    if (nfd == nullptr && U_SUCCESS(status)) nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString decomposed;
      UErrorCode s2 = U_ZERO_ERROR;
      nfd->normalize(icu::UnicodeString(static_cast<UChar32>(cp)), decomposed, s2);
      for (int32_t i = 0; U_SUCCESS(s2) && i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_getCombiningClass(c) != 0) continue;
        if (int byte = ByteOf(static_cast<char32_t>(c)); byte >= 0) {
          out.push_back(static_cast<char>(byte));
          any = true;
        }
      }
    }
    if (!any) out.push_back('?');
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t NextUtf8(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  pos += len;
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t cp = NextUtf8(utf8, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}
