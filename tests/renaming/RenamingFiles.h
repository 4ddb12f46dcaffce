#pragma once
// Test files for the renaming workers: MP3 files with chosen tags and frame counts, and
// listings of folders after a run.

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/clSettings.h"
#include "support/Fixture.h"
#include "support/TestHost.h"

namespace rename_test {

using fixture::Bytes;
using fixture::operator+;

// What goes into one test file.
struct TSong {
  // ID3v2.4 text frames (id, UTF-8 value), written with encoding 3.
  std::vector<std::pair<std::string, std::string>> v2;
  std::optional<fixture::V1Spec> v1;
  int frames = 10;        // CBR 128 kbit/s frames
  std::uint8_t fill = 0;  // payload byte, to tell files apart
};

inline Bytes Mp3(const TSong& s) {
  Bytes out;
  if (!s.v2.empty()) {
    Bytes frames;
    for (const auto& [id, value] : s.v2)
      frames = frames + fixture::Frame(4, id, fixture::TextBody(3, fixture::B(value)));
    out = fixture::Id3v2(4, frames, 64);
  }
  if (s.frames > 0) out = out + fixture::Frames(fixture::FrameSpec{}, s.frames, s.fill);
  if (s.v1) out = out + fixture::Id3v1(*s.v1);
  return out;
}

inline TSong V2Frames(std::vector<std::pair<std::string, std::string>> frames) {
  TSong s;
  s.v2 = std::move(frames);
  return s;
}

inline TSong V2Song(std::string artist, std::string title, std::string track = "1",
                    std::string album = "Album", std::string year = "2001") {
  return V2Frames({{"TPE1", std::move(artist)},
                   {"TIT2", std::move(title)},
                   {"TRCK", std::move(track)},
                   {"TALB", std::move(album)},
                   {"TDRC", std::move(year)}});
}

inline TSong V1Song(fixture::V1Spec v1) {
  TSong s;
  s.v1 = std::move(v1);
  return s;
}

inline std::string Put(const std::string& path, const TSong& song) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  fixture::WriteFile(path, Mp3(song));
  return path;
}

// Every entry below `folder` as a sorted list of relative paths ("sub/", "sub/a.mp3").
inline std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string rel = std::filesystem::relative(e.path(), folder).string();
    out.push_back(e.is_directory() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline const TSpecialCharReplacements kUnderscores{"_", "_", "_", "_", "_", "_", "_", "_", "_"};

inline TSpecialCharReplacements FolderLevels() {
  TSpecialCharReplacements r = kUnderscores;
  r[0] = "\\";
  return r;
}

// Keeps the counts the run tells, and asks it to stop after `stopAfter` files.
class TSummaryHost : public TTestHost {
 public:
  void NoteRunSummary(const TRunSummary& s) override {
    summary = s;
    ++summaries;
  }
  bool StopRequested() override { return stopAfter >= 0 && polls++ >= stopAfter; }
  TRunSummary summary;
  int summaries = 0;
  int stopAfter = -1;  // the number of polls answered "go on"; -1: never stop
  int polls = 0;
};

}  // namespace rename_test
