#include "core/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// A plain fixed form is used while the decimal point stays within this many places of the
// first digit, as printf's %g does for double; beyond, a signed exponent of two digits or
// more.
constexpr int kMinFixedPoint = -4;
constexpr int kMaxFixedPoint = 15;

struct TUtf8Step {
  std::size_t length = 1;  // bytes taken: the sequence, or the ill-formed subpart
  bool valid = false;
  char32_t codePoint = 0;
};

// The well-formed byte sequences of Unicode's UTF-8 table: the second byte's range depends
// on the first (no overlong forms, surrogates or values past U+10FFFF), later ones are
// 80..BF. On a mismatch the bytes before it form the ill-formed subpart.
TUtf8Step DecodeUtf8(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  int more = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, cp = lead & 0x0F;
    lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, cp = lead & 0x07;
    lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {};
  }
  std::size_t n = 1;
  for (; more > 0; --more, ++n, lo = 0x80, hi = 0xBF) {
    if (i + n >= s.size()) return {n, false, 0};
    const auto b = static_cast<unsigned char>(s[i + n]);
    if (b < lo || b > hi) return {n, false, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {n, true, cp};
}

// Bytes copied as they stand: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void AppendEscapedAscii(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(u, sizeof u);
}

// What becomes of the bytes that are no UTF-8.
enum class TIllFormed { Replaced, Escaped };

// Each byte of an ill-formed subpart (all of them 80..FF) as its lone surrogate.
void AppendEscapedBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char u[] = {'\\', 'u', 'd', 'c', kHex[b >> 4], kHex[b & 0xF]};
    out.append(u, sizeof u);
  }
}

// One non-ASCII sequence at s[i]; returns the bytes taken.
std::size_t AppendNonAscii(std::string& out, std::string_view s, std::size_t i, TIllFormed bad) {
  const TUtf8Step step = DecodeUtf8(s, i);
  if (!step.valid && bad == TIllFormed::Escaped)
    AppendEscapedBytes(out, s.substr(i, step.length));
  else if (!step.valid)
    out += "\xef\xbf\xbd";
  else if (step.codePoint == 0x85)
    out += "\\u0085";
  else if (step.codePoint == 0x2028)
    out += "\\u2028";
  else if (step.codePoint == 0x2029)
    out += "\\u2029";
  else
    out.append(s.substr(i, step.length));
  return step.length;
}

// The shortest round-trip digits of a finite, non-zero `v` in the fixed or the exponent
// form described above.
void AppendDouble(std::string& out, double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // [-]d[.ddd]e±dd
  if (sci.front() == '-') out += '-', sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits(sci.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  const int k = static_cast<int>(digits.size());
  int exponent = 0;
  const char* x = sci.data() + e + 1;
  if (*x == '+') ++x;  // from_chars takes a minus sign only
  std::from_chars(x, sci.data() + sci.size(), exponent);
  const int n = exponent + 1;  // digits before the decimal point
  if (k <= n && n <= kMaxFixedPoint) {
    out += digits, out.append(static_cast<std::size_t>(n - k), '0'), out += ".0";
  } else if (0 < n && n <= kMaxFixedPoint) {
    out.append(digits, 0, n), out += '.', out.append(digits, n);
  } else if (kMinFixedPoint < n && n <= 0) {
    out += "0.", out.append(static_cast<std::size_t>(-n), '0'), out += digits;
  } else {
    out += digits[0];
    if (k > 1) out += '.', out.append(digits, 1);
    const int shown = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    if (shown < 10) out += '0';
    out += std::to_string(shown);
  }
}

}  // namespace

namespace {

void AppendQuoted(std::string& out, std::string_view text, TIllFormed bad) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) break;
    const auto c = static_cast<unsigned char>(text[run]);
    if (c < 0x80) {
      AppendEscapedAscii(out, c);
      i = run + 1;
    } else {
      i = run + AppendNonAscii(out, text, run, bad);
    }
  }
  out += '"';
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  AppendQuoted(out, text, TIllFormed::Replaced);
}

void AppendJsonByteString(std::string& out, std::string_view bytes) {
  AppendQuoted(out, bytes, TIllFormed::Escaped);
}

void TJsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) out_ += ',';
  first_ = false;
}

TJsonWriter& TJsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  out_ += '}';
  first_ = false;  // the object was a value of its container
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  out_ += ']';
  first_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::KeyText(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::Key(TJsonKey key) {
  // The comma, the quoted name and the colon in one append: a record is mostly keys.
  char text[64];
  const std::string_view name = key.Name();
  if (name.size() + 4 > sizeof text) {
    BeforeValue();
    out_ += '"', out_ += name, out_ += "\":";
    afterKey_ = true;
    return *this;
  }
  std::size_t n = 0;
  if (!first_) text[n++] = ',';
  first_ = false;
  text[n++] = '"';
  name.copy(text + n, name.size());
  n += name.size();
  text[n++] = '"';
  text[n++] = ':';
  out_.append(text, n);
  afterKey_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(out_, text);
  return *this;
}

TJsonWriter& TJsonWriter::ByteString(std::string_view bytes) {
  BeforeValue();
  AppendJsonByteString(out_, bytes);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
  return *this;
}

TJsonWriter& TJsonWriter::Double(double value) {
  BeforeValue();
  if (!std::isfinite(value))
    out_ += "null";
  else if (value == 0)
    out_ += std::signbit(value) ? "-0.0" : "0.0";
  else
    AppendDouble(out_, value);
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}
