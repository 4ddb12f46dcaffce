#pragma once

// Small helpers shared by the ID3v2 tests: files from the fixture builder and a reading
// of the written tag that does not use the program's own parser.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Fixture.h"

namespace id3v2test {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;

inline const fixture::FrameSpec kAudioSpec{};

// A short run of real MPEG frames whose bytes are not all alike.
inline Bytes Audio(int frames = 30) {
  Bytes a = fixture::Frames(kAudioSpec, frames, 0x5A);
  for (std::size_t i = 0; i < a.size(); i += 97) a[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 0; i < a.size(); i += fixture::FrameLength(kAudioSpec)) {
    Bytes h = fixture::FrameHeader(kAudioSpec);
    std::copy(h.begin(), h.end(), a.begin() + static_cast<long>(i));
  }
  return a;
}

inline Bytes Text(std::uint8_t encoding, std::string_view latin1) {
  return fixture::TextBody(encoding, fixture::Latin1(latin1));
}

inline std::string Put(const fixture::TempDir& dir, const Bytes& data,
                       std::string_view name = "song.mp3") {
  std::string path = dir / name;
  fixture::WriteFile(path, data);
  return path;
}

// Tag size from the header bytes of a file, 0 without "ID3".
inline std::size_t TagSizeOf(const Bytes& file) {
  if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return 0;
  std::size_t body = (std::size_t{file[6]} << 21) | (std::size_t{file[7]} << 14) |
                     (std::size_t{file[8]} << 7) | file[9];
  return body + 10;
}

inline std::size_t Find(const Bytes& hay, const Bytes& needle, std::size_t from = 0) {
  if (needle.empty() || hay.size() < needle.size()) return std::string::npos;
  auto it = std::search(hay.begin() + static_cast<long>(std::min(from, hay.size())), hay.end(),
                        needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

inline bool Contains(const Bytes& hay, const Bytes& needle) {
  return Find(hay, needle) != std::string::npos;
}

// Files seen in the wild that must read sensibly and survive a write (defined with the
// reading tests).
struct OddFile {
  const char* name;
  Bytes file;
  std::string title;
  std::string artist;
  std::int32_t size;  // the Size a read reports
  std::vector<std::string> kept;
  int dropped = 0;
  std::int64_t damagedAt = -1;  // bytes no frame accounts for: a write is refused
  // Frames read that have no 2.3 form: a write would lose them, so it is refused too.
  std::vector<std::string> unwritable = {};
};
std::vector<OddFile> OddFiles();

// FF FE and the UTF-16LE units of a text.
inline Bytes U16(std::u16string_view s) {
  Bytes out{0xFF, 0xFE};
  for (char16_t u : s) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace id3v2test
