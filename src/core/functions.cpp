#include "core/functions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "app/clTrans.h"
#include "core/OperationHost.h"

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool EndsWithExtension(std::string_view name, std::string_view extension) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = AsciiLower(c);
  return tail == extension;
}

// A folder entry with where it goes in name order: the name with A-Z in lower case first,
// then its own bytes. The first eight lower-cased bytes, as one number, settle most
// comparisons; names hold no zero byte, so zero-filling a short name sorts it first, as
// the full comparison would.
struct TEntry {
  std::uint64_t prefix = 0;
  std::string name;
  unsigned char type;
};

TEntry EntryOf(std::string_view name, unsigned char type) {
  TEntry e{0, std::string(name), type};
  for (std::size_t i = 0; i < 8; ++i)
    e.prefix =
        (e.prefix << 8) | (i < name.size() ? static_cast<unsigned char>(AsciiLower(name[i])) : 0u);
  return e;
}

// The names compared with A-Z in lower case, as their lower-cased copies would compare.
int CompareLower(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool NameOrder(const TEntry& a, const TEntry& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (int c = CompareLower(a.name, b.name); c != 0) return c < 0;
  return a.name < b.name;
}

// The entries of a folder without dot names, in name order, letter case of A-Z ignored
// first: the order a Windows disk enumerates in, which "by the order of the files" features
// rely on (Linux file systems return hash order). Empty, with `error` set, when the folder
// cannot be read.
std::vector<TEntry> ReadEntries(const std::string& folder, int& error) {
  std::vector<TEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  error = dir ? 0 : errno;
  if (!dir) return entries;
  while (dirent* e = readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    entries.push_back(EntryOf(name, e->d_type));
  }
  // Sorted by reference, so the sort moves pointers rather than names.
  std::vector<TEntry*> order;
  order.reserve(entries.size());
  for (TEntry& e : entries) order.push_back(&e);
  std::sort(order.begin(), order.end(), [](TEntry* a, TEntry* b) { return NameOrder(*a, *b); });
  std::vector<TEntry> sorted;
  sorted.reserve(entries.size());
  for (TEntry* e : order) sorted.push_back(std::move(*e));
  return sorted;
}

// Walks one folder; returns true when `stopAtFirst` is set and a match was appended.
bool Walk(const std::string& folder, bool recurse, std::vector<std::string>& list,
          std::string_view extension, bool stopAtFirst, std::set<TFolderId>& seen,
          std::vector<TUnreadFolder>* unread) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    // Gone since its folder was read is no failure; a path too long to reach is.
    if (errno != ENOENT && unread != nullptr) unread->push_back({folder, errno});
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  if (!seen.insert({st.st_dev, st.st_ino}).second) return false;
  int error = 0;
  const std::vector<TEntry> entries = ReadEntries(folder, error);
  if (error != 0 && unread != nullptr) unread->push_back({folder, error});
  for (const TEntry& e : entries) {
    const std::string& name = e.name;
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '/').append(name);
    bool isDir = e.type == DT_DIR;
    if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
      struct stat target {};
      isDir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    if (isDir && recurse) {
      if (Walk(path, recurse, list, extension, stopAtFirst, seen, unread) && stopAtFirst)
        return true;
    } else if (EndsWithExtension(name, extension)) {
      list.push_back(std::move(path));
      if (stopAtFirst) return true;
    }
  }
  return false;
}

}  // namespace

void ListFilesWithExtension(const std::string& folder, bool recurse, std::vector<std::string>& list,
                            std::string_view extension, std::vector<TUnreadFolder>* unread) {
  if (Trim(folder).empty()) return;
  std::set<TFolderId> seen;
  Walk(folder, recurse, list, extension, false, seen, unread);
}

std::string FindFirstFileWithExtension(const std::string& folder, bool recurse,
                                       std::string_view extension) {
  std::vector<std::string> list;
  std::set<TFolderId> seen;
  Walk(folder, recurse, list, extension, true, seen, nullptr);
  return list.empty() ? std::string() : list.front();
}

int ProgressPercent(long long index, long long count) {
  if (count == 0) return 0;
  return static_cast<int>(index * 100 / count);
}

std::string FormatText(std::string_view templ, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '%' && i + 1 < templ.size()) {
      char c = templ[i + 1];
      if (c == '%') {
        out += "%%";
        ++i;
        continue;
      }
      if ((c == 's' || c == 'd') && next != values.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out.push_back(templ[i]);
  }
  return out;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

namespace {
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
}  // namespace

std::string TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return std::string(s.substr(0, end));
}

std::string TrimLeft(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size() && IsBlank(s[start])) ++start;
  return std::string(s.substr(start));
}

