// Tags holding bytes that no frame accounts for: reading goes on, but no write or removal
// may lose those bytes, so each is refused with the offset where they begin.

#include <gtest/gtest.h>

#include <string>

#include "core/CodePage.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "tags/ID3v2.h"
#include "tags/MPEGaudio.h"
#include "test_ID3v2Helpers.h"

namespace {

using namespace id3v2test;
using fixture::Frame;
using fixture::Id3v2;
using fixture::TempDir;

struct DamagedCase {
  const char* name;
  Bytes file;
  std::int64_t damagedAt;  // where the refusal points (WriteRefusedAt)
  std::string title;       // what a read still gives
  // Frames without a 2.3 form, as the cause lists them; empty for bytes no frame accounts
  // for. Such frames are read, so only a write would lose them: removal goes on.
  std::string unwritable = {};
};

Bytes Cover(int version = 3) {
  Bytes data(600);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return Frame(version, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + data);
}

// A header declaring `body` bytes after it, whatever follows.
Bytes HeaderClaiming(std::uint32_t body) {
  return B("ID3") + Bytes{3, 0, 0} +
         Bytes{static_cast<std::uint8_t>((body >> 21) & 0x7F),
               static_cast<std::uint8_t>((body >> 14) & 0x7F),
               static_cast<std::uint8_t>((body >> 7) & 0x7F),
               static_cast<std::uint8_t>(body & 0x7F)};
}

std::vector<DamagedCase> DamagedCases() {
  const Bytes tit2 = Frame(3, "TIT2", Text(0, "Hi"));
  const Bytes comm = Frame(3, "COMM", Bytes{0} + B("eng") + Bytes{0} + B("note"));
  const auto afterTit2 = static_cast<std::int64_t>(10 + tit2.size());
  const Bytes overrun = B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0} + Text(0, "Bo");
  const Bytes lowerId = B("tXXX") + Bytes{0, 0, 0, 3, 0, 0} + Text(0, "ab");
  const Bytes frames = tit2 + Frame(3, "TPE1", Text(0, "Bo"));
  const Bytes junk = B("garbage!");
  const Bytes tit24 = Frame(4, "TIT2", Text(0, "Hi"));
  const Bytes tcon24 = Frame(4, "TCON", Text(0, "Rock"));
  const Bytes cover24 = Cover(4);
  const Bytes flippedTit2 = B("TIT2") + Bytes{0, 0, 4, 3, 0, 0} + Text(0, "Hi");
  // Element id, start and end time (1000, 2000 ms), no byte offsets.
  const Bytes chapterStart = B("ch1") + Bytes{0, 0, 0, 3, 0xE8, 0, 0, 7, 0xD0} + Bytes(8, 0xFF);
  const Bytes overrunningApic =
      B("APIC") + Bytes{0, 0, 0x40, 0, 0, 0} + Bytes{0} + B("image/png") + Bytes{0, 0, 'c', 0};
  // A chapter whose size has one bit more (1024): it runs over TPE1 into the padding.
  auto flippedChapter = [&](int version) {
    Bytes chap = Frame(version, "CHAP", chapterStart + Frame(version, "TIT2", Text(0, "Ch")));
    chap[6] = static_cast<std::uint8_t>(chap[6] | 0x08);
    return Id3v2(version,
                 Frame(version, "TIT2", Text(0, "Hi")) + chap +
                     Frame(version, "TPE1", Text(0, "Bo")) + Cover(version),
                 2000) +
           Audio();
  };
  // A v2.4 size declared past the tag, over all but the last 40 bytes of the audio's first
  // frame (an Info frame at 320 kbit/s), so the declared tag ends in that frame's zeros. The
  // picture's size read plain (1125 for 613) would end there too, taking the padding and
  // the Info frame for the picture's own bytes.
  auto intoInfoFrame = [&](std::size_t padding) {
    fixture::FrameSpec fast;
    fast.bitrateKbps = 320;
    const Bytes info = fixture::XingFrame(fast, 30, 30 * 1044, 3, "Info");
    const Bytes tag = Id3v2(4, tit24 + cover24, padding);
    Bytes file = tag + info + Audio();
    const std::size_t body = tag.size() - 10 + info.size() - 40;
    for (std::size_t i = 0; i < 4; ++i)
      file[6 + i] = static_cast<std::uint8_t>((body >> (7 * (3 - i))) & 0x7F);
    return file;
  };
  const auto tagEnd = [&](std::size_t padding) {
    return static_cast<std::int64_t>(10 + tit24.size() + cover24.size() + padding);
  };
  return {
      {"v24-declared-size-into-info-frame-after-padding", intoInfoFrame(200), tagEnd(200), "Hi"},
      {"v24-declared-size-into-info-frame-without-padding", intoInfoFrame(0), tagEnd(0), "Hi"},
      {"frame-overruns-tag", Id3v2(3, tit2 + overrun + Cover() + comm, 64) + Audio(), afterTit2,
       "Hi"},
      {"invalid-frame-id", Id3v2(3, tit2 + lowerId + Cover(), 64) + Audio(), afterTit2, "Hi"},
      {"major-version-5", Id3v2(5, tit2 + Cover(), 64) + Audio(), 10, ""},
      // 40,000 bytes declared on a short tag: the declared size swallows the audio.
      {"declared-size-over-audio", HeaderClaiming(40000) + frames + Audio(120),
       static_cast<std::int64_t>(10 + frames.size()), "Hi"},
      {"junk-after-last-frame", Id3v2(3, tit2 + Bytes(100, 0) + junk + Bytes(50, 0)) + Audio(),
       afterTit2 + 100, "Hi"},
      // One bit set in a v2.4 size (5 -> 0x405 synchsafe, 0x805 plain): the synchsafe reading
      // ends inside the picture, the plain one in the padding but over TCON and APIC.
      {"v24-size-bitflip-plain-reading-swallows-frames",
       Id3v2(4, tit24 + B("TDRC") + Bytes{0, 0, 8, 5, 0, 0} + Text(0, "2001") + tcon24 + cover24,
             2000) +
           Audio(),
       static_cast<std::int64_t>(10 + tit24.size()), "Hi"},
      {"v24-first-frame-size-bitflip", Id3v2(4, flippedTit2 + tcon24 + cover24, 2000) + Audio(), 10,
       ""},
      // TRCK one byte too long: the next id is read a byte late as "ALB\0".
      {"frame-size-one-too-large-reads-id-late",
       Id3v2(4,
             tit24 + B("TRCK") + Bytes{0, 0, 0, 6, 0, 0} + Text(0, "4/24") +
                 Frame(4, "TALB", Text(0, "Album" + std::string(35, ' '))) + cover24,
             600) +
           Audio(),
       static_cast<std::int64_t>(10 + tit24.size() + 16), "Hi"},
      {"v22-unknown-frame-ids",
       Id3v2(2,
             Frame(2, "TT2", Text(0, "Hi")) + Frame(2, "XYZ", B("unknown frame")) +
                 Frame(2, "PHC", Bytes{0} + B("JPG") + Bytes{3} + B("pic") + Bytes{0, 0xFF, 0xD8}),
             32) +
           Audio(),
       10 + 6 + 3, "Hi", "2 frames that cannot be written as ID3v2.3 (XYZ, PHC)"},
      {"v24-utf8-picture-description-unterminated",
       Id3v2(4,
             tit24 + Frame(4, "APIC",
                           Bytes{3} + B("image/png") + Bytes{0, 3} + B("desc") + Bytes{0x89} +
                               B("PNG")),
             40) +
           Audio(),
       static_cast<std::int64_t>(10 + tit24.size()), "Hi",
       "1 frame that cannot be written as ID3v2.3 (APIC)"},
      {"chap-embedded-frame-overruns-chapter",
       Id3v2(4,
             tit24 +
                 Frame(4, "CHAP", chapterStart + Frame(4, "TIT2", Text(0, "Ch")) + overrunningApic),
             200) +
           Audio(),
       static_cast<std::int64_t>(10 + tit24.size()), "Hi",
       "1 frame that cannot be written as ID3v2.3 (CHAP)"},
      {"chap-size-bitflip-runs-into-padding", flippedChapter(4),
       static_cast<std::int64_t>(10 + tit24.size()), "Hi"},
      {"v23-chap-size-bitflip-runs-into-padding", flippedChapter(3),
       static_cast<std::int64_t>(10 + tit2.size()), "Hi"},
  };
}

