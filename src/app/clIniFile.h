#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A refused write of the settings file; the text is "Unable to write to <path>".
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An INI file with the semantics of the Windows profile-string functions: section and key
// names compared without letter case, a rewritten key keeps its line, a new key goes to the
// end of its section and a new section to the end of the file; every other line (comments,
// blank and unknown lines) is kept as it stands. Reads and writes work on the lines in
// memory; UpdateFile writes them to a temporary file renamed over the old one.
class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty one.
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // The file is there but could not be read (a folder, a FIFO, no permission): it reads as
  // empty and is never written over. The cause, as the system or the reader tells it.
  bool Unreadable() const { return unreadable_; }
  const std::string& UnreadableCause() const { return unreadableCause_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal, optionally signed; anything else (or out of range) reads as `def`.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // True when the integer value is not 0.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Writes the lines when something changed; throws EIniFileError when that is refused.
  void UpdateFile();

 private:
  // Index of the section header line, or npos.
  std::size_t FindSection(std::string_view section) const;
  // Index of the key's line inside the section starting at `header`, or npos.
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  std::size_t SectionEnd(std::size_t header) const;

  std::string fileName_;
  std::vector<std::string> lines_;
  std::string lineBreak_ = "\n";
  bool bom_ = false;  // the file began with a UTF-8 byte-order mark, written back as it was
  bool dirty_ = false;
  bool unreadable_ = false;  // exists but could not be read: never overwrite it
  std::string unreadableCause_;
};
