#include "app/clIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/WholeFile.h"
#include "core/functions.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The name of a "[name]" line, or nullopt when the line is no section header.
std::optional<std::string> SectionName(std::string_view line) {
  std::string t = TrimLeft(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(1, close - 1));
}

// The key of a "key=value" line, or nullopt (comments and other lines).
std::optional<std::string> KeyName(std::string_view line) {
  std::string t = TrimLeft(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TrimRight(std::string_view(t).substr(0, eq));
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// As the profile functions read: blanks around the value dropped, then one pair of
// matching quotes around it.
std::string ValueOf(std::string_view line) {
  std::string v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

// The text to store so that ValueOf gives `value` back: blanks at either end, or a value
// that is itself quoted, would be lost on reading and are kept by quoting the whole value.
// A value holds one line only.
std::string StoredValue(std::string_view value) {
  // A line break would end the line early and make the rest of the value lines of their
  // own (a key or a section of someone else's choosing): the value stops before it.
  value = value.substr(0, value.find_first_of("\r\n"));
  bool needsQuotes =
      !value.empty() &&
      (static_cast<unsigned char>(value.front()) <= 32 ||
       static_cast<unsigned char>(value.back()) <= 32 ||
       (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()));
  if (!needsQuotes) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// Far more than any settings file holds; a bigger one is no settings file of ours.
constexpr std::size_t kMaxIniBytes = 16u << 20;

bool IsBlankLine(std::string_view line) {
  return Trim(line).empty();
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  struct stat st {};
  const bool found = ::stat(fileName_.c_str(), &st) == 0;
  if (!found && errno == ENOENT) return;  // a missing file is an empty one
  const int statError = errno;
  std::string text;
  // Only a regular file is read, through the reader that never waits on a FIFO.
  const bool read = [&] {
    if (!found) {
      SetFailureCauseFromErrno(statError);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      SetFailureCauseFromErrno(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      SetFailureCause("not a regular file");
      return false;
    }
    return ReadWholeFile(fileName_, kMaxIniBytes, text);
  }();
  if (!read) {
    unreadable_ = true;
    unreadableCause_ = TakeFailureCause();
    return;
  }
  // Editors mark UTF-8 files with a byte-order mark; it is no part of the first line.
  if (text.starts_with(kUtf8Bom)) {
    bom_ = true;
    text.erase(0, kUtf8Bom.size());
  }
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::size_t cut = end;
    if (cut > start && text[cut - 1] == '\r') --cut;
    if (first && nl != std::string::npos) lineBreak_ = cut < end ? "\r\n" : "\n";
    first = false;
    lines_.push_back(text.substr(start, cut - start));
    start = end + 1;
  }
}

TIniFile::~TIniFile() = default;

std::size_t TIniFile::FindSection(std::string_view section) const {
  std::string name = Trim(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto s = SectionName(lines_[i]);
    if (s && EqualNoCase(*s, name)) return i;
  }
  return std::string::npos;
}

std::size_t TIniFile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !SectionName(lines_[i])) ++i;
  return i;
}

std::size_t TIniFile::FindKey(std::size_t header, std::string_view key) const {
  std::string name = Trim(key);
  std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    auto k = KeyName(lines_[i]);
    if (k && EqualNoCase(*k, name)) return i;
  }
  return std::string::npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  std::size_t header = FindSection(section);
  if (header == std::string::npos) return std::string(def);
  std::size_t line = FindKey(header, key);
  if (line == std::string::npos) return std::string(def);
  return ValueOf(lines_[line]);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  if (!ValueExists(section, key)) return def;
  std::string v = ReadString(section, key, "");
  std::string_view digits = v;
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  long long n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return def;
  if (n < INT_MIN || n > INT_MAX) return def;
  return static_cast<int>(n);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != std::string::npos;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  std::size_t header = FindSection(section);
  return header != std::string::npos && FindKey(header, key) != std::string::npos;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string stored = StoredValue(value);
  std::size_t header = FindSection(section);
  if (header == std::string::npos) {
    if (!lines_.empty() && !IsBlankLine(lines_.back())) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + stored);
    dirty_ = true;
    return;
  }
  std::size_t line = FindKey(header, key);
  if (line != std::string::npos) {
    // The key keeps its line and the spelling the file gave it.
    std::string text = *KeyName(lines_[line]) + "=" + stored;
    if (text != lines_[line]) {
      lines_[line] = std::move(text);
      dirty_ = true;
    }
    return;
  }
  // After the section's last key, so blank lines and a comment heading the next section
  // stay where they are.
  std::size_t at = header + 1;
  for (std::size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (KeyName(lines_[i])) at = i + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + stored);
  dirty_ = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::UpdateFile() {
  if (!dirty_) return;
  std::string text = bom_ ? std::string(kUtf8Bom) : std::string();
  for (const auto& l : lines_) text += l + lineBreak_;
  if (unreadable_ || !WriteFileReplacing(fileName_, text))
    throw EIniFileError("Unable to write to " + fileName_);
  dirty_ = false;
}
