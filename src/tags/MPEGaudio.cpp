#include "tags/MPEGaudio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ByteReader.h"
#include "core/FileClock.h"
#include "core/FileUtils.h"
#include "core/Hash64.h"
#include "tags/ID3v2File.h"

const std::array<std::string_view, 4> LayerNames = {"Layer ?", "Layer III", "Layer II", "Layer I"};
const std::array<std::string_view, 5> ChannelModeNames = {"Stereo", "Joint Stereo", "Dual Channel",
                                                          "Mono", "Unknown"};

namespace mpeg {
namespace {

constexpr std::uint8_t kVersion1 = 3;
constexpr std::uint8_t kVersionReserved = 1;
constexpr std::uint8_t kLayerI = 3;
constexpr std::uint8_t kLayerIII = 1;
constexpr std::uint8_t kModeMono = 3;

// kbit/s by [lower sampling frequencies][layer I, II, III][index] (ISO/IEC 11172-3 and
// 13818-3); index 0 (free format) and 15 (bad) give 0.
constexpr std::uint16_t kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Hz by [version index][sample-rate index]; version 1 is reserved.
constexpr std::uint16_t kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The VBRI header stands 32 bytes after the 4-byte header whatever the mode.
constexpr std::size_t kVbriOffset = 36;

int XingOffset(const TFrameInfo& f) {
  const bool mono = f.ModeIndex == kModeMono;
  if (f.VersionIndex == kVersion1) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

std::int32_t AsSigned(std::uint32_t v) {
  return static_cast<std::int32_t>(v);
}

// Encoders that write the LAME extension after their Xing or Info header, by the first
// characters of its 9-character version field (ffmpeg writes its own name there).
bool IsLameVersion(std::string_view version) {
  for (std::string_view prefix : {"LAME", "L3.9", "Lavc", "Lavf"})
    if (version.starts_with(prefix)) return true;
  return false;
}

// The LAME extension: version (9), revision and VBR method, low-pass, peak (4), two replay
// gains (2 + 2), encoding flags, bit rate, then delay and padding as two 12-bit numbers.
void ReadLameExtension(ByteReader r, TVBRInfo& vbr) {
  if (!IsLameVersion(r.chars(9)) || !r.skip(12)) return;
  const std::uint32_t both = r.u24be();
  if (!r.ok()) return;
  vbr.Lame = true;
  vbr.EncoderDelay = static_cast<std::int32_t>(both >> 12);
  vbr.EncoderPadding = static_cast<std::int32_t>(both & 0xFFF);
}

// Xing (or Info): the id, flags, then frames (flag 1), bytes (flag 2), a 100-byte table of
// contents (flag 4) and a quality (flag 8), each present only when flagged. A header whose
// counts are cut off by the end of the buffer counts as absent.
bool ReadXing(ByteReader r, TVBRInfo& vbr) {
  const std::string_view id = r.chars(4);
  if (id != "Xing" && id != "Info") return false;
  const std::uint32_t flags = r.u32be();
  TVBRInfo out{true, std::string(id), 0, 0};
  if (flags & 1) out.Frames = AsSigned(r.u32be());
  if (flags & 2) out.Bytes = AsSigned(r.u32be());
  if (!r.ok()) return false;
  // The extension is optional: a cut-off one leaves the header as it is.
  if (flags & 4) r.skip(100);
  if (flags & 8) r.skip(4);
  if (r.ok()) ReadLameExtension(r, out);
  vbr = out;
  return true;
}

// VBRI: "VBRI", version, delay, quality, then bytes and frames.
bool ReadVbri(ByteReader r, TVBRInfo& vbr) {
  if (r.chars(4) != "VBRI" || !r.skip(6)) return false;
  TVBRInfo out{true, "VBRI", 0, 0};
  out.Bytes = AsSigned(r.u32be());
  out.Frames = AsSigned(r.u32be());
  if (!r.ok()) return false;
  vbr = out;
  return true;
}

TVBRInfo ReadVbrHeader(std::span<const std::uint8_t> frame, const TFrameInfo& f) {
  TVBRInfo vbr;
  const auto xing = static_cast<std::size_t>(XingOffset(f));
  if (xing < frame.size() && ReadXing(ByteReader(frame.subspan(xing)), vbr)) return vbr;
  if (kVbriOffset < frame.size()) ReadVbri(ByteReader(frame.subspan(kVbriOffset)), vbr);
  return vbr;
}

}  // namespace

bool IsValidFrameHeader(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3;
  const int bitRate = b[2] >> 4, sampleRate = (b[2] >> 2) & 3, emphasis = b[3] & 3;
  return version != kVersionReserved && layer != 0 && bitRate != 0 && bitRate != 15 &&
         sampleRate != 3 && emphasis != 2;
}

TFrameInfo DecodeFrameHeader(std::span<const std::uint8_t, 4> b) {
  TFrameInfo f;
  std::copy(b.begin(), b.end(), f.Header.begin());
  f.VersionIndex = (b[1] >> 3) & 3;
  f.LayerIndex = (b[1] >> 1) & 3;
  f.BitRateIndex = b[2] >> 4;
  f.SampleRateIndex = (b[2] >> 2) & 3;
  f.Padding = (b[2] & 2) != 0;
  f.ModeIndex = b[3] >> 6;
  return f;
}

std::uint16_t TableBitRate(const TFrameInfo& f) {
  if (f.VersionIndex == kVersionReserved || f.LayerIndex == 0 || f.VersionIndex > 3 ||
      f.LayerIndex > 3 || f.BitRateIndex > 15)
    return 0;
  const int lower = f.VersionIndex == kVersion1 ? 0 : 1;
  return kBitRates[lower][3 - f.LayerIndex][f.BitRateIndex];
}

std::uint16_t TableSampleRate(const TFrameInfo& f) {
  if (f.VersionIndex > 3 || f.SampleRateIndex > 2) return 0;
  return kSampleRates[f.VersionIndex][f.SampleRateIndex];
}

int Coefficient(const TFrameInfo& f) {
  if (f.LayerIndex == kLayerI) return 48;
  if (f.LayerIndex == kLayerIII && f.VersionIndex != kVersion1) return 72;
  return 144;
}

int PaddingSize(const TFrameInfo& f) {
  if (!f.Padding) return 0;
  return f.LayerIndex == kLayerI ? 4 : 1;
}

std::uint16_t FrameLength(const TFrameInfo& f) {
  const long bitRate = TableBitRate(f), sampleRate = TableSampleRate(f);
  if (bitRate == 0 || sampleRate == 0) return 0;
  // Layer I frames are counted in 4-byte slots: the slot count is what is truncated.
  if (f.LayerIndex == kLayerI)
    return static_cast<std::uint16_t>((12 * bitRate * 1000 / sampleRate) * 4 + PaddingSize(f));
  return static_cast<std::uint16_t>(Coefficient(f) * bitRate * 1000 / sampleRate + PaddingSize(f));
}

bool FindFirstFrame(std::span<const std::uint8_t> buffer, TFrameInfo& frame, TVBRInfo& vbr) {
  for (std::size_t i = 0; i < kScanPositions && i + 4 <= buffer.size(); ++i) {
    auto here = buffer.subspan(i);
    if (!IsValidFrameHeader(here)) continue;
    TFrameInfo f = DecodeFrameHeader(here.first<4>());
    const std::size_t length = FrameLength(f);
    // One header alone is too easily a chance pattern: the next frame must confirm it.
    if (length < 4 || length + 4 > here.size() || !IsValidFrameHeader(here.subspan(length)))
      continue;
    f.Found = true;
    f.Position = static_cast<std::int64_t>(i);
    f.Size = static_cast<std::uint16_t>(length);
    frame = f;
    vbr = ReadVbrHeader(here, f);
    return true;
  }
  return false;
}

}  // namespace mpeg

namespace {

// Reads that one load makes near the start (ID3v2 header, a small tag and the first frame)
// and near the end (ID3v1 and the Lyrics3 trailer) come from one read of each end.
constexpr std::size_t kHeadCache = 8192;
// Without the frame search: the tag Roriroz writes is one page, and its header tells
// whether more is needed.
constexpr std::size_t kTagHeadCache = 4096;
constexpr std::size_t kTailCache = 1024;
// The ID3v1 tag and the Lyrics3 trailer before it: what every load reads at the end.
constexpr std::int64_t kTailNeeded = 128 + 15;
constexpr std::int64_t kPageSize = 4096;

// The tail to cache: no more of the file's last page than needed, since a read that
// crosses into the page before costs a second page lookup; up to kTailCache bytes when
// the needed bytes cross anyway.
std::size_t TailCacheLength(std::int64_t fileSize) {
  if (fileSize <= kTailNeeded) return kTailCache;
  const std::int64_t pageStart = (fileSize - kTailNeeded) / kPageSize * kPageSize;
  return static_cast<std::size_t>(
      std::min<std::int64_t>(fileSize - pageStart, static_cast<std::int64_t>(kTailCache)));
}
// Tags stacked right after the first one are skipped, up to this many.
constexpr int kMaxStackedTags = 8;

// The size of an ID3v2 tag whose header is `h`, or 0 when `h` is not one.
std::int64_t Id3v2TagSize(std::span<const std::uint8_t> h) {
  if (h.size() < 10 || AsChars(h.first(3)) != "ID3" || h[3] < 2 || h[3] > 4 || h[4] == 0xFF)
    return 0;
  std::int64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (h[i] & 0x80) return 0;
    size = (size << 7) | h[i];
  }
  return size + ((h[5] & 0x10) ? 20 : 10);
}

}  // namespace

