#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/thRorirozBaseThread.h"
#include "tools/PlaylistKeys.h"
#include "tools/clGeneratePlaylist_ExtendedPlaylistInfo.h"

class TMPEGaudio;

// What a playlist run did, for a front end that reports it.
struct TPlaylistResult {
  std::size_t entries = 0;  // lines of files in the playlist
  std::size_t leftOut = 0;  // files that could not be read or had no tag to use
  bool saved = false;       // the playlist file was written
};

// What the run did, in the words of the language file: "Playlist: 4 entries, 1 files left
// out, written to FILE", or "..., not written".
std::string FormatPlaylistSummary(const TPlaylistResult& result, const std::string& file);

// The path as a playlist line without the full path: the first occurrence of folder + "/"
// removed (case-sensitive), so a file of a subfolder keeps that subfolder.
std::string RelativePlaylistPath(const std::string& path, const std::string& folder);
// The path line of a file: its full path, or with `fullPath` false its relative path as
// RelativePlaylistPath gives it. A line beginning with "#" would read as a directive, so
// it gets a "./" before it.
std::string PlaylistPathLine(const std::string& path, const std::string& folder, bool fullPath);
// Whether a path line holds a line break (LF or CR): such a file cannot be listed in M3U.
bool BreaksPlaylistLine(std::string_view line);
// A playing time in whole seconds, halves to the even neighbour; 0 for no or a bad time.
std::int32_t PlaylistSeconds(double seconds);
// The playlist file's bytes: "#EXTM3U" first when extended, then per entry its "#EXTINF:"
// line (when extended) and its path line (PlaylistPathLine); UTF-8 without a byte-order mark, every
// line ended by LF.
std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& folder, bool extended, bool fullPath);
// The same with the entries taken in `order` (indices into `entries`).
std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::vector<std::size_t>& order, const std::string& folder,
                         bool extended, bool fullPath);

// Why the playlist must not replace the existing file at `path`, or empty when it may (no
// file there, or an older playlist). A playlist replaces nothing else of the user's: not a
// file of `listed` (the run's files), nor one whose name does not end in .m3u or .m3u8 (an
// .mp3 above all), nor one that is not a regular file, cannot be read, or is not text (it
// begins with an ID3 tag or an MPEG frame sync, or holds a NUL byte in its first 64 KiB; a
// UTF-16 byte-order mark makes it text). The reason is the untranslated cause for the saving
// message.
std::string PlaylistReplaceRefusal(const std::string& path, const std::vector<std::string>& listed);

// Writes an M3U playlist of the folder's files in one of five orders. The playlist is
// written once, at the end, to a temporary file beside it that then replaces the old one,
// so a failed save leaves an old playlist as it was and no partial file.
class Tth_GeneratePlaylist : public Vor_ArarozeVidiRideva {
 public:
  Tth_GeneratePlaylist(IOperationHost& host, TWindowHandle owner, std::string PlaylistFile,
                       std::string Directory, std::uint8_t TagVersionSet, PlaylistOrder Order,
                       bool Extended, bool FullPath, bool SubDir, bool NoWarning,
                       std::string codePage = "ISO-8859-1", TPlaylistResult* result = nullptr);

 protected:
  void Execute() override;
  // The entry of one file, or a per-file exception (EReadingFileError, ETagNotFound).
  // False, with its message shown, for a file whose path line would break (no entry).
  bool AddEntry(TMPEGaudio& audio, const std::string& path);
  // Fills the key base and, when extended, the extended info from the tag to use.
  std::string ReadFileKey(TMPEGaudio& audio, const std::string& path, TM3UExtendedInfo& info) const;
  // Shows that the file of this path line is left out (unless NoWarning).
  void ReportUnlistedName(const std::string& line);
  // Writes the entries in `order` to the file, or through a link to its target; false, with
  // its message shown, when that failed or the file there is none to replace
  // (PlaylistReplaceRefusal with the run's `files`).
  bool SavePlaylist(const std::vector<std::size_t>& order, const std::vector<std::string>& files);

  std::string PlaylistFile;
  std::string Directory;
  std::uint8_t TagVersionSet;
  PlaylistOrder Order;
  bool Extended;
  bool FullPath;
  bool SubDir;
  bool NoWarning;
  std::string CodePageName;

 private:
  std::vector<TGeneratePlaylist_ExtendedPlaylistInfo> entries_;
  TPlaylistKeyTable keys_;
  // The folder with its separator, and the path line of the file in hand, made in one
  // buffer for the whole run.
  std::string prefix_, line_;
  TPlaylistResult* result_;
};
