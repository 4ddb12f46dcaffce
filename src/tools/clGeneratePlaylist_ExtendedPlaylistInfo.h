#pragma once

#include <cstdint>
#include <string>

// The five orders of a playlist, numbered as the main window's menu passes them.
enum class PlaylistOrder : std::uint8_t {
  AlphabeticalOrder = 0,
  TrackOrder = 1,
  TitleOrder = 2,
  AlbumTitleOrder = 3,
  DiscTrackOrder = 4,
};

// What an extended playlist says of an entry before its path.
struct TM3UExtendedInfo {
  std::int32_t Length = 0;  // whole seconds
  std::string Title;
  std::string Artist;
};

// One file of a playlist run: the key it sorts by (unique in the run), its full path and,
// for an extended playlist, its duration, title and artist.
struct TGeneratePlaylist_ExtendedPlaylistInfo {
  std::string SortKey;
  std::string FileName;
  TM3UExtendedInfo ExtendedInfo;
};
