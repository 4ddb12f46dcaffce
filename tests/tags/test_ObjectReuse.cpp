// One TMPEGaudio serves a whole run and keeps its buffers from file to file: nothing of one
// file may show in the read-outs, or the writes, of the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

using namespace fixture;

constexpr FrameSpec kCbr{};

Bytes Text(int version, std::string_view id, std::string_view text) {
  return Frame(version, id, TextBody(0, Latin1(text)));
}

// `audio` padded with zero bytes so that the file ends `lastPage` bytes into a 4096-byte
// page, with `trailer` at its end.
Bytes EndingInPage(Bytes audio, const Bytes& trailer, std::size_t lastPage) {
  const std::size_t end = (audio.size() + trailer.size()) / 4096 * 4096 + 4096 + lastPage;
  audio.resize(end - trailer.size(), 0);
  return audio + trailer;
}

struct Sample {
  const char* name;
  Bytes data;
};

// Files that leave different things behind in a reused object.
std::vector<Sample> Samples() {
  const Bytes picture = Bytes{0} + B("image/png") + Bytes{0, 3, 0} + Repeat(0x89, 900);
  const Bytes rich = Text(3, "TIT2", "Rich title") + Text(3, "TPE1", "Rich artist") +
                     Frame(3, "TXXX", Bytes{0} + B("key") + Bytes{0} + B("value")) +
                     Frame(3, "APIC", picture) +
                     Frame(3, "COMM", Bytes{0} + B("eng") + B("desc") + Bytes{0} + B("described")) +
                     Frame(3, "COMM", Bytes{0} + B("deu") + Bytes{0} + B("Kommentar")) +
                     Text(3, "TRCK", "3/12") + Text(3, "TCON", "(17)");
  V1Spec v1{"V1 title", "V1 artist", "V1 album", "1999", "v1 comment", 7, 13};
  const Bytes lyrics = Lyrics3({{"IND", "00"},
                                {"ETT", "A title far longer than thirty bytes, from Lyrics3"},
                                {"LYR", "line one\r\nline two\r" + std::string(500, 'l')},
                                {"AUT", "Author"}});
  const Bytes v24 = Frame(4, "TIT2", TextBody(3, B("Ti\xC3\xA4tel"))) +
                    FramePlainSize("TPE1", TextBody(0, Bytes(200, 'p'))) +
                    Frame(4, "TDRC", TextBody(0, B("2001-02-03T04:05")));
  const Bytes v22 = Frame(2, "TT2", TextBody(0, B("Old title"))) +
                    Frame(2, "PIC", Bytes{0} + B("JPG") + Bytes{3, 0} + Repeat(0xD8, 300));
  const Bytes utf16 = Frame(3, "TIT2", TextBody(1, Utf16LeBom("Wide title"))) +
                      Frame(3, "TALB", TextBody(2, Utf16Be("Big album")));
  return {
      // The Lyrics3 block begins a page before the last one; the ID3v1 tag fits the last.
      {"rich-v23-lyrics-v1",
       EndingInPage(Id3v2(3, rich, 4096 - 10 - rich.size()) + Frames(kCbr, 30), lyrics + Id3v1(v1),
                    300)},
      {"v24-utf8-plain-sizes", Id3v2(4, v24, 333) + XingFrame(kCbr, 50, 20000) + Frames(kCbr, 5)},
      {"v22-picture-v11",
       Id3v2(2, v22, 40) + Frames(kCbr, 8) + Id3v1(V1Spec{"Short", "", "", "", "c", 2})},
      {"no-tags", Frames(kCbr, 10)},
      {"utf16-texts", Id3v2(3, utf16, 100) + Frames(FrameSpec{Mpeg::V2, 3, 64, 22050}, 9)},
      {"unsupported-version",
       B("ID3\x05") + Bytes{0, 0, 0, 0, 0, 20} + Bytes(20, 0) + Frames(kCbr, 4)},
      // The ID3v1 tag and the Lyrics3 trailer cross from one page into the next.
      {"across-pages", EndingInPage(Id3v2(3, Text(3, "TIT2", "Across"), 500) + Frames(kCbr, 12),
                                    lyrics + Id3v1(v1), 60)},
      {"tiny", B("ID3")},
  };
}

