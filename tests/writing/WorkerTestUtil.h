#pragma once
// Small helpers shared by the writer tests: typed field values, loading a file back, the
// folder's list in walk order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "SongFiles.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"

namespace songs {

struct TTyped {
  TagFieldValues values;
  TagFieldMask mask = 0;
  TTyped& Set(int field, std::string value) {
    values[field] = std::move(value);
    mask |= TagFieldBit(field);
    return *this;
  }
};

inline std::unique_ptr<TMPEGaudio> Load(const std::string& path,
                                        const std::string& codePage = "ISO-8859-1") {
  auto audio = std::make_unique<TMPEGaudio>(codePage);
  EXPECT_TRUE(audio->LoadFile(path)) << path;
  return audio;
}

inline std::vector<std::string> ListedFiles(const fixture::TempDir& dir, bool subDir = false) {
  std::vector<std::string> files;
  ListFilesWithExtension(dir.path().string(), subDir, files, ".mp3");
  return files;
}

inline std::uint64_t FileDigest(const std::string& path) {
  return fixture::Digest(fixture::ReadFile(path));
}

// The ID3v2 tag bytes of a file, to show that a writer left them alone.
inline std::uint64_t ID3v2Digest(const std::string& path) {
  const auto bytes = fixture::ReadFile(path);
  return fixture::Digest(bytes, 0, Layout(bytes).id3v2Size);
}

inline std::uint64_t TrailingDigest(const std::string& path) {
  const auto bytes = fixture::ReadFile(path);
  return fixture::Digest(bytes, bytes.size() - Layout(bytes).trailing);
}

}  // namespace songs
