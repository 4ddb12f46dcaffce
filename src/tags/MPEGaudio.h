#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "core/WrittenState.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tags/ID3v2File.h"

struct TVBRInfo {
  bool Found = false;
  std::string ID;  // "Xing", "Info" (the same header as lame names it in CBR files) or "VBRI"
  std::int32_t Frames = 0;
  std::int32_t Bytes = 0;
  // The LAME extension after a Xing or Info header: samples the encoder put before the
  // audio and after it, so frames x samples per frame - delay - padding is the source's length.
  bool Lame = false;
  std::int32_t EncoderDelay = 0;
  std::int32_t EncoderPadding = 0;
};

struct TFrameInfo {
  bool Found = false;
  std::int64_t Position = 0;
  std::uint16_t Size = 0;
  std::array<std::uint8_t, 4> Header{};
  std::uint8_t VersionIndex = 1;
  std::uint8_t LayerIndex = 0;
  std::uint8_t BitRateIndex = 0;
  std::uint8_t SampleRateIndex = 3;
  bool Padding = false;
  std::uint8_t ModeIndex = 4;
};

extern const std::array<std::string_view, 4> LayerNames;
extern const std::array<std::string_view, 5> ChannelModeNames;

// The frame-header arithmetic of the MPEG audio standards, for LoadFile and its tests.
namespace mpeg {
// Bytes LoadFile reads per step of the frame search: two of the longest frames.
inline constexpr std::size_t kScanBuffer = 3458;
// Positions of one buffer tried as a frame start (0 to 1729).
inline constexpr std::size_t kScanPositions = 1730;

// The first four bytes of `b` as a header; fewer than four bytes are not one.
bool IsValidFrameHeader(std::span<const std::uint8_t> b);
// Decodes the fields of four header bytes (Found, Position and Size left alone).
TFrameInfo DecodeFrameHeader(std::span<const std::uint8_t, 4> b);
std::uint16_t TableBitRate(const TFrameInfo& f);     // kbit/s, 0 for reserved values
std::uint16_t TableSampleRate(const TFrameInfo& f);  // Hz, 0 for reserved values
int Coefficient(const TFrameInfo& f);                // samples per frame / 8
int PaddingSize(const TFrameInfo& f);
std::uint16_t FrameLength(const TFrameInfo& f);  // bytes, header included; 0 when unknown
// Tries the first kScanPositions offsets of `buffer` for a header confirmed by a valid header
// right after its frame, and reads a Xing or VBRI header from that frame. Position is the
// offset in the buffer.
bool FindFirstFrame(std::span<const std::uint8_t> buffer, TFrameInfo& frame, TVBRInfo& vbr);
}  // namespace mpeg

// What a load reads. A write needs only the tags it writes: without the frame search the
// head of the file is read no further than a common tag, and a write of ID3v2 alone reads
// nothing at the end of the file. What is not read reads as absent (cleared).
struct TLoadParts {
  bool id3v1 = true;
  bool id3v2 = true;
  bool audio = true;
  // The file's end cached even when ID3v1 is not read, for a caller that reads it from the
  // loaded file (the undo journal keeps the trailing tags before a write).
  bool tail = false;
};

// One loaded MP3 file: both tags and the first audio frame with its Xing or VBRI header.
// One object serves a whole run; every LoadFile starts from Clear.
class TMPEGaudio {
 public:
  explicit TMPEGaudio(const std::string& codePage = "ISO-8859-1");
  TMPEGaudio(const TMPEGaudio&) = delete;
  TMPEGaudio& operator=(const TMPEGaudio&) = delete;

  void Clear();
  // False only when the file cannot be opened or read. A file without any frame keeps the
  // tags that were read and has empty audio read-outs. ForWriting keeps a read-write
  // descriptor open until the next LoadFile, Clear or WriteTags, which then writes through
  // it; a file that refuses to open read-write loads read-only and writes as without it.
  bool LoadFile(const std::string& fileName, TOpenMode mode = TOpenMode::ReadOnly,
                TLoadParts parts = {});

