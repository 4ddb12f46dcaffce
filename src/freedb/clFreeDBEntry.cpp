// The texts of the CDDB protocol: xmcd entries and query answers, as the CDDB protocol
// documents of the freedb project describe them.
#include <map>

#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "freedb/clFreeDBBase.h"
#include "writing/TextBytes.h"

namespace {

// Every keyword's value, the lines of one keyword joined in order as xmcd prescribes.
// Only a line that begins with "KEYWORD=" counts, so a title holding "DYEAR" is a title.
std::map<std::string, std::string, std::less<>> KeywordValues(std::string_view entry) {
  std::map<std::string, std::string, std::less<>> values;
  for (const std::string_view line : SplitAnswerLines(entry)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || line.front() == '#') continue;
    values[std::string(line.substr(0, eq))] += line.substr(eq + 1);
  }
  return values;
}

const std::string* Find(const std::map<std::string, std::string, std::less<>>& values,
                        std::string_view keyword) {
  const auto it = values.find(keyword);
  return it == values.end() ? nullptr : &it->second;
}

// TTITLE0, TTITLE1, ... while one is there: a gap ends the list; numbers of 100 and more
// are no track of a CD and never looked at.
// Gives the number of values read.
std::size_t FillTracks(const std::map<std::string, std::string, std::less<>>& values,
                       std::string_view keyword, std::array<std::string, kCDRecordTracks>& out) {
  for (std::size_t n = 0; n < kCDRecordTracks; ++n) {
    const std::string* v = Find(values, std::string(keyword) + std::to_string(n));
    if (v == nullptr) return n;
    out[n] = TFreeDBBase::Unescape(*v);
  }
  return kCDRecordTracks;
}

// "TTITLE" and a track number a CD can have.
bool IsTrackTitleKeyword(std::string_view key) {
  if (!key.starts_with("TTITLE")) return false;
  const std::string_view n = key.substr(6);
  return !n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<TFreeDBMatch> ParseMatchLine(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  TFreeDBMatch m;
  m.Category = Trim(line.substr(0, space));
  const std::string_view rest = line.substr(space + 1);
  m.DiscID = Trim(rest.substr(0, 8));
  const std::size_t next = rest.find(' ', 8);
  if (next != std::string_view::npos) m.Title = Trim(rest.substr(next + 1));
  if (m.Category.empty() || m.DiscID.empty()) return std::nullopt;
  return m;
}

}  // namespace

std::vector<std::string_view> SplitAnswerLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string EntryFileText(std::string_view bytes, const std::string& codePage) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return BytesToUtf8(bytes, TCodePage(codePage));
}

TEntryFile ReadEntryFile(const std::string& path, const std::string& codePage) {
  // An entry is a few kilobytes; a bigger file (an album picked by mistake) is not read.
  constexpr std::int64_t kMaxEntryFile = 1 << 20;
  TEntryFile out;
  TReadFile file(path);
  if (!file.IsOpen()) return out;
  if (file.Size() > kMaxEntryFile) {
    out.reason = "not an xmcd entry: larger than 1 MiB";
    return out;
  }
  const auto data = file.ReadExact(0, static_cast<std::size_t>(file.Size()));
  if (!data) return out;
  out.text = EntryFileText(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), codePage);
  out.reason = TFreeDBBase::NotAnEntryReason(out.text);
  out.ok = out.reason.empty();
  return out;
}

std::string TFreeDBBase::Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? AsciiLower(text[i + 1]) : '\0';
    if (text[i] != '\\' || (next != 'n' && next != 't' && next != '\\')) {
      out += text[i];
      continue;
    }
    out += next == 'n' ? "\r\n" : next == 't' ? "\t" : "\\";
    ++i;  // the escaped character is used up, so "\\n" is a backslash and an n
  }
  return out;
}

void TFreeDBBase::ParseEntry(std::string_view entry, CD_record& record) {
  const auto values = KeywordValues(entry);
  if (const std::string* v = Find(values, "DTITLE")) {
    const std::string title = Unescape(*v);
    const std::size_t slash = title.find(" / ");
    record.Artist = slash == std::string::npos ? title : title.substr(0, slash);
    record.Album = slash == std::string::npos ? title : title.substr(slash + 3);
  }
  record.Tracks = FillTracks(values, "TTITLE", record.TrackTitles);
  if (const std::string* v = Find(values, "DGENRE"); v != nullptr && !v->empty())
    record.Genre = Unescape(*v);
  if (const std::string* v = Find(values, "DYEAR")) record.Year = Unescape(*v);
  FillTracks(values, "EXTT", record.TrackExtras);
}

std::string TFreeDBBase::NotAnEntryReason(std::string_view text) {
  const std::vector<std::string_view> lines = SplitAnswerLines(text);
  const auto values = KeywordValues(text);
  // The xmcd format opens every entry with "# xmcd"; a DTITLE line will do for a file
  // written by hand.
  const bool signature = !lines.empty() && lines.front().starts_with("# xmcd");
  if (!signature && Find(values, "DTITLE") == nullptr)
    return "not an xmcd entry: no \"# xmcd\" first line and no DTITLE line";
  for (const auto& kv : values)
    if (IsTrackTitleKeyword(kv.first)) return {};
  return "not an xmcd entry: no TTITLE line";
}

std::vector<TFreeDBMatch> TFreeDBBase::ReadMatches(std::string_view answer) {
  std::vector<TFreeDBMatch> matches;
  if (answer == kFreeDBFailure) return matches;
  const std::vector<std::string_view> lines = SplitAnswerLines(answer);
  if (lines.empty()) return matches;
  // One exact match names category, disc ID and title on the status line itself.
  if (lines.front().starts_with("200 ")) {
    if (auto m = ParseMatchLine(lines.front().substr(4))) matches.push_back(*m);
    return matches;
  }
  // Otherwise the matches stand between the status line and the terminating "."; a last
  // line is the terminator even when cut off.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (Trim(lines[i]) == ".") break;
    if (auto m = ParseMatchLine(lines[i])) matches.push_back(*m);
  }
  return matches;
}

std::string TFreeDBBase::NoMatchReason(const TFreeDBReply& reply) {
  if (reply.Failed()) return reply.Failure;
  const std::vector<std::string_view> lines = SplitAnswerLines(reply.Text);
  return lines.empty() ? std::string() : Trim(lines.front());
}