std::string CauseFor(const DamagedCase& c) {
  if (!c.unwritable.empty()) return "the ID3v2 tag holds " + c.unwritable;
  return "the ID3v2 tag is damaged at byte " + std::to_string(c.damagedAt);
}

TEST(ID3v2Damaged, ReadGoesOnAndTellsWhereTheDamageBegins) {
  TempDir dir;
  for (const auto& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(Put(dir, c.file)));
    EXPECT_TRUE(t.Exists());
    EXPECT_EQ(t.Title(), c.title);
    EXPECT_EQ(t.WriteRefusedAt(), c.damagedAt);
    EXPECT_EQ(t.DamagedAt(), c.unwritable.empty() ? c.damagedAt : -1);
    EXPECT_EQ(t.UnwritableFrames().empty(), c.unwritable.empty());
    t.Clear();
    EXPECT_EQ(t.DamagedAt(), -1);
    EXPECT_EQ(t.WriteRefusedAt(), -1);
  }
}

// Every way a write reaches the file: by name, through an open descriptor, and straight
// after the load that scanned the tag.
TEST(ID3v2Damaged, EveryWriteAndRemovalIsRefusedAndTheFileStaysByteForByte) {
  using Attempt = std::function<bool(const std::string&)>;
  const std::pair<const char*, Attempt> attempts[] = {
      {"write by name",
       [](const std::string& path) {
         TID3v2 t(TCodePage::Latin1());
         t.ReadTag(path);
         t.SetArtist("X");
         return t.WriteTag(path);
       }},
      {"write through a descriptor",
       [](const std::string& path) {
         TID3v2 t(TCodePage::Latin1());
         t.ReadTag(path);
         t.SetArtist("X");
         TUpdateFile file;
         return file.Open(path) && t.WriteTag(file, path);
       }},
      {"both tags straight after the load",
       [](const std::string& path) {
         TMPEGaudio mp3;
         if (!mp3.LoadFile(path, TOpenMode::ForWriting)) return true;
         mp3.ID3v2().SetArtist("X");
         mp3.ID3v1().SetArtist("X");
         bool v1Ok = false, v2Ok = false;
         return mp3.WriteTags(path, true, true, v1Ok, v2Ok, TLoadBasis::AsLoaded) || v1Ok || v2Ok;
       }},
      {"remove",
       [](const std::string& path) {
         TID3v2 t(TCodePage::Latin1());
         return t.RemoveTag(path);
       }},
  };
  for (const auto& c : DamagedCases()) {
    for (const auto& [how, attempt] : attempts) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      TempDir dir;
      const std::string path = Put(dir, c.file);
      ClearFailureCause();
      if (!c.unwritable.empty() && std::string_view(how) == "remove") {
        EXPECT_TRUE(attempt(path));
        continue;
      }
      EXPECT_FALSE(attempt(path));
      EXPECT_EQ(TakeFailureCause(), CauseFor(c));
      EXPECT_EQ(fixture::ReadFile(path), c.file);
    }
  }
}