TMPEGaudio::TMPEGaudio(const std::string& codePage)
    : codePage_(codePage), id3v1_(codePage_), id3v2_(codePage_) {
  Clear();
}

void TMPEGaudio::Clear() {
  file_.Close();
  fileLength_ = 0;
  ClearAudio();
  id3v1_.Clear();
  id3v2_.Clear();
}

void TMPEGaudio::ClearAudio() {
  vbrInfo_ = TVBRInfo{};
  frameInfo_ = TFrameInfo{};
  audioStart_ = 0;
  audioEnd_ = 0;
}

bool TMPEGaudio::LoadFile(const std::string& fileName, TOpenMode mode, TLoadParts parts) {
  // The tag objects clear themselves when they read.
  fileLength_ = 0;
  ClearAudio();
  const bool ok = file_.Open(fileName, mode) && ReadOpenFile(parts);
  loadedIdentity_ =
      ok ? std::pair{file_.Device(), file_.Inode()} : std::pair<std::uint64_t, std::uint64_t>{};
  if (!ok) Clear();
  // Only a descriptor a write can use stays open.
  if (!file_.IsWritable()) file_.Close();
  return ok;
}

bool TMPEGaudio::WriteTags(const std::string& fileName, bool v1, bool v2, bool& v1Ok, bool& v2Ok,
                           TLoadBasis basis, TWrittenState* written, const TBeforeTags& before) {
  v1Ok = v2Ok = false;
  if (written != nullptr) written->known = false;
  if (!v1 && !v2) return true;
  written_ = written;
  leadingPlanned_ = false;
  // The descriptor kept by the load serves while it names that file: either the path is
  // checked and the tags are read afresh through it, or (AsLoaded) the bytes the load read
  // stand in. `file` is closed before file_, whose cache it may read.
  bool all = false;
  {
    TUpdateFile file;
    if (file.Adopt(file_, fileName, basis) || file.OpenWritable(fileName))
      all = WriteTagsThrough(file, fileName, v1, v2, v1Ok, v2Ok, before);
  }
  file_.Close();
  if (written_ != nullptr && !all) written_->known = false;
  written_ = nullptr;
  return all;
}

