#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

// A language file that is not well-formed XML; the text names the file and the line.
class ELanguageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TLanguageDocument;  // immutable parsed tree, defined in clTrans.cpp

// The translation object: one XML language document answering lookups by section and key.
// Lookups may come from any thread; a load builds the new document completely and swaps it
// in under the lock, so a lookup sees the old or the new document, never a half-built one.
class TTrans {
 public:
  TTrans();
  ~TTrans();

  // The `value` attribute of <root><section><key value=.../>, names compared without
  // letter case, the last of equal siblings counting; `def` when any part is missing.
  std::string Translate(std::string_view key, std::string_view section, std::string_view def) const;
  bool TryReadValue(std::string_view key, std::string_view section, std::string_view attribute,
                    std::string& text) const;
  // The root attribute `app`, or empty.
  std::string ReadAppAttribute() const;
  // Loads `path` when it exists (throws ELanguageFileError when it is not well-formed),
  // else only empties LanguageFileName; then re-captions the main window as the rules say.
  void LoadLanguageFile(const std::string& path);
  std::string LanguageFileName() const;
  // The main window installs its re-captioning here (ApplyMainWindowCaptions).
  void SetApplyMainWindowCaptions(std::function<void()> apply);
  void ApplyMainWindowCaptions() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const TLanguageDocument> document_;
  std::string languageFileName_;
  std::function<void()> applyCaptions_;
};

extern TTrans Translator;

// <program folder>/langs, else <prefix>/share/roriroz/langs when installed.
std::string GetLanguagesFolder();
std::string ReadLanguageName(const std::string& path);
std::string ReadLanguageDescription(const std::string& path);

inline constexpr std::string_view PairSeparator = ";|;";
// The part of a paired combo item before / after the first separator.
std::string GetPairedComboText(std::string_view item);
std::string GetPairedComboValue(std::string_view item);