// The bytes that only look odd are accounted for: frames, zero padding, a real footer.
// A 2.4 picture whose last bytes are zeros, so that the padding seems to begin inside it,
// holding bytes that read as a frame header whose size ends in those zeros.
Bytes PictureWithAHeaderLikeRun() {
  Bytes data(400);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>((i * 37 + 11) % 251 + 1);
  std::fill(data.end() - 16, data.end(), 0);
  const std::size_t at = 200;
  const std::size_t size = data.size() + 40 - at - 10;  // 40 bytes past the picture
  const Bytes header =
      B("ABCD") + Bytes{0, 0, std::uint8_t(size >> 7), std::uint8_t(size & 0x7F), 0, 0};
  std::copy(header.begin(), header.end(), data.begin() + at);
  return Frame(4, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + data);
}

TEST(ID3v2Damaged, SoundTagsAreNotDamaged) {
  TempDir dir;
  const Bytes tit2 = Frame(3, "TIT2", Text(0, "Hi"));
  const Bytes footer = B("3DI") + Bytes{4, 0, 0x10, 0, 0, 0, 20};
  const std::pair<const char*, Bytes> cases[] = {
      {"no padding", Id3v2(3, tit2) + Audio()},
      {"zero padding", Id3v2(3, tit2, 3000) + Audio()},
      {"only padding", Id3v2(3, {}, 100) + Audio()},
      {"version 5 holding only zeros", Id3v2(5, {}, 40) + Audio()},
      // Ends in the padding (its terminator is a zero) and names frames, but holds none.
      {"v2.4 text naming frame ids",
       Id3v2(
           4,
           Frame(4, "TIT2", Text(0, "Hi")) + Frame(4, "TXXX", Text(0, "TPE1 TALB APIC") + Bytes{0}),
           300) +
           Audio()},
      {"v2.4 footer", Id3v2(4, Frame(4, "TIT2", Text(0, "Hi")), 7, 0x10) + footer + Audio()},
      {"v2.4 picture ending in zeros, with bytes like a frame header",
       Id3v2(4, Frame(4, "TIT2", Text(0, "Hi")) + PictureWithAHeaderLikeRun(), 100) + Audio()},
      // Plain sizes, the last frame's ending in its terminator inside the padding: the
      // synchsafe reading (129 for 257) ends on a zero of the UTF-16 text, which is no
      // padding.
      {"v2.4 plain-size UTF-16 text last",
       Id3v2(4,
             Frame(4, "TIT2", Text(0, "Hi")) +
                 fixture::FramePlainSize(
                     "TIT3", Bytes{2} + fixture::Utf16Be(std::string(127, 'a')) + Bytes{0, 0}),
             100) +
           Audio()},
      // The group byte in front of a chapter's body is no embedded frame, and no damage.
      {"grouped v2.3 chapter of no frames",
       Id3v2(3, tit2 + Frame(3, "CHAP", Bytes{0} + B("ch1") + Bytes(17, 0), 0x0020), 100) +
           Audio()},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const std::string path = Put(dir, file);
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(path));
    EXPECT_EQ(t.DamagedAt(), -1);
    t.SetArtist("X");
    EXPECT_TRUE(t.WriteTag(path));
  }
}