// Every read-out of a loaded file, one per line.
std::string ReadOuts(const TMPEGaudio& m) {
  std::ostringstream o;
  const TFrameInfo& f = m.FrameInfo();
  o << "length " << m.FileLength() << " audio " << m.AudioStart() << "-" << m.AudioEnd() << "\n"
    << "frame " << f.Found << " " << f.Position << " " << f.Size << " " << m.LayerName() << " "
    << m.ChannelModeName() << " " << m.BitRate() << " " << m.SampleRate() << " " << m.Duration()
    << " " << m.FrameCount().value_or(-1) << "\n"
    << "vbr " << m.VBRInfo().Found << " " << m.VBRInfo().ID << " " << m.VBRInfo().Frames << " "
    << m.VBRInfo().Bytes << "\n";
  const TID3v2& t = m.ID3v2();
  o << "v2 " << t.Exists() << " " << int{t.Version()} << " " << t.Size() << " dropped "
    << t.DroppedFrameCount() << "\n";
  for (const std::string& s :
       {t.Title(), t.Artist(), t.Album(), t.TrackText(), std::to_string(t.Track()), t.Year(),
        t.Genre(), t.Comment(), t.Composer(), t.Encoder(), t.Copyright(), t.Language(), t.Link(),
        t.AudioSizeText(), t.DiscNumber()})
    o << "[" << s << "]";
  o << "\n";
  for (const auto& k : t.KeptFrames())
    o << "kept " << k.id << " " << k.flags << " " << Digest(k.data) << " " << k.data.size() << "\n";
  const TID3v1& v = m.ID3v1();
  o << "v1 " << v.Exists() << " " << int{v.Version()} << " " << int{v.Track()} << " "
    << int{v.GenreIndex()} << " " << v.LyricsPresent() << " " << v.LyricsSize() << " "
    << v.TrailingTagSize() << "\n";
  for (const std::string& s :
       {v.Title(), v.Artist(), v.Album(), v.Comment(), v.Year(), v.LongTitle(), v.LongArtist(),
        v.LongAlbum(), v.LongComment(), v.ImageLinks(), v.LyricsAuthor(), v.Lyrics()})
    o << "[" << s << "]";
  return o.str();
}

std::vector<std::string> WriteSamples(const TempDir& dir, const char* prefix) {
  std::vector<std::string> paths;
  for (const Sample& s : Samples()) {
    paths.push_back(dir / (std::string(prefix) + s.name + ".mp3"));
    WriteFile(paths.back(), s.data);
  }
  return paths;
}

TEST(ObjectReuse, EachLoadReadsOutAsAFreshObjectWould) {
  TempDir dir;
  const std::vector<std::string> paths = WriteSamples(dir, "");
  TMPEGaudio shared;
  // Forwards and backwards, so every file follows others of another kind.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < paths.size(); ++i) order.push_back(i);
  for (std::size_t i = paths.size(); i-- > 0;) order.push_back(i);
  for (std::size_t i : order) {
    SCOPED_TRACE(paths[i]);
    TMPEGaudio fresh;
    ASSERT_EQ(shared.LoadFile(paths[i]), fresh.LoadFile(paths[i]));
    EXPECT_EQ(ReadOuts(shared), ReadOuts(fresh));
  }
}

TEST(ObjectReuse, EachWriteGivesTheBytesAFreshObjectWould) {
  TempDir dir;
  const std::vector<std::string> viaShared = WriteSamples(dir, "shared-");
  const std::vector<std::string> viaFresh = WriteSamples(dir, "fresh-");
  TMPEGaudio shared;
  // Every write follows the load of another file, then of its own.
  for (std::size_t i = 0; i < viaShared.size(); ++i) {
    SCOPED_TRACE(viaShared[i]);
    ASSERT_TRUE(shared.LoadFile(viaShared[(i + 1) % viaShared.size()]));
    ASSERT_TRUE(shared.LoadFile(viaShared[i]));
    TMPEGaudio fresh;
    ASSERT_TRUE(fresh.LoadFile(viaFresh[i]));
    for (TMPEGaudio* m : {&shared, &fresh}) {
      m->ID3v2().SetTitle("Edited title");
      m->ID3v1().SetArtist("Edited artist");
    }
    EXPECT_EQ(shared.ID3v2().WriteTag(viaShared[i]), fresh.ID3v2().WriteTag(viaFresh[i]));
    EXPECT_EQ(shared.ID3v1().WriteTag(viaShared[i]), fresh.ID3v1().WriteTag(viaFresh[i]));
    EXPECT_EQ(ReadFile(viaShared[i]), ReadFile(viaFresh[i]));
  }
}

}  // namespace
