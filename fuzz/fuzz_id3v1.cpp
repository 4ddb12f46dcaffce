// Reads ID3v1 and Lyrics3 from whatever bytes the fuzzer gives, through a real file, then
// writes one field and checks that the others read as before.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "core/CodePage.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2Frames.h"

namespace {

// One temporary file per process, removed at exit; on a memory file system when there is
// one, since every input is written and rewritten.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    const char* base = dir && *dir ? dir : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/fuzz_id3v1-XXXXXX";
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return templ;
  }();
  static const bool removeAtExit = [] {
    return std::atexit([] { std::remove(path.c_str()); }) == 0;
  }();
  static_cast<void>(removeAtExit);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  static const TCodePage codePage("windows-1250");
  TID3v1 tag(codePage);
  if (!tag.ReadTag(path)) return 0;
  if (tag.TrailingTagSize() > static_cast<std::int64_t>(size)) std::abort();
  // A write of one field leaves every other as it read, and the Lyrics3 fields the read did
  // not take as they were.
  TID3v1 before(codePage);
  before.ReadTag(path);
  tag.SetArtist("Fuzzed");
  if (!tag.WriteTag(path)) return 0;
  // An ID3v2 tag whose size passes the end of the file may, once a tag is appended, claim
  // it by its frames: the ID3v1 tag then reads as none rather than as bytes of those frames.
  const auto header = id3v2::ParseTagHeader(std::span<const std::uint8_t>(data, size));
  if (header && header->sizeBytesValid && header->TagSize() > static_cast<std::int64_t>(size))
    return 0;
  TID3v1 again(codePage);
  if (!again.ReadTag(path) || !again.Exists() || again.Artist() != "Fuzzed") std::abort();
  // A block the write leaves out (image links alone make none) may uncover an older one
  // before it, whose fields are that block's.
  if (before.LyricsPresent() && !tag.LyricsPresent()) return 0;
  if (again.UnreadLyricsFields() != before.UnreadLyricsFields()) std::abort();
  if (before.LyricsPresent()) return 0;  // its texts are rewritten trimmed
  if (again.Title() != before.Title() || again.Album() != before.Album() ||
      again.Year() != before.Year() || again.Comment() != before.Comment() ||
      again.Track() != before.Track() || again.GenreIndex() != before.GenreIndex())
    std::abort();
  return 0;
}