// Found by the ID3v2 fuzz target: a grouped, unsynchronised v2.4 chapter with a length
// indicator, in a tag whose size passes the end of the file, is written as a 2.3 chapter that
// keeps its group byte; that written tag read as damaged, so every later write was refused.
TEST(ID3v2Damaged, AWrittenGroupedChapterReadsSound) {
  TempDir dir;
  Bytes file = {0x49, 0x44, 0x33, 0x04, 0x00, 0x00, 0x00, 0x00, 0x40, 0x07, 0x43, 0x48, 0x41, 0x50,
                0x00, 0x00, 0x00, 0x26, 0x21, 0xd3, 0x00, 0x00, 0x00, 0x09, 0x00, 0x03, 0x54, 0x69,
                0xc3, 0xa9, 0x74, 0x6c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  file.resize(81, 0);
  const std::string path = Put(dir, file);
  for (const char* comment : {"one", "two"}) {
    SCOPED_TRACE(comment);
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(path));
    EXPECT_EQ(t.DamagedAt(), -1);
    t.SetComment(comment);
    EXPECT_TRUE(t.WriteTag(path));
  }
  TID3v2 again(TCodePage::Latin1());
  ASSERT_TRUE(again.ReadTag(path));
  EXPECT_EQ(again.Comment(), "two");
  EXPECT_EQ(again.OtherFrameIds(), std::vector<std::string>{"CHAP"});
}

// A v2.4 footer flag without the footer: the ten bytes the size counts for it are audio.
TEST(ID3v2Damaged, FooterFlagOverAudioIsDamage) {
  TempDir dir;
  const Bytes tag = Id3v2(4, Frame(4, "TIT2", Text(0, "Hi")), 0, 0x10);
  const Bytes file = tag + Audio();
  const std::string path = Put(dir, file);
  TID3v2 t(TCodePage::Latin1());
  ASSERT_TRUE(t.ReadTag(path));
  EXPECT_EQ(t.DamagedAt(), static_cast<std::int64_t>(tag.size()));
  EXPECT_FALSE(t.WriteTag(path));
  EXPECT_EQ(fixture::ReadFile(path), file);
}

// Unsynchronisation drops a byte after each FF of the stored tag; the offset is the stored one.
TEST(ID3v2Damaged, OffsetInAnUnsynchronisedTagIsTheStoredOne) {
  TempDir dir;
  // The frame's size counts its bytes as they are after resynchronisation.
  const Bytes frame = B("TIT2") + Bytes{0, 0, 0, 4, 0, 0, 0, 0xFF, 0x00, 'a', 'b'};
  const Bytes body = frame + B("junk") + Bytes(10, 0);
  const Bytes file = Id3v2(3, body, 0, 0x80) + Audio();
  TID3v2 t(TCodePage::Latin1());
  ASSERT_TRUE(t.ReadTag(Put(dir, file)));
  EXPECT_EQ(t.DamagedAt(), static_cast<std::int64_t>(10 + frame.size()));
}

}  // namespace
