#pragma once

#include <cstdint>
#include <string>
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

// The path as a playlist line without the full path: the first occurrence of folder + "/"
// removed (case-sensitive), so a file of a subfolder keeps that subfolder.
std::string RelativePlaylistPath(const std::string& path, const std::string& folder);
// A playing time in whole seconds, halves to the even neighbour; 0 for no or a bad time.
std::int32_t PlaylistSeconds(double seconds);
// The playlist file's bytes: "#EXTM3U" first when extended, then per entry its "#EXTINF:"
// line (when extended) and its path line; UTF-8 without a byte-order mark, every line ended
// by LF.
std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::string& folder, bool extended, bool fullPath);
// The same with the entries taken in `order` (indices into `entries`).
std::string PlaylistText(const std::vector<TGeneratePlaylist_ExtendedPlaylistInfo>& entries,
                         const std::vector<std::size_t>& order, const std::string& folder,
                         bool extended, bool fullPath);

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
  void AddEntry(TMPEGaudio& audio, const std::string& path);
  // Fills the key base and, when extended, the extended info from the tag to use.
  std::string ReadFileKey(TMPEGaudio& audio, const std::string& path, TM3UExtendedInfo& info) const;
  // Writes the entries in `order`.
  void SavePlaylist(const std::vector<std::size_t>& order);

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
  TPlaylistResult* result_;
};