std::string Trim(std::string_view s) {
  return TrimLeft(TrimRight(s));
}

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` and its code point, or 0.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5 || n == 0 || i + n > s.size()) return 0;
  cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Characters that reorder or break the line a terminal shows: bidirectional controls and the
// line and paragraph separators.
bool IsLayoutControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x80 && cp <= 0x9F);
}

}  // namespace

std::string VisibleControls(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = Utf8Sequence(s, i, cp);
    if (n == 0) {  // a byte of no character: a terminal of another encoding might act on it
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else if (IsLayoutControl(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
      i += n;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string FormatLength(double seconds) {
  // Beyond this the whole-number parts would not fit; no audio file is that long.
  constexpr double kLongest = 1e15;
  if (!(seconds >= 0 && seconds < kLongest)) return {};
  double h = std::trunc(seconds / 3600);
  double r = seconds - 3600 * h;
  double m = std::trunc(r / 60);
  double s = std::nearbyint(r - 60 * m);  // the default rounding mode: half to even
  auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
  if (h == 0 && m == 0 && s == 0) return {};
  std::string out = h != 0 ? whole(h) + " " : std::string();
  return out + whole(m) + "'" + whole(s) + "''";
}

std::string CountText(std::size_t n, std::string_view one, std::string_view many) {
  return FormatText(n == 1 ? one : many, {std::to_string(n)});
}

namespace {

std::string Count(std::string_view templ, std::size_t n) {
  return FormatText(templ, {std::to_string(n)});
}

std::string ChangedWord(TRunKind kind, std::size_t n) {
  switch (kind) {
    case TRunKind::Written:
      return Count(Translator.Translate("Written", "Summary", "%d written"), n);
    case TRunKind::Renamed:
      return Count(Translator.Translate("Renamed", "Summary", "%d renamed"), n);
    case TRunKind::Removed:
      return Count(Translator.Translate("Removed", "Summary", "%d removed"), n);
    case TRunKind::Restored:
      return Count(Translator.Translate("Restored", "Summary", "%d restored"), n);
    case TRunKind::Changed:
      break;
  }
  return Count(Translator.Translate("Changed", "Summary", "%d changed"), n);
}

std::string Counts(const TRunSummary& s, TRunKind kind) {
  std::string out = ChangedWord(kind, s.changed);
  if (kind == TRunKind::Renamed || s.unchanged > 0)
    out += ", " + Count(Translator.Translate("Unchanged", "Summary", "%d unchanged"), s.unchanged);
  out += ", " + Count(Translator.Translate("Skipped", "Summary", "%d skipped"), s.skipped);
  out += ", " + Count(Translator.Translate("Failed", "Summary", "%d failed"), s.failed);
  return out;
}

}  // namespace

std::string FormatRunSummary(const TRunSummary& summary, TRunKind kind) {
  if (!summary.report.empty()) return summary.report;
  if (summary.files == 0 && summary.Reached() == 0)
    return Translator.Translate("NoFiles", "Summary", "No MP3 files in this folder");
  const std::string counts = Counts(summary, kind);
  const bool one = summary.files == 1;
  if (summary.stopped)
    return FormatText(
        one ? Translator.Translate("StoppedOne", "Summary", "Stopped after %d of %d file: %s")
            : Translator.Translate("Stopped", "Summary", "Stopped after %d of %d files: %s"),
        {std::to_string(summary.Reached()), std::to_string(summary.files), counts});
  if (summary.Reached() < summary.files)
    return FormatText(
        one ? Translator.Translate("EndedEarlyOne", "Summary",
                                   "Ended early after %d of %d file: %s")
            : Translator.Translate("EndedEarly", "Summary", "Ended early after %d of %d files: %s"),
        {std::to_string(summary.Reached()), std::to_string(summary.files), counts});
  // Never fewer files than the counts add up to.
  const std::size_t files = std::max(summary.files, summary.Reached());
  if (files == 1)
    return FormatText(Translator.Translate("OneFile", "Summary", "1 file: %s"), {counts});
  return FormatText(Translator.Translate("Files", "Summary", "%d files: %s"),
                    {std::to_string(files), counts});
}

std::string FormatFolderSummary(const TRunSummary& summary, TRunKind kind) {
  const TRunSummary::TFolderCounts& f = summary.folders;
  if (f.Reached() == 0) return {};
  const std::string counts =
      ChangedWord(kind, f.renamed) + ", " +
      Count(Translator.Translate("Unchanged", "Summary", "%d unchanged"), f.unchanged) + ", " +
      Count(Translator.Translate("Skipped", "Summary", "%d skipped"), f.skipped) + ", " +
      Count(Translator.Translate("Failed", "Summary", "%d failed"), f.failed);
  if (f.Reached() == 1)
    return FormatText(Translator.Translate("OneFolder", "Summary", "1 folder: %s"), {counts});
  return FormatText(Translator.Translate("Folders", "Summary", "%d folders: %s"),
                    {std::to_string(f.Reached()), counts});
}