void TMPEGaudio::NoteWrittenState(const TUpdateFile& file, bool v1, bool v2) {
  if (written_ == nullptr) return;
  TWrittenState& w = *written_;
  w.known = false;
  if (file.IsOpen() && !v1 && StampsWithThisClock(file.fd(), file_.Device())) {
    // The leading tag written over the old one's room: the size stays, and the time is left
    // to the journal (a stat per file would cost as much as the rest of its entry), where
    // the file system stamps it with this machine's clock.
    w.size = file.Size();
    w.mtimeNs = 0;
  } else if (file.IsOpen()) {
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return;
    w.size = st.st_size;
    w.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  } else {
    if (!v2 || !id3v2_.WrittenByRebuild()) return;
    w.size = id3v2_.RebuildStamp().size;
    w.mtimeNs = id3v2_.RebuildStamp().mtimeNs;
  }
  w.leadingWritten = v2;
  if (v2) {
    const auto tag = id3v2_.WrittenTag();
    if (tag.empty()) return;
    w.leading = static_cast<std::int64_t>(tag.size());
    // The plan's step hashed these very bytes already.
    w.leadingAsPlanned = leadingPlanned_;
    w.leadingHash = leadingPlanned_ ? 0 : Hash64OfPadded(tag);
  }
  w.trailingWritten = v1;
  if (v1) {
    if (id3v1_.WrittenTrailing().empty()) return;
    w.trailing = id3v1_.WrittenTrailing();
  }
  w.known = true;
}

id3v2::TBeforeWrite TMPEGaudio::PlanStep(const TUpdateFile& file, bool v1,
                                         const TBeforeTags& before,
                                         std::optional<std::vector<std::uint8_t>>& trailing) {
  if (!before) return {};
  return [this, &file, v1, &before, &trailing](std::span<const std::uint8_t> tag, bool inPlace) {
    TPlannedTags plan;
    plan.leadingWritten = true;
    plan.leading = tag;
    plan.inPlace = inPlace;
    plan.through = &file;
    // Fields the ID3v1 write refuses fail it, and the ID3v2 write is then taken back.
    if (v1 && (trailing = id3v1_.PlannedTrailing())) {
      plan.trailingWritten = true;
      plan.trailing = *trailing;
    }
    leadingPlanned_ = before(plan);
    return leadingPlanned_;
  };
}

