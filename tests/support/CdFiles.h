#pragma once
// MP3 files of exact CD lengths, built byte by byte: an Info frame whose LAME extension
// tells the encoder's delay and padding, then a few frames of audio.

#include <cstdint>
#include <string>
#include <vector>

#include "support/Fixture.h"

namespace cd {

// The 10-track CD whose disc ID is 890e120a: track lengths in frames.
inline const std::vector<std::int64_t> kTenTracks{12617, 27720, 22738, 30185, 24705,
                                                  33750, 32475, 30920, 32195, 22880};
inline const std::vector<std::int64_t> kTenTrackOffsets{150,    12767,  40487,  63225,  93410,
                                                        118115, 151865, 184340, 215260, 247455};

// A file whose exact length is `frames` CD frames (588 samples each at 44100 Hz).
fixture::Bytes TrackOfFrames(std::int64_t frames);
// Writes "01.mp3", "02.mp3", ... into `dir`, one per length; returns their paths.
std::vector<std::string> WriteAlbum(const fixture::TempDir& dir,
                                    const std::vector<std::int64_t>& frames);

}  // namespace cd
