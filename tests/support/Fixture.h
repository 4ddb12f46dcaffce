#pragma once

// Builds test MP3 files byte by byte: MPEG frame runs, Xing/VBRI headers, ID3v1/ID3v1.1,
// Lyrics3 v2 blocks and ID3v2.2/2.3/2.4 tags. Nothing here uses the program's own code.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s);               // the characters as bytes
Bytes operator+(Bytes a, const Bytes& b);  // concatenation
Bytes Repeat(std::uint8_t byte, std::size_t n);
// Bytes written as pairs of hexadecimal digits (inputs the fuzz targets found).
Bytes FromHex(std::string_view hex);

// --- MPEG audio ---------------------------------------------------------------------------
enum class Mpeg { V1 = 3, V2 = 2, V25 = 0 };
enum class Mode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct FrameSpec {
  Mpeg version = Mpeg::V1;
  int layer = 3;           // 1, 2 or 3
  int bitrateKbps = 128;   // must exist in the table of version and layer
  int sampleRate = 44100;  // must exist for the version
  Mode mode = Mode::JointStereo;
  bool padding = false;
};

Bytes FrameHeader(const FrameSpec& f);
int FrameLength(const FrameSpec& f);  // bytes, header included
// `count` frames; payload bytes are `fill` (0 by default).
Bytes Frames(const FrameSpec& f, int count, std::uint8_t fill = 0);
// A first frame carrying a Xing header at the standard offset. flags: 1 frames, 2 bytes.
Bytes XingFrame(const FrameSpec& f, std::uint32_t frames, std::uint32_t bytes,
                std::uint32_t flags = 3, std::string_view tag = "Xing");
// A first frame carrying a VBRI header 32 bytes after the 4-byte header.
Bytes VbriFrame(const FrameSpec& f, std::uint32_t frames, std::uint32_t bytes);

// --- ID3v1 and Lyrics3 --------------------------------------------------------------------
struct V1Spec {
  std::string title, artist, album, year, comment;
  int track = -1;  // -1: ID3v1.0 (30-byte comment)
  std::uint8_t genre = 255;
};
Bytes Id3v1(const V1Spec& v);
// Lyrics3 v2 block from (name, value) fields, "LYRICSBEGIN" ... "LYRICS200".
Bytes Lyrics3(const std::vector<std::pair<std::string, std::string>>& fields);

// --- ID3v2 --------------------------------------------------------------------------------
std::uint32_t Synchsafe(std::uint32_t v);  // the value spread over four 7-bit groups
// Frame: id, size (synchsafe when v24Size), flags, body. version 2: 3-char id, 24-bit size.
Bytes Frame(int version, std::string_view id, const Bytes& body, std::uint16_t flags = 0);
Bytes FramePlainSize(std::string_view id, const Bytes& body, std::uint16_t flags = 0);
// Text frame body: encoding byte + text bytes as given (caller encodes) + optional terminator.
Bytes TextBody(std::uint8_t encoding, const Bytes& text);
Bytes Latin1(std::string_view s);          // ISO-8859-1 bytes of UTF-8 text
Bytes Utf16LeBom(std::string_view ascii);  // FF FE + UTF-16LE of an ASCII/Latin-1 text
Bytes Utf16BeBom(std::string_view ascii);  // FE FF + UTF-16BE
Bytes Utf16Be(std::string_view ascii);     // UTF-16BE without a mark
// Whole tag: header ("ID3", version, 0, flags, synchsafe size of frames + padding), frames,
// zero padding.
Bytes Id3v2(int version, const Bytes& frames, std::size_t padding = 0, std::uint8_t flags = 0);

// --- Files --------------------------------------------------------------------------------
// A temporary folder removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
// The file's bytes as a string, for texts.
std::string ReadText(const std::string& path);
// A simple 64-bit FNV-1a digest, to compare large byte ranges in assertions.
std::uint64_t Digest(const Bytes& data, std::size_t from = 0, std::size_t to = SIZE_MAX);

// Every file and folder below `root` by relative path, folders ending in '/': with its bytes
// (folders: none), or with their digest (folders: 0).
std::map<std::string, Bytes> TreeBytes(const std::string& root);
std::map<std::string, std::uint64_t> TreeDigests(const std::string& root);
// A tree of TreeDigests after the folder renames `moves` (old and new relative path, each
// ending in '/'), in order.
std::map<std::string, std::uint64_t> MoveFolders(
    std::map<std::string, std::uint64_t> tree,
    const std::vector<std::pair<std::string, std::string>>& moves);
// The names in a folder, hidden ones included, sorted: to see that nothing was left behind.
std::vector<std::string> Names(const std::string& folder);
// The entries below `root` and their kinds: a symlink's target, a folder, a file's link count.
std::map<std::string, std::string> Links(const std::string& root);
// The extended attribute `name` of the file, or nullopt when it has none of that name.
std::optional<std::string> AttributeOf(const std::string& path, const char* name);

// Runs `body` in a forked child that has given up root for user and group 65534, the way
// another user's program runs, and returns the child's exit status (or -1 when it did not
// exit normally). nullopt when this process is not root and cannot do so.
std::optional<int> RunAsOtherUser(const std::function<int()>& body);
inline constexpr unsigned kOtherUser = 65534;
// The same as the user `uid` with the group `gid` alone.
std::optional<int> RunAsUser(unsigned uid, unsigned gid, const std::function<int()>& body);
// A third user (besides root and kOtherUser), with a group of its own.
inline constexpr unsigned kThirdUser = 1000;

}  // namespace fixture
