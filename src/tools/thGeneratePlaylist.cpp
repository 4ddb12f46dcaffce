#include "tools/thGeneratePlaylist.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>

#include "app/clIniFile.h"
#include "app/clTrans.h"
#include "core/ByteReader.h"
#include "core/Exceptions.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"
#include "tools/PlaylistSort.h"

namespace {

constexpr std::uint8_t kID3v1 = 1;
constexpr std::uint8_t kID3v2 = 2;

// A line break inside a tag text would end the "#EXTINF" line early and make its rest read
// as a path; such characters become spaces.
void AppendOneLine(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out += text;
  for (std::size_t i = at; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

void AppendExtendedInfo(std::string& out, const TM3UExtendedInfo& x) {
  out += "#EXTINF:";
  out += std::to_string(x.Length);
  out += ',';
  AppendOneLine(out, x.Artist);
  out += " - ";
  AppendOneLine(out, x.Title);
  out += '\n';
}

// Appended in place: a playlist of many files builds its text without a string per line.
void AppendPathLine(std::string& out, std::string_view path, std::string_view prefix,
                    bool fullPath) {
  const std::size_t at = fullPath ? std::string_view::npos : path.find(prefix);
  const std::string_view head = at == std::string_view::npos ? path : path.substr(0, at);
  const std::string_view tail =
      at == std::string_view::npos ? std::string_view() : path.substr(at + prefix.size());
  if ((head.empty() ? tail : head).substr(0, 1) == "#") out += "./";
  out += head;
  out += tail;
}

std::string ErrnoText(int error) {
  SetFailureCauseFromErrno(error);
  return TakeFailureCause();
}

}  // namespace

std::string PlaylistReplaceRefusal(const std::string& path,
                                   const std::vector<std::string>& listed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};  // a new file (or a dangling link, which rename replaces)
    return ErrnoText(errno);
  }
  if (S_ISDIR(st.st_mode)) return ErrnoText(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const std::string name = ExtractFileName(path);
  const auto endsWith = [&name](std::string_view end) {
    return name.size() >= end.size() &&
           EqualNoCase(std::string_view(name).substr(name.size() - end.size()), end);
  };
  if (endsWith(".mp3")) return "the name is that of an MP3 file, not of a playlist";
  // Text alone does not tell notes from a playlist; the name the user gave it does.
  if (!endsWith(".m3u") && !endsWith(".m3u8"))
    return "the name is not that of an M3U playlist (.m3u, .m3u8)";
  for (const std::string& file : listed) {
    struct stat other {};
    if (::stat(file.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return "it is one of the files the playlist lists";
  }
  TReadFile file;
  if (!file.Open(path)) {
    const std::string why = TakeFailureCause();
    return "it could not be read to see that it is a playlist" + (why.empty() ? "" : ": " + why);
  }
  constexpr std::size_t kLooked = 64 * 1024;
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(file.Size(), kLooked)));
  const std::optional<std::size_t> got = file.ReadAt(0, head);
  if (!got) {
    const std::string why = TakeFailureCause();
    return "it could not be read to see that it is a playlist" + (why.empty() ? "" : ": " + why);
  }
  head.resize(*got);
  ByteReader r(head);
  if (r.peek(3) && r.chars(3) == "ID3") return "it begins with an ID3 tag: no playlist";
  r.seek(0);
  const std::uint16_t start = r.u16be();
  if (start == 0xFFFE || start == 0xFEFF) return {};  // UTF-16 text, NUL bytes and all
  if ((start & 0xFFE0) == 0xFFE0) return "it begins with MPEG audio: no playlist";
  if (std::find(head.begin(), head.end(), std::uint8_t{0}) != head.end())
    return "it holds NUL bytes: no playlist text";
  return {};
}

std::string FormatPlaylistSummary(const TPlaylistResult& result, const std::string& file) {
  const std::string entries =
      CountText(result.entries, Translator.Translate("PlaylistEntry", "Summary", "1 entry"),
                Translator.Translate("PlaylistEntries", "Summary", "%d entries"));
  const std::string leftOut = CountText(
      result.leftOut, Translator.Translate("PlaylistFileLeftOut", "Summary", "1 file left out"),
      Translator.Translate("PlaylistFilesLeftOut", "Summary", "%d files left out"));
  if (result.saved)
    return FormatText(
        Translator.Translate("PlaylistCounts", "Summary", "Playlist: %s, %s, written to %s"),
        {entries, leftOut, file});
  return FormatText(
      Translator.Translate("PlaylistCountsNotWritten", "Summary", "Playlist: %s, %s, not written"),
      {entries, leftOut});
}

std::string RelativePlaylistPath(const std::string& path, const std::string& folder) {
  const std::string prefix = folder + "/";
  const std::size_t at = path.find(prefix);
  if (at == std::string::npos) return path;
  return path.substr(0, at) + path.substr(at + prefix.size());
}

std::string PlaylistPathLine(const std::string& path, const std::string& folder, bool fullPath) {
  std::string line;
  AppendPathLine(line, path, folder + "/", fullPath);
  return line;
}

bool BreaksPlaylistLine(std::string_view line) {
  return line.find_first_of("\r\n") != std::string_view::npos;
}

std::int32_t PlaylistSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  const double rounded = std::nearbyint(seconds);  // the default mode rounds halves to even
  if (rounded >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& folder, bool extended, bool fullPath) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return PlaylistText(entries, order, folder, extended, fullPath);
}