bool TMPEGaudio::WriteTagsThrough(TUpdateFile& file, const std::string& fileName, bool v1, bool v2,
                                  bool& v1Ok, bool& v2Ok, const TBeforeTags& before) {
  // A close that reports an error fails the write: some file systems report a failed
  // write only there.
  if (v1 && v2) return WriteBothTags(file, fileName, v1Ok, v2Ok, before);
  if (v1) {
    if (before) {
      const auto trailing = id3v1_.PlannedTrailing();
      TPlannedTags plan;
      plan.trailingWritten = true;
      plan.through = &file;
      if (trailing) plan.trailing = *trailing;
      // Refused fields fail the write itself, before anything is written.
      if (trailing && !before(plan)) return false;
    }
    v1Ok = id3v1_.WriteTag(file);
    if (v1Ok) NoteWrittenState(file, true, false);
    v1Ok = v1Ok && file.Close();
    return v1Ok;
  }
  std::optional<std::vector<std::uint8_t>> trailing;
  v2Ok = id3v2_.WriteTag(file, fileName, {}, PlanStep(file, false, before, trailing));
  if (v2Ok) NoteWrittenState(file, false, true);
  v2Ok = v2Ok && (!file.IsOpen() || file.Close());
  return v2Ok;
}

// Each file ends with both tags old or both new. A rebuild, the step that needs room, writes
// the ID3v1 tag into the new file before it takes the old one's place; an ID3v2 tag written
// in place (which never grows the file) is put back when the ID3v1 write after it fails.
bool TMPEGaudio::WriteBothTags(TUpdateFile& file, const std::string& fileName, bool& v1Ok,
                               bool& v2Ok, const TBeforeTags& before) {
  bool v1InRebuild = false;
  const id3v2::TRebuildStep alsoV1 = [&](TUpdateFile& rebuilt) {
    v1InRebuild = true;
    return id3v1_.WriteTag(rebuilt);
  };
  if (!file.KeepUndo()) return false;
  std::optional<std::vector<std::uint8_t>> trailing;
  v2Ok = id3v2_.WriteTag(file, fileName, alsoV1, PlanStep(file, true, before, trailing));
  if (v1InRebuild || !v2Ok) {
    // A failed write in place may have changed some bytes. Should putting them back fail
    // too, there is nothing more to try; the write is reported failed either way.
    if (!v2Ok) static_cast<void>(file.Undo());
    v1Ok = v2Ok;
    if (v2Ok) NoteWrittenState(file, true, true);
    return v2Ok;
  }
  v1Ok = id3v1_.WriteTag(file);
  if (v1Ok) NoteWrittenState(file, true, true);
  // Undone, the file holds the old ID3v2 tag again; if not, the new one.
  if (!v1Ok) {
    if (file.Undo()) v2Ok = false;
    return false;
  }
  if (!file.Close()) {
    // A write the close reports late: which one is not known, so neither counts.
    v1Ok = v2Ok = false;
  }
  return v1Ok && v2Ok;
}

bool TMPEGaudio::ReadOpenFile(TLoadParts parts) {
  file_.CacheEnds(parts.audio ? kHeadCache : kTagHeadCache,
                  parts.id3v1 || parts.tail ? TailCacheLength(file_.Size()) : 0);
  if (!ReadTags(parts)) return false;
  fileLength_ = file_.Size();
  if (!parts.audio) return true;
  if (!ScanForFirstFrame(SearchStart())) return false;
  if (frameInfo_.Found) {
    audioStart_ = frameInfo_.Position;
    audioEnd_ = fileLength_ - id3v1_.TrailingTagSize();
  } else {
    // No audio found: the tags that were read stay, so a later write keeps them.
    ClearAudio();
  }
  return true;
}

bool TMPEGaudio::ReadTags(TLoadParts parts) {
  // A file too short for an ID3v2 header has no tag; any other false is a read error.
  if (!parts.id3v2)
    id3v2_.Clear();
  else if (!id3v2_.ReadTag(file_) && file_.Size() >= 10)
    return false;
  if (!parts.id3v1) {
    id3v1_.Clear();
    return true;
  }
  return id3v1_.ReadTag(file_);
}

