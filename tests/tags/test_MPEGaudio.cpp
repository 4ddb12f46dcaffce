#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::Bytes;
using fixture::FrameSpec;
using fixture::Mode;
using fixture::Mpeg;
using fixture::operator+;

constexpr FrameSpec kCbr128{};  // MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo

// An ID3v2.3 tag of exactly `total` bytes holding one title.
Bytes TagOfSize(std::size_t total, std::string_view title = "Title") {
  Bytes frames = fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::Latin1(title)));
  return fixture::Id3v2(3, frames, total - 10 - frames.size());
}

// Junk that holds no 0xFF byte, so no header can start inside it.
Bytes Junk(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
  return b;
}

Bytes V1Titled(std::string title, std::string artist = "") {
  fixture::V1Spec v;
  v.title = std::move(title);
  v.artist = std::move(artist);
  return fixture::Id3v1(v);
}

Bytes Bytes4(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

class MPEGaudioFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& data) {
    std::string path = dir_ / name;
    fixture::WriteFile(path, data);
    return path;
  }
  // Writes the bytes and loads them, expecting LoadFile to succeed.
  void Load(const Bytes& data) { ASSERT_TRUE(mp3_.LoadFile(Write("file.mp3", data))); }

  fixture::TempDir dir_;
  TMPEGaudio mp3_;
};

// --- Header decoding ----------------------------------------------------------------------

struct HeaderCase {
  const char* what;
  std::array<std::uint8_t, 4> bytes;
  int bitRate, sampleRate, frameLength;
  const char* layer;
  const char* mode;
};

TEST(FrameHeader, DecodesVersionsLayersAndFrameLengths) {
  const HeaderCase cases[] = {
      {"MPEG1 L3 128k 44.1k",
       {0xFF, 0xFB, 0x90, 0x64},
       128,
       44100,
       417,
       "Layer III",
       "Joint Stereo"},
      {"MPEG1 L3 padded", {0xFF, 0xFB, 0x92, 0x64}, 128, 44100, 418, "Layer III", "Joint Stereo"},
      {"MPEG1 L3 320k 32k", {0xFF, 0xFB, 0xE8, 0x00}, 320, 32000, 1440, "Layer III", "Stereo"},
      {"MPEG1 L2 192k 48k", {0xFF, 0xFD, 0xA4, 0x80}, 192, 48000, 576, "Layer II", "Dual Channel"},
      {"MPEG1 L2 384k 32k padded: longest",
       {0xFF, 0xFD, 0xEA, 0x00},
       384,
       32000,
       1729,
       "Layer II",
       "Stereo"},
      {"MPEG1 L1 448k 32k", {0xFF, 0xFF, 0xE8, 0xC0}, 448, 32000, 672, "Layer I", "Mono"},
      // Layer I counts 4-byte slots: 4 * trunc(12 * 32000 / 44100) + 4 = 36, not 38.
      {"MPEG1 L1 32k 44.1k padded", {0xFF, 0xFF, 0x12, 0x00}, 32, 44100, 36, "Layer I", "Stereo"},
      {"MPEG2 L3 64k 22.05k", {0xFF, 0xF3, 0x80, 0xC0}, 64, 22050, 208, "Layer III", "Mono"},
      {"MPEG2 L2 160k 16k", {0xFF, 0xF5, 0xE8, 0x40}, 160, 16000, 1440, "Layer II", "Joint Stereo"},
      {"MPEG2 L1 256k 24k", {0xFF, 0xF7, 0xE4, 0x00}, 256, 24000, 512, "Layer I", "Stereo"},
      {"MPEG2.5 L3 32k 11.025k",
       {0xFF, 0xE3, 0x40, 0x40},
       32,
       11025,
       208,
       "Layer III",
       "Joint Stereo"},
      {"MPEG2.5 L3 8k 8k", {0xFF, 0xE3, 0x18, 0xC0}, 8, 8000, 72, "Layer III", "Mono"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(mpeg::IsValidFrameHeader(c.bytes));
    TFrameInfo f = mpeg::DecodeFrameHeader(c.bytes);
    EXPECT_EQ(mpeg::TableBitRate(f), c.bitRate);
    EXPECT_EQ(mpeg::TableSampleRate(f), c.sampleRate);
    EXPECT_EQ(mpeg::FrameLength(f), c.frameLength);
    EXPECT_EQ(LayerNames[f.LayerIndex], c.layer);
    EXPECT_EQ(ChannelModeNames[f.ModeIndex], c.mode);
  }
}

TEST(FrameHeader, RejectsReservedAndFreeFormatValues) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"no sync byte", {0xFE, 0xFB, 0x90, 0x64}},
      {"sync bits of byte 1 missing", {0xFF, 0x1B, 0x90, 0x64}},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x64}},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x64}},
      {"free format", {0xFF, 0xFB, 0x00, 0x64}},
      {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x64}},
      {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x64}},
      {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x66}},
      {"only three bytes", {0xFF, 0xFB, 0x90}},
  };
  for (const auto& c : cases) EXPECT_FALSE(mpeg::IsValidFrameHeader(c.bytes)) << c.what;
}