  // Writes the ID3v2 (v2) and ID3v1 (v1) tags through one read-write descriptor, a read-only
  // file made writable for the write (its mode comes back after it); a file that may not be
  // written fails. Of both, either both are written or, after a failure, neither: v2Ok and
  // v1Ok tell which tags the file now holds new (v2Ok alone only when undoing the ID3v2
  // write failed). True when every tag asked for was written. `basis` tells what a write
  // through the load's descriptor may take from the load: AsLoaded only when nothing waited
  // between the two (no question was asked), since the file is then not read again.
  // `written`, when given, is told what the file holds after a write that succeeded
  // (written->known false when that is not known; see TWrittenState).
  // `before`, when given, is told what the write will leave once the new tags are known and
  // before the file changes; false stops the write (nothing changed, the cause it set).
  using TBeforeTags = std::function<bool(const TPlannedTags& plan)>;
  bool WriteTags(const std::string& fileName, bool v1, bool v2, bool& v1Ok, bool& v2Ok,
                 TLoadBasis basis = TLoadBasis::Recheck, TWrittenState* written = nullptr,
                 const TBeforeTags& before = {});

  std::uint16_t BitRate() const;
  std::uint16_t SampleRate() const;
  double Duration() const;
  // nullopt without a frame: callers treat that as a read failure.
  std::optional<std::int32_t> FrameCount() const;
  // From the LAME extension; 0 without one.
  std::int32_t EncoderDelay() const { return vbrInfo_.EncoderDelay; }
  std::int32_t EncoderPadding() const { return vbrInfo_.EncoderPadding; }
  // The source's length in samples when a LAME extension tells it exactly, else nullopt.
  std::optional<std::int64_t> ExactSampleCount() const;
  std::string_view LayerName() const;
  std::string_view ChannelModeName() const;

  std::int64_t FileLength() const { return fileLength_; }
  std::int64_t AudioStart() const { return audioStart_; }
  std::int64_t AudioEnd() const { return audioEnd_; }
  const TVBRInfo& VBRInfo() const { return vbrInfo_; }
  const TFrameInfo& FrameInfo() const { return frameInfo_; }

  // The file of the last load while it is kept open for a write (ForWriting), with the
  // bytes the load read cached; nullptr otherwise.
  const TReadFile* LoadedFile() const { return file_.IsOpen() ? &file_ : nullptr; }
  // The device and inode of the file the last load read ({0, 0} when it failed): a file
  // reached under another name is known by them.
  std::pair<std::uint64_t, std::uint64_t> LoadedIdentity() const { return loadedIdentity_; }

  TID3v1& ID3v1() { return id3v1_; }
  TID3v2& ID3v2() { return id3v2_; }
  const TID3v1& ID3v1() const { return id3v1_; }
  const TID3v2& ID3v2() const { return id3v2_; }
  const TCodePage& CodePage() const { return codePage_; }

 private:
  bool ReadOpenFile(TLoadParts parts);
  bool ReadTags(TLoadParts parts);
  // WriteTags once the file is open read-write.
  bool WriteTagsThrough(TUpdateFile& file, const std::string& fileName, bool v1, bool v2,
                        bool& v1Ok, bool& v2Ok, const TBeforeTags& before);
  bool WriteBothTags(TUpdateFile& file, const std::string& fileName, bool& v1Ok, bool& v2Ok,
                     const TBeforeTags& before);
  // The ID3v2 writer's step before its write: tells `before` the plan (with the ID3v1 tag's
  // when `v1`) and notes that the leading bytes written are the plan's.
  id3v2::TBeforeWrite PlanStep(const TUpdateFile& file, bool v1, const TBeforeTags& before,
                               std::optional<std::vector<std::uint8_t>>& trailing);
  // Into written_ (when asked for) before `file`, written in place, is closed; after a
  // rebuild from the rebuild's stamp.
  void NoteWrittenState(const TUpdateFile& file, bool v1, bool v2);
  std::int64_t SearchStart() const;
  bool ScanForFirstFrame(std::int64_t start);
  void ClearAudio();
  std::int64_t AudioBytes() const;
  bool HasVbrFrames() const { return vbrInfo_.Found && vbrInfo_.Frames > 0; }

  TCodePage codePage_;
  std::int64_t fileLength_ = 0;
  TVBRInfo vbrInfo_;
  TFrameInfo frameInfo_;
  std::int64_t audioStart_ = 0;
  std::int64_t audioEnd_ = 0;
  TID3v1 id3v1_;
  TID3v2 id3v2_;
  // Open inside LoadFile, and after it only when kept for writing; a member so its read
  // buffers serve every load.
  TReadFile file_;
  std::pair<std::uint64_t, std::uint64_t> loadedIdentity_;
  // For frame-search reads outside the cached head; kept for the same reason.
  std::vector<std::uint8_t> scanBuffer_;
  TWrittenState* written_ = nullptr;  // during a WriteTags that asked for it
  bool leadingPlanned_ = false;       // the ID3v2 tag written was told to the plan step
};
