#pragma once

// Writes JSON text straight into a string, with no document in between: objects, arrays,
// keys and values appear in the order they are called, compact (no spaces).
//
// Strings are taken as UTF-8. A byte sequence that is not valid UTF-8 becomes one U+FFFD
// per maximal ill-formed subpart, so any tag text gives valid JSON; a byte string (a file
// name) keeps such bytes instead, each as the lone surrogate \udcXX (XX the byte), as
// Python's surrogateescape decodes them. U+0085, U+2028 and U+2029 are escaped: some JSON
// Lines readers split records at them.

#include <cstdint>
#include <string>
#include <string_view>

// A key the program spells out. It is checked when compiled to need no escaping, so the
// writer copies it as it stands.
class TJsonKey {
 public:
  consteval TJsonKey(const char* name) : name_(name) {  // NOLINT: implicit from a literal
    for (const char c : name_)
      if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80)
        throw "a JSON key given in the program must need no escaping";
  }
  std::string_view Name() const { return name_; }

 private:
  std::string_view name_;
};

class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& out) : out_(out) {}

  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(TJsonKey key);
  // A key that comes from data (a frame id), escaped as a string value is.
  TJsonWriter& KeyText(std::string_view key);

  TJsonWriter& String(std::string_view text);
  // Bytes that need not be UTF-8 (a file name, or text made from one): every byte of no
  // valid sequence written as \udcXX, so a reader that undoes surrogateescape (Python's
  // os.fsencode) gets the exact bytes back. Valid UTF-8 never holds U+DC80..U+DCFF.
  TJsonWriter& ByteString(std::string_view bytes);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Int(std::int64_t value);
  // The shortest text that reads back as the same double, always with a fraction or an
  // exponent ("12.0", "1e+21"); NaN and infinities, which JSON lacks, as null.
  TJsonWriter& Double(double value);
  TJsonWriter& Null();

 private:
  void BeforeValue();

  std::string& out_;
  bool first_ = true;      // nothing written yet in the innermost open container
  bool afterKey_ = false;  // a key was written; its value comes next
};

// `text` as a quoted JSON string, escaped as above, appended to `out`.
void AppendJsonString(std::string& out, std::string_view text);
// The same for a byte string (TJsonWriter::ByteString).
void AppendJsonByteString(std::string& out, std::string_view bytes);
