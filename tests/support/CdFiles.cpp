#include "support/CdFiles.h"

namespace cd {

namespace {

using fixture::operator+;

constexpr fixture::FrameSpec kCbr128{};
constexpr std::int64_t kDelay = 576;
constexpr std::size_t kXingOffset = 36;  // MPEG 1, not mono

void Put24(fixture::Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 16);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v);
}

}  // namespace

fixture::Bytes TrackOfFrames(std::int64_t frames) {
  const std::int64_t samples = frames * 588;
  const std::int64_t mpegFrames = (samples + kDelay + 1151) / 1152;
  const std::int64_t padding = mpegFrames * 1152 - kDelay - samples;
  fixture::Bytes first =
      fixture::XingFrame(kCbr128, static_cast<std::uint32_t>(mpegFrames),
                         static_cast<std::uint32_t>(mpegFrames * 417), 15, "Info");
  // Flags 15: frames, bytes, a 100-byte table and a quality come before the extension.
  const std::size_t lame = kXingOffset + 8 + 4 + 4 + 100 + 4;
  const std::string version = "LAME3.100";
  std::copy(version.begin(), version.end(), first.begin() + static_cast<long>(lame));
  Put24(first, lame + 21, static_cast<std::uint32_t>((kDelay << 12) | padding));
  return first + fixture::Frames(kCbr128, 3);
}

std::vector<std::string> WriteAlbum(const fixture::TempDir& dir,
                                    const std::vector<std::int64_t>& frames) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    paths.push_back(dir / ((number.size() < 2 ? "0" : "") + number + ".mp3"));
    fixture::WriteFile(paths.back(), TrackOfFrames(frames[i]));
  }
  return paths;
}

}  // namespace cd