std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::vector<std::size_t>& order, const std::string& folder,
                         bool extended, bool fullPath) {
  std::size_t size = 8;
  for (const auto& e : entries)
    size += e.FileName.size() + 3 +
            (extended ? 24 + e.ExtendedInfo.Artist.size() + e.ExtendedInfo.Title.size() : 0);
  std::string text;
  text.reserve(size);
  if (extended) text += "#EXTM3U\n";
  const std::string prefix = folder + "/";
  for (std::size_t i : order) {
    const auto& e = entries[i];
    if (extended) AppendExtendedInfo(text, e.ExtendedInfo);
    AppendPathLine(text, e.FileName, prefix, fullPath);
    text += '\n';
  }
  return text;
}

Tth_GeneratePlaylist::Tth_GeneratePlaylist(IOperationHost& host, TWindowHandle owner,
                                           std::string PlaylistFile, std::string Directory,
                                           std::uint8_t TagVersionSet, PlaylistOrder Order,
                                           bool Extended, bool FullPath, bool SubDir,
                                           bool NoWarning, std::string codePage,
                                           TPlaylistResult* result)
    : Vor_ArarozeVidiRideva(host, owner),
      PlaylistFile(std::move(PlaylistFile)),
      Directory(std::move(Directory)),
      TagVersionSet(TagVersionSet),
      Order(Order),
      Extended(Extended),
      FullPath(FullPath),
      SubDir(SubDir),
      NoWarning(NoWarning),
      CodePageName(std::move(codePage)),
      result_(result) {}

void Tth_GeneratePlaylist::Execute() {
  std::vector<std::string> files = ListRunFiles(Directory, SubDir, NoWarning);
  entries_.reserve(files.size());
  keys_.Reserve(files.size());
  prefix_ = Directory + "/";
  TMPEGaudio audio(CodePageName);
  ForEachFile(
      files, NoWarning, kCatchReading | kCatchTagNotFound,
      [&](std::size_t, const std::string& path) {
        // Files are only read.
        NoteFileOutcome(AddEntry(audio, path) ? TFileOutcome::Unchanged : TFileOutcome::Failed);
      });
  TPlaylistResult result;
  result.entries = entries_.size();
  result.leftOut = Summary().failed;
  // A stopped run has not seen every file; its playlist would be silently short.
  if (!Summary().stopped)
    result.saved = SavePlaylist(SortedPlaylistOrder(entries_, PlaylistCollationLocale()), files);
  if (result_ != nullptr) *result_ = result;
  // The window's status bar has room for the name, not the whole path.
  NoteRunReport(FormatPlaylistSummary(result, ExtractFileName(PlaylistFile)));
}

bool Tth_GeneratePlaylist::AddEntry(TMPEGaudio& audio, const std::string& path) {
  line_.clear();
  AppendPathLine(line_, path, prefix_, FullPath);
  if (BreaksPlaylistLine(line_)) {
    ReportUnlistedName(line_);
    return false;
  }
  TGeneratePlaylist_ExtendedPlaylistInfo entry;
  const std::string base = Order == PlaylistOrder::AlphabeticalOrder
                               ? RelativePlaylistPath(path, Directory)
                               : ReadFileKey(audio, path, entry.ExtendedInfo);
  entry.SortKey = keys_.MakeUnique(base, path);
  entry.FileName = path;
  entries_.push_back(std::move(entry));
  return true;
}

void Tth_GeneratePlaylist::ReportUnlistedName(const std::string& line) {
  if (NoWarning) return;
  // Shown as \n and \r, so that the message names the file on one line.
  std::string name;
  for (char c : line) {
    if (c == '\n')
      name += "\\n";
    else if (c == '\r')
      name += "\\r";
    else
      name += c;
  }
  MessageText = FormatText(Translator.Translate("PlaylistLineBreak", "Special",
                                                "The name %s holds a line break, which a playlist "
                                                "cannot hold; the file is left out."),
                           {name});
  SyncShowError();
}

std::string Tth_GeneratePlaylist::ReadFileKey(TMPEGaudio& audio, const std::string& path,
                                              TM3UExtendedInfo& info) const {
  if (!audio.LoadFile(path)) throw EReadingFileError("Could not read the file.");
  const bool useV2 = (TagVersionSet & kID3v2) != 0 && audio.ID3v2().Exists();
  const bool useV1 = !useV2 && (TagVersionSet & kID3v1) != 0 && audio.ID3v1().Exists();
  if (!useV2 && !useV1) throw ETagNotFound("No tag found.");
  if (Extended) {
    info.Length = PlaylistSeconds(audio.Duration());
    info.Title = useV2 ? audio.ID3v2().Title() : audio.ID3v1().Title();
    info.Artist = useV2 ? audio.ID3v2().Artist() : audio.ID3v1().Artist();
  }
  return useV2 ? PlaylistKeyBase(Order, audio.ID3v2()) : PlaylistKeyBase(Order, audio.ID3v1());
}

bool Tth_GeneratePlaylist::SavePlaylist(const std::vector<std::size_t>& order,
                                        const std::vector<std::string>& files) {
  // A link to a playlist kept elsewhere stays a link: its target gets the new list.
  const std::string target = RealPathOf(PlaylistFile);
  std::string cause = PlaylistReplaceRefusal(target, files);
  if (cause.empty()) {
    const std::string text = PlaylistText(entries_, order, Directory, Extended, FullPath);
    // Written beside the old playlist and renamed over it: a failed write leaves it intact.
    if (WriteFileReplacing(target, text)) return true;
    cause = TakeFailureCause();
  }
  Host().NotePerFileFailure(PlaylistFile);
  if (NoWarning) return false;
  MessageText =
      FormatText(Translator.Translate("FileSavingError", "General", "Could not save the file %s ."),
                 {PlaylistFile});
  if (!cause.empty()) MessageText += " (" + cause + ")";
  SyncShowError();
  return false;
}
