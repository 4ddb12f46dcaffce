#pragma once
// Test files for the collection tools: a given ID3v2.3 text-frame set and/or an ID3v1 tag
// over audio of a chosen playing time, built byte by byte with the fixture builder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/Fixture.h"

namespace tools_test {

using TextFrames = std::vector<std::pair<std::string, std::string>>;  // (frame id, Latin-1 text)

struct TFile {
  TextFrames v2;  // no frames: no ID3v2 tag
  bool v1 = false;
  fixture::V1Spec v1spec;
  double seconds = 0;  // playing time, claimed by a Xing header; 0: a few plain frames
};

inline fixture::Bytes FileBytes(const TFile& f) {
  using namespace fixture;
  Bytes out;
  if (!f.v2.empty()) {
    Bytes frames;
    for (const auto& [id, text] : f.v2) frames = frames + Frame(3, id, TextBody(0, Latin1(text)));
    out = Id3v2(3, frames, 64);
  }
  const FrameSpec spec;
  if (f.seconds > 0) {
    // 1152 samples a frame at 44100 Hz.
    const auto count = static_cast<std::uint32_t>(f.seconds * 44100 / 1152 + 0.5);
    out = out + XingFrame(spec, count, count * 417) + fixture::Frames(spec, 3);
  } else {
    out = out + fixture::Frames(spec, 4);
  }
  if (f.v1) out = out + Id3v1(f.v1spec);
  return out;
}

// Writes `f` as dir/rel (creating its folders) and returns the path.
inline std::string Put(const std::filesystem::path& dir, const std::string& rel, const TFile& f) {
  const std::filesystem::path path = dir / rel;
  std::filesystem::create_directories(path.parent_path());
  fixture::WriteFile(path.string(), FileBytes(f));
  return path.string();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace tools_test
