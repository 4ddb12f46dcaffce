#include "app/clTrans.h"

#include <expat.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/CodePage.h"
#include "core/functions.h"

// One element of a language document. Only the three levels that lookups read are kept
// (root, section, key); the tree is complete when parsing ends and never changes after.
struct TLanguageElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<TLanguageElement> children;
};

struct TLanguageDocument {
  std::optional<TLanguageElement> root;
};

TTrans Translator;

namespace {

constexpr int kKeptDepth = 3;

// The last child named `name`: of equal siblings the last one counts.
const TLanguageElement* LastChild(const TLanguageElement& parent, std::string_view name) {
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it)
    if (EqualNoCase(it->name, name)) return &*it;
  return nullptr;
}

const std::string* Attribute(const TLanguageElement& e, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [n, v] : e.attributes)
    if (EqualNoCase(n, name)) found = &v;
  return found;
}

struct TParseState {
  TLanguageDocument doc;
  std::vector<TLanguageElement*> open;  // the kept elements from the root down
  int depth = 0;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<TParseState*>(data);
  int depth = st->depth++;
  if (depth >= kKeptDepth) return;
  TLanguageElement e;
  e.name = name;
  for (int i = 0; attrs[i] != nullptr; i += 2) e.attributes.emplace_back(attrs[i], attrs[i + 1]);
  TLanguageElement* added;
  if (depth == 0) {
    st->doc.root = std::move(e);
    added = &*st->doc.root;
  } else {
    st->open.back()->children.push_back(std::move(e));
    added = &st->open.back()->children.back();
  }
  st->open.push_back(added);
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* st = static_cast<TParseState*>(data);
  if (--st->depth < kKeptDepth) st->open.pop_back();
}

// Files written on Windows often declare a single-byte code page expat does not know.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  TCodePage page(name);
  if (!page.valid()) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    std::string utf8 = page.ToUtf8(std::string(1, static_cast<char>(b)));
    std::size_t pos = 0;
    info->map[b] = static_cast<int>(NextUtf8(utf8, pos));
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

struct TParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

std::shared_ptr<const TLanguageDocument> ParseLanguageFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) throw ELanguageFileError("Could not read the language file " + path);
  std::unique_ptr<XML_ParserStruct, TParserDeleter> parser(XML_ParserCreate(nullptr));
  TParseState st;
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, nullptr);
  char buffer[16384];
  bool last = false;
  while (!last) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (std::ferror(file.get()))
      throw ELanguageFileError("Could not read the language file " + path);
    last = n < sizeof buffer;
    if (XML_Parse(parser.get(), buffer, static_cast<int>(n), last) == XML_STATUS_OK) continue;
    throw ELanguageFileError("The language file " + path + " is not well-formed XML: line " +
                             std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                             XML_ErrorString(XML_GetErrorCode(parser.get())));
  }
  return std::make_shared<const TLanguageDocument>(std::move(st.doc));
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RootAttribute(const TLanguageDocument& doc, std::string_view name) {
  if (!doc.root) return {};
  const std::string* v = Attribute(*doc.root, name);
  return v ? *v : std::string();
}

}  // namespace

TTrans::TTrans() : document_(std::make_shared<const TLanguageDocument>()) {}
TTrans::~TTrans() = default;

bool TTrans::TryReadValue(std::string_view key, std::string_view section,
                          std::string_view attribute, std::string& text) const {
  std::shared_ptr<const TLanguageDocument> doc;
  {
    std::lock_guard lock(mutex_);
    doc = document_;
  }
  if (!doc->root) return false;
  const TLanguageElement* s = LastChild(*doc->root, section);
  const TLanguageElement* k = s ? LastChild(*s, key) : nullptr;
  const std::string* v = k ? Attribute(*k, attribute) : nullptr;
  if (v == nullptr) return false;
  text = *v;
  return true;
}

std::string TTrans::Translate(std::string_view key, std::string_view section,
                              std::string_view def) const {
  std::string text;
  if (TryReadValue(key, section, "value", text)) return text;
  return std::string(def);
}

std::string TTrans::ReadAppAttribute() const {
  std::lock_guard lock(mutex_);
  return RootAttribute(*document_, "app");
}

void TTrans::LoadLanguageFile(const std::string& path) {
  if (!IsRegularFile(path)) {
    {
      std::lock_guard lock(mutex_);
      languageFileName_.clear();
    }
    ApplyMainWindowCaptions();
    return;
  }
  // Parsed completely before the swap; a failed parse leaves everything as it was.
  std::shared_ptr<const TLanguageDocument> doc = ParseLanguageFile(path);
  {
    std::lock_guard lock(mutex_);
    languageFileName_ = path;
    document_ = std::move(doc);
  }
  if (ReadAppAttribute() == "Roriroz") ApplyMainWindowCaptions();
}

std::string TTrans::LanguageFileName() const {
  std::lock_guard lock(mutex_);
  return languageFileName_;
}

void TTrans::SetApplyMainWindowCaptions(std::function<void()> apply) {
  std::lock_guard lock(mutex_);
  applyCaptions_ = std::move(apply);
}

void TTrans::ApplyMainWindowCaptions() const {
  std::function<void()> apply;
  {
    std::lock_guard lock(mutex_);
    apply = applyCaptions_;
  }
  if (apply) apply();  // outside the lock: captioning looks texts up
}

std::string GetLanguagesFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "langs";
  std::filesystem::path beside = exe.parent_path() / "langs";
  if (std::filesystem::is_directory(beside, ec)) return beside.string();
  std::filesystem::path installed = exe.parent_path().parent_path() / "share/roriroz/langs";
  if (std::filesystem::is_directory(installed, ec)) return installed.string();
  return beside.string();
}

std::string ReadLanguageName(const std::string& path) {
  if (!IsRegularFile(path)) return {};
  return RootAttribute(*ParseLanguageFile(path), "lang");
}

std::string ReadLanguageDescription(const std::string& path) {
  if (!IsRegularFile(path)) return {};
  return RootAttribute(*ParseLanguageFile(path), "text");
}

std::string GetPairedComboText(std::string_view item) {
  std::size_t at = item.find(PairSeparator);
  return std::string(at == std::string_view::npos ? item : item.substr(0, at));
}

std::string GetPairedComboValue(std::string_view item) {
  std::size_t at = item.find(PairSeparator);
  if (at == std::string_view::npos) return {};
  return std::string(item.substr(at + PairSeparator.size()));
}
