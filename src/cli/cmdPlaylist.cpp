// `roriroz-cli playlist DIR OUTPUT`: an M3U playlist of the folder's files in one of five
// orders, as the Special tab writes it.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "cli/CliCommand.h"
#include "tools/thGeneratePlaylist.h"

namespace {

constexpr std::array<std::pair<const char*, PlaylistOrder>, 5> kOrders{{
    {"alphabetical", PlaylistOrder::AlphabeticalOrder},
    {"track", PlaylistOrder::TrackOrder},
    {"title", PlaylistOrder::TitleOrder},
    {"album-title", PlaylistOrder::AlbumTitleOrder},
    {"disc-track", PlaylistOrder::DiscTrackOrder},
}};

PlaylistOrder OrderOption(const TCliInvocation& inv) {
  const std::string name = inv.Value("order", "track");
  for (const auto& [text, order] : kOrders)
    if (name == text) return order;
  throw TUsageError{"--order must be alphabetical, track, title, album-title or disc-track, not '" +
                    name + "'"};
}

// Full paths are absolute, as the window's folder tree gives them; "." and a trailing
// slash are dropped so that the relative lines come out right.
std::string AbsoluteFolder(const std::string& path) {
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) return path;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

int RunPlaylist(TCliInvocation& inv) {
  if (inv.positional.size() != 2) throw TUsageError{"give a folder DIR and a playlist file OUTPUT"};
  const PlaylistOrder order = OrderOption(inv);
  const bool extended = inv.Has("extended");
  // The window offers the alphabetical order only for simple playlists.
  if (order == PlaylistOrder::AlphabeticalOrder && extended)
    throw TUsageError{"--order alphabetical writes a simple playlist; leave out --extended"};
  const std::string output = inv.positional[1];
  inv.positional.pop_back();
  // A folder that cannot be read is reported, and no empty playlist replaces an old one.
  const std::vector<std::string> folders = BatchFolders(inv);
  if (folders.empty()) return kExitFailed;
  const auto& p = inv.preferences;
  TPlaylistResult result;
  StartWorker<Tth_GeneratePlaylist>(*inv.host, inv.owner, output, AbsoluteFolder(folders.front()),
                                    p.TagVersionSet(), order, extended, inv.Has("full-path"),
                                    p.SubDir, p.NoWarning, inv.deployment.TagCodePage, &result);
  *inv.out << FormatPlaylistSummary(result, output) << "\n";
  return result.saved ? kExitOk : kExitFailed;
}

const bool registered = RegisterCliCommand({
    "playlist",
    "write an M3U playlist of the folder's files",
    "Writes the playlist OUTPUT (UTF-8, one line per file) of the .mp3 files of DIR. Every order\n"
    "but the alphabetical one reads the files' tags (ID3v2 first, as --tags allows); a file\n"
    "that cannot be read or has no tag to use is left out. Paths are relative to DIR unless\n"
    "--full-path. An existing OUTPUT is replaced only when it is a playlist: named .m3u or\n"
    ".m3u8, text, and no file DIR holds; anything else is left as it is. A link to a playlist\n"
    "is written through. Exit status 1 when a file was left out or the playlist could not be\n"
    "written.",
    {{"order", true, "alphabetical, track (the default), title, album-title or disc-track",
      "ORDER"},
     {"extended", false, "an extended playlist: #EXTINF lines with length, artist and title"},
     {"full-path", false, "write every file's full path"}},
    true,
    RunPlaylist,
    "DIR OUTPUT",
    std::nullopt,
    false,  // it asks nothing: no --confirm, --yes or --dry-run
});

}  // namespace