TEST(FrameHeader, ReservedFieldsDecodeToZero) {
  TFrameInfo cleared;
  EXPECT_EQ(mpeg::TableBitRate(cleared), 0);
  EXPECT_EQ(mpeg::TableSampleRate(cleared), 0);
  EXPECT_EQ(mpeg::FrameLength(cleared), 0);
  EXPECT_EQ(LayerNames[cleared.LayerIndex], "Layer ?");
  EXPECT_EQ(ChannelModeNames[cleared.ModeIndex], "Unknown");
}

// --- Frame search in one buffer -----------------------------------------------------------

TEST(FindFirstFrame, TriesTheFirst1730PositionsAndNeedsAConfirmingHeader) {
  const struct {
    const char* what;
    Bytes data;
    bool found;
    std::int64_t position;
  } cases[] = {
      {"frames at 0", fixture::Frames(kCbr128, 2), true, 0},
      {"frames at 1729", Junk(1729) + fixture::Frames(kCbr128, 2), true, 1729},
      {"frames at 1730 are not tried", Junk(1730) + fixture::Frames(kCbr128, 2), false, 0},
      {"successor beyond the buffer", Junk(10) + fixture::Frames(kCbr128, 1) + Bytes{0xFF, 0xFB},
       false, 0},
      {"isolated header before real frames",
       Junk(7) + fixture::FrameHeader(kCbr128) + Junk(600) + fixture::Frames(kCbr128, 2), true,
       611},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFrameInfo frame;
    TVBRInfo vbr;
    Bytes buffer(c.data.begin(), c.data.begin() + std::min(c.data.size(), mpeg::kScanBuffer));
    EXPECT_EQ(mpeg::FindFirstFrame(buffer, frame, vbr), c.found);
    EXPECT_EQ(frame.Found, c.found);
    if (c.found) {
      EXPECT_EQ(frame.Position, c.position);
      EXPECT_EQ(frame.Size, 417);
    }
  }
}

// --- Whole files --------------------------------------------------------------------------

TEST_F(MPEGaudioFile, ClearedObjectReadsOutAsEmpty) {
  EXPECT_EQ(mp3_.BitRate(), 0);
  EXPECT_EQ(mp3_.SampleRate(), 0);
  EXPECT_EQ(mp3_.Duration(), 0);
  EXPECT_EQ(mp3_.FrameCount(), std::nullopt);
  EXPECT_EQ(mp3_.LayerName(), "Layer ?");
  EXPECT_EQ(mp3_.ChannelModeName(), "Unknown");
}