// Where the frame search begins: after the ID3v2 tag and after any whole tags that follow
// it directly (some writers prepend a second tag instead of replacing the first).
std::int64_t TMPEGaudio::SearchStart() const {
  const std::int64_t size = file_.Size();
  std::int64_t start = id3v2_.Size();
  if (start < 0 || start > size) start = 0;
  for (int i = 0; i < kMaxStackedTags; ++i) {
    std::array<std::uint8_t, 10> header{};
    auto got = file_.ReadAt(start, header);
    if (!got || *got < header.size()) break;
    const std::int64_t tag = Id3v2TagSize(header);
    if (tag == 0 || tag > size - start) break;
    start += tag;
  }
  return start;
}

// Reads the file chunk by chunk from `start` until a frame is found or the file ends.
// Each chunk begins where the positions tried in the one before end, so every offset is
// tried once and the first frame after junk of any length is the one found (not a later
// one, which would lose a Xing header). False only on a read error.
bool TMPEGaudio::ScanForFirstFrame(std::int64_t start) {
  for (std::int64_t offset = start; offset < file_.Size();
       offset += static_cast<std::int64_t>(mpeg::kScanPositions)) {
    // Usually inside the cached head of the file: then nothing is copied.
    auto got = file_.ReadSpan(offset, mpeg::kScanBuffer, scanBuffer_);
    if (!got) return false;
    if (mpeg::FindFirstFrame(*got, frameInfo_, vbrInfo_)) {
      frameInfo_.Position += offset;
      return true;
    }
    if (got->empty()) break;  // the file shrank since it was opened
  }
  return true;
}

std::int64_t TMPEGaudio::AudioBytes() const {
  return std::max<std::int64_t>(0, audioEnd_ - audioStart_);
}

std::uint16_t TMPEGaudio::BitRate() const {
  if (!HasVbrFrames()) return mpeg::TableBitRate(frameInfo_);
  // A Xing header may leave the byte count out; the audio between the tags stands in.
  double bytes = vbrInfo_.Bytes > 0 ? vbrInfo_.Bytes : static_cast<double>(AudioBytes());
  // Info headers stand mostly in constant-bit-rate files, whose rate must come out as the
  // frames say: the header's own frame, in the bytes and not in the count, is left out.
  if (vbrInfo_.ID == "Info") bytes = std::max(0.0, bytes - frameInfo_.Size);
  const double kbps = (bytes / vbrInfo_.Frames - mpeg::PaddingSize(frameInfo_)) *
                      mpeg::TableSampleRate(frameInfo_) / mpeg::Coefficient(frameInfo_) / 1000;
  // Rounds halves to even; claims that give no sensible number are held to the range.
  return static_cast<std::uint16_t>(
      std::clamp(std::nearbyint(kbps), 0.0, double{std::numeric_limits<std::uint16_t>::max()}));
}

std::uint16_t TMPEGaudio::SampleRate() const {
  return mpeg::TableSampleRate(frameInfo_);
}

double TMPEGaudio::Duration() const {
  if (!frameInfo_.Found) return 0;
  const double sampleRate = mpeg::TableSampleRate(frameInfo_);
  if (HasVbrFrames())
    return mpeg::Coefficient(frameInfo_) * static_cast<double>(vbrInfo_.Frames) * 8 / sampleRate;
  return static_cast<double>(AudioBytes()) / mpeg::TableBitRate(frameInfo_) / 1000 * 8;
}

std::optional<std::int32_t> TMPEGaudio::FrameCount() const {
  if (!frameInfo_.Found || frameInfo_.Size == 0) return std::nullopt;
  if (HasVbrFrames()) return vbrInfo_.Frames;
  // A VBR header without a frame count falls back to the constant-bit-rate estimate.
  const std::int64_t frames = AudioBytes() / frameInfo_.Size;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::int64_t> TMPEGaudio::ExactSampleCount() const {
  if (!frameInfo_.Found || !vbrInfo_.Lame || vbrInfo_.Frames <= 0) return std::nullopt;
  const std::int64_t samples = std::int64_t{vbrInfo_.Frames} * mpeg::Coefficient(frameInfo_) * 8 -
                               vbrInfo_.EncoderDelay - vbrInfo_.EncoderPadding;
  // More delay and padding than the frames hold is a damaged header, not a length.
  if (samples <= 0) return std::nullopt;
  return samples;
}

std::string_view TMPEGaudio::LayerName() const {
  return LayerNames[frameInfo_.LayerIndex & 3];
}

std::string_view TMPEGaudio::ChannelModeName() const {
  return ChannelModeNames[std::min<std::size_t>(frameInfo_.ModeIndex, 4)];
}