TEST_F(MPEGaudioFile, ConstantBitRateBetweenTags) {
  // 4,000,000 audio bytes at 128 kbit/s after a 4096-byte tag play 250 seconds.
  Bytes audio = fixture::Frames(kCbr128, 9592);
  audio.resize(4'000'000, 0);
  const Bytes v1 = V1Titled("T", "A");
  const Bytes lyrics = fixture::Lyrics3({{"LYR", "la la"}});
  const struct {
    const char* what;
    Bytes trailer;
  } cases[] = {{"no trailer", {}}, {"ID3v1", v1}, {"Lyrics3 and ID3v1", lyrics + v1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = TagOfSize(4096) + audio + c.trailer;
    Load(file);
    EXPECT_EQ(mp3_.FileLength(), static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(mp3_.AudioStart(), 4096);
    EXPECT_EQ(mp3_.AudioEnd(), 4096 + 4'000'000);
    EXPECT_DOUBLE_EQ(mp3_.Duration(), 250.0);
    EXPECT_EQ(mp3_.BitRate(), 128);
    EXPECT_EQ(mp3_.SampleRate(), 44100);
    EXPECT_EQ(mp3_.FrameCount(), 4'000'000 / 417);
    EXPECT_EQ(mp3_.LayerName(), "Layer III");
    EXPECT_EQ(mp3_.ChannelModeName(), "Joint Stereo");
    EXPECT_FALSE(mp3_.VBRInfo().Found);
    EXPECT_EQ(mp3_.FrameInfo().Position, 4096);
    EXPECT_EQ(mp3_.FrameInfo().Size, 417);
    EXPECT_EQ(mp3_.ID3v2().Title(), "Title");
  }
}

TEST_F(MPEGaudioFile, XingFieldsAreReadOnlyWhenFlagged) {
  // A 64 kbit/s Xing frame before 50 frames of 128 kbit/s: 51 frames, 21058 bytes, on
  // average 126 kbit/s. Without a frame count the file reads as constant 64 kbit/s.
  FrameSpec f64 = kCbr128;
  f64.bitrateKbps = 64;
  const Bytes rest = fixture::Frames(kCbr128, 50);
  const std::uint32_t frames = 51, bytes = 208 + 50 * 417;
  const struct {
    const char* what;
    std::uint32_t flags;
    std::int32_t vbrFrames, vbrBytes;
    bool vbr;
  } cases[] = {
      {"frames and bytes", 3, 51, 21058, true},
      {"frames only: the audio size stands in for the bytes", 1, 51, 0, true},
      {"bytes only", 2, 0, 21058, false},
      {"neither", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load(TagOfSize(1024) + fixture::XingFrame(f64, frames, bytes, c.flags) + rest);
    ASSERT_TRUE(mp3_.VBRInfo().Found);
    EXPECT_EQ(mp3_.VBRInfo().ID, "Xing");
    EXPECT_EQ(mp3_.VBRInfo().Frames, c.vbrFrames);
    EXPECT_EQ(mp3_.VBRInfo().Bytes, c.vbrBytes);
    EXPECT_EQ(mp3_.AudioEnd() - mp3_.AudioStart(), 21058);
    if (c.vbr) {
      EXPECT_EQ(mp3_.BitRate(), 126);
      EXPECT_DOUBLE_EQ(mp3_.Duration(), 51 * 1152 / 44100.0);
      EXPECT_EQ(mp3_.FrameCount(), 51);
    } else {
      EXPECT_EQ(mp3_.BitRate(), 64);
      EXPECT_DOUBLE_EQ(mp3_.Duration(), 21058 / 64.0 / 1000 * 8);
      EXPECT_EQ(mp3_.FrameCount(), 21058 / 208);
    }
  }
}

TEST_F(MPEGaudioFile, XingAtTheOffsetOfEachVersionAndMode) {
  const struct {
    const char* what;
    FrameSpec spec;
  } cases[] = {
      {"MPEG1 stereo", {Mpeg::V1, 3, 128, 44100, Mode::Stereo}},
      {"MPEG1 mono", {Mpeg::V1, 3, 64, 44100, Mode::Mono}},
      {"MPEG2 joint stereo", {Mpeg::V2, 3, 64, 22050, Mode::JointStereo}},
      {"MPEG2.5 mono", {Mpeg::V25, 3, 32, 11025, Mode::Mono}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 10000 frames at 44100 Hz: 144 * 10000 * 8 / 44100 = 261.2 s.
    Load(fixture::XingFrame(c.spec, 10000, 100000) + fixture::Frames(c.spec, 3));
    EXPECT_EQ(mp3_.VBRInfo().ID, "Xing");
    EXPECT_EQ(mp3_.FrameCount(), 10000);
    const double samples = c.spec.version == Mpeg::V1 ? 1152 : 576;
    EXPECT_NEAR(mp3_.Duration(), 10000 * samples / c.spec.sampleRate, 1e-9);
  }
}

TEST_F(MPEGaudioFile, InfoHeaderIsReadLikeXing) {
  // An "Info" header in a VBR file (as ffmpeg writes them) gives the frame count; taking
  // the first frame's bit rate instead read such files about a fifth short.
  Load(fixture::XingFrame(kCbr128, 999, 999 * 418, 3, "Info") + fixture::Frames(kCbr128, 9));
  EXPECT_TRUE(mp3_.VBRInfo().Found);
  EXPECT_EQ(mp3_.VBRInfo().ID, "Info");
  EXPECT_EQ(mp3_.FrameCount(), 999);
  EXPECT_NEAR(mp3_.Duration(), 999 * 1152 / 44100.0, 1e-9);
  EXPECT_EQ(mp3_.BitRate(), 128);
  EXPECT_FALSE(mp3_.VBRInfo().Lame);
  EXPECT_EQ(mp3_.ExactSampleCount(), std::nullopt);
}

// A Xing/Info frame whose flags are `flags`, with a LAME extension `version` after the
// fields present: 12 bytes of settings, then delay and padding in 24 bits.
Bytes LameFrame(std::uint32_t frames, std::uint32_t flags, std::string_view version,
                std::uint32_t delay, std::uint32_t padding, std::string_view id = "Info") {
  Bytes fr = fixture::XingFrame(kCbr128, frames, frames * 417, flags, id);
  std::size_t at = 36 + 8;
  for (std::uint32_t bit : {1u, 2u}) at += (flags & bit) ? 4 : 0;
  at += ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  std::copy(version.begin(), version.end(), fr.begin() + static_cast<long>(at));
  const std::uint32_t both = (delay << 12) | padding;
  fr[at + 21] = static_cast<std::uint8_t>(both >> 16);
  fr[at + 22] = static_cast<std::uint8_t>(both >> 8);
  fr[at + 23] = static_cast<std::uint8_t>(both);
  return fr;
}

TEST_F(MPEGaudioFile, LameExtensionGivesDelayPaddingAndTheExactLength) {
  struct Case {
    const char* what;
    Bytes frame;
    bool lame;
    int delay, padding;
    std::optional<std::int64_t> samples;
  };
  const Case cases[] = {
      // 12617 CD frames of 588 samples, as lame 3.100 encodes them.
      {"lame CBR", LameFrame(6441, 15, "LAME3.100", 576, 660), true, 576, 660, 7418796},
      {"lame VBR", LameFrame(6441, 15, "LAME3.100", 576, 660, "Xing"), true, 576, 660, 7418796},
      {"ffmpeg", LameFrame(100, 15, "Lavc59.37", 1105, 0), true, 1105, 0, 100 * 1152 - 1105},
      {"no table of contents", LameFrame(10, 3, "LAME3.99r", 576, 1000), true, 576, 1000,
       10 * 1152 - 1576},
      {"largest numbers", LameFrame(10, 15, "LAME3.100", 4095, 4095), true, 4095, 4095,
       10 * 1152 - 8190},
      {"more delay than audio", LameFrame(1, 15, "LAME3.100", 4000, 0), true, 4000, 0,
       std::nullopt},
      {"another encoder", LameFrame(10, 15, "Xyz1.0000", 576, 10), false, 0, 0, std::nullopt},
      {"no frame count", LameFrame(10, 14, "LAME3.100", 576, 10), true, 576, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.frame + fixture::Frames(kCbr128, 9));
    EXPECT_EQ(mp3_.VBRInfo().Lame, c.lame);
    EXPECT_EQ(mp3_.EncoderDelay(), c.delay);
    EXPECT_EQ(mp3_.EncoderPadding(), c.padding);
    EXPECT_EQ(mp3_.ExactSampleCount(), c.samples);
  }
}

TEST_F(MPEGaudioFile, VbriIsFound32BytesAfterTheHeaderInEveryMode) {
  const struct {
    const char* what;
    FrameSpec spec;
  } cases[] = {
      {"MPEG1 stereo", {Mpeg::V1, 3, 128, 44100, Mode::Stereo}},
      {"MPEG1 mono", {Mpeg::V1, 3, 128, 44100, Mode::Mono}},
      {"MPEG2 mono", {Mpeg::V2, 3, 64, 22050, Mode::Mono}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int length = fixture::FrameLength(c.spec);
    Load(fixture::VbriFrame(c.spec, 2000, static_cast<std::uint32_t>(2000 * length)) +
         fixture::Frames(c.spec, 3));
    EXPECT_EQ(mp3_.VBRInfo().ID, "VBRI");
    EXPECT_EQ(mp3_.VBRInfo().Frames, 2000);
    EXPECT_EQ(mp3_.VBRInfo().Bytes, 2000 * length);
    EXPECT_EQ(mp3_.FrameCount(), 2000);
    EXPECT_EQ(mp3_.BitRate(), c.spec.bitrateKbps);
  }
}

TEST_F(MPEGaudioFile, AbsurdVbrClaimsGiveBoundedReadOuts) {
  const struct {
    const char* what;
    std::uint32_t frames, bytes;
    int bitRate;
  } cases[] = {
      {"one frame of 4 GB", 1, 0x7FFFFFFF, 65535},
      {"bytes far below the frame count", 0x7FFFFFFF, 1, 0},
      {"negative frames", 0x80000000u, 1000, 128},  // ignored: the table rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load(fixture::XingFrame(kCbr128, c.frames, c.bytes) + fixture::Frames(kCbr128, 3));
    EXPECT_EQ(mp3_.BitRate(), c.bitRate);
    EXPECT_GE(mp3_.Duration(), 0);
    ASSERT_TRUE(mp3_.FrameCount().has_value());
    EXPECT_GE(*mp3_.FrameCount(), 0);
  }
}

TEST_F(MPEGaudioFile, FirstFrameAfterJunkOfAnyLength) {
  // Lengths around the positions tried per read and beyond several reads.
  for (std::size_t junk : {1u, 1729u, 1730u, 2000u, 3457u, 3458u, 3459u, 10000u, 100003u}) {
    SCOPED_TRACE(junk);
    Load(TagOfSize(512) + Junk(junk) + fixture::XingFrame(kCbr128, 77, 77 * 418) +
         fixture::Frames(kCbr128, 5));
    EXPECT_EQ(mp3_.AudioStart(), static_cast<std::int64_t>(512 + junk));
    EXPECT_TRUE(mp3_.VBRInfo().Found);  // the first frame, not a later one
    EXPECT_EQ(mp3_.FrameCount(), 77);
  }
}

TEST_F(MPEGaudioFile, IsolatedHeaderIsNotTaken) {
  Load(TagOfSize(256) + fixture::FrameHeader(kCbr128) + Junk(900) + fixture::Frames(kCbr128, 4));
  EXPECT_EQ(mp3_.AudioStart(), 256 + 4 + 900);
}

TEST_F(MPEGaudioFile, FileWithoutFramesKeepsItsTags) {
  const struct {
    const char* what;
    Bytes audio;
  } cases[] = {
      {"no audio at all", {}},
      {"junk", Junk(5000)},
      {"one frame without a successor", fixture::Frames(kCbr128, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Load(TagOfSize(600, "Kept title") + c.audio + V1Titled("Kept v1"));
    EXPECT_TRUE(mp3_.ID3v2().Exists());
    EXPECT_EQ(mp3_.ID3v2().Title(), "Kept title");
    EXPECT_TRUE(mp3_.ID3v1().Exists());
    EXPECT_EQ(mp3_.ID3v1().Title(), "Kept v1");
    EXPECT_FALSE(mp3_.FrameInfo().Found);
    EXPECT_EQ(mp3_.FrameCount(), std::nullopt);
    EXPECT_EQ(mp3_.BitRate(), 0);
    EXPECT_EQ(mp3_.SampleRate(), 0);
    EXPECT_EQ(mp3_.Duration(), 0);
    EXPECT_EQ(mp3_.AudioStart(), 0);
    EXPECT_EQ(mp3_.AudioEnd(), 0);
    EXPECT_EQ(mp3_.LayerName(), "Layer ?");
    EXPECT_EQ(mp3_.ChannelModeName(), "Unknown");
  }
}

TEST_F(MPEGaudioFile, TextFileNamedMp3ReadsAsEmpty) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Line " + std::to_string(i) + " of a text file.\n";
  Load(fixture::B(text));
  EXPECT_FALSE(mp3_.ID3v2().Exists());
  EXPECT_FALSE(mp3_.ID3v1().Exists());
  EXPECT_FALSE(mp3_.FrameInfo().Found);
  EXPECT_EQ(mp3_.FrameCount(), std::nullopt);
}

TEST_F(MPEGaudioFile, TinyFilesLoadAsEmpty) {
  for (std::size_t n : {0u, 1u, 4u, 9u, 10u, 127u, 128u}) {
    SCOPED_TRACE(n);
    Load(Bytes(n, 0xFF));
    EXPECT_FALSE(mp3_.FrameInfo().Found);
  }
}

TEST_F(MPEGaudioFile, TagSizeBeyondTheFileCountsAsNoTag) {
  Bytes tag = fixture::Id3v2(3, {});
  const Bytes huge = Bytes4(fixture::Synchsafe(50'000'000));
  std::copy(huge.begin(), huge.end(), tag.begin() + 6);
  Load(tag + fixture::Frames(kCbr128, 4));
  EXPECT_EQ(mp3_.ID3v2().Size(), 0);
  EXPECT_EQ(mp3_.AudioStart(), 10);
  EXPECT_EQ(mp3_.BitRate(), 128);
}

TEST_F(MPEGaudioFile, SecondTagWithFalseSyncIsSkipped) {
  // A private frame in the second tag holds a run of two valid-looking frames.
  const Bytes fake = fixture::Frames({Mpeg::V1, 3, 64, 48000, Mode::Mono}, 2);
  const Bytes second =
      fixture::Id3v2(3, fixture::Frame(3, "PRIV", fixture::B("x") + Bytes{0} + fake));
  Load(TagOfSize(300) + second + fixture::Frames(kCbr128, 4));
  EXPECT_EQ(mp3_.AudioStart(), static_cast<std::int64_t>(300 + second.size()));
  EXPECT_EQ(mp3_.BitRate(), 128);
}

TEST_F(MPEGaudioFile, ReusedObjectForgetsThePreviousFile) {
  const std::string vbr =
      Write("vbr.mp3", TagOfSize(400, "First") + fixture::XingFrame(kCbr128, 10, 4180) +
                           fixture::Frames(kCbr128, 9));
  const std::string plain = Write("plain.mp3", fixture::Frames(kCbr128, 10));
  ASSERT_TRUE(mp3_.LoadFile(vbr));
  ASSERT_TRUE(mp3_.LoadFile(plain));
  EXPECT_FALSE(mp3_.VBRInfo().Found);
  EXPECT_FALSE(mp3_.ID3v2().Exists());
  EXPECT_EQ(mp3_.AudioStart(), 0);

  ASSERT_TRUE(mp3_.LoadFile(vbr));
  EXPECT_FALSE(mp3_.LoadFile(dir_ / "missing.mp3"));
  EXPECT_FALSE(mp3_.ID3v2().Exists());
  EXPECT_FALSE(mp3_.FrameInfo().Found);
  EXPECT_EQ(mp3_.FileLength(), 0);
}

TEST_F(MPEGaudioFile, FolderIsNotReadable) {
  EXPECT_FALSE(mp3_.LoadFile(dir_.path().string()));
}

}  // namespace
