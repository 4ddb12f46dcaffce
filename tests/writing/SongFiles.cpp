#include "SongFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tags/MPEGaudio.h"

namespace songs {

using namespace fixture;

Bytes Audio(int frames) {
  return Frames(FrameSpec{}, frames, 0xA5);
}

Bytes PictureFrame() {
  Bytes png = B("\x89PNG\r\n\x1a\n");
  for (int i = 0; i < 300; ++i) png.push_back(static_cast<std::uint8_t>(i * 7));
  return Frame(3, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3} + B("cover") + Bytes{0} + png);
}

Bytes LyricsFrame() {
  return Frame(3, "USLT", Bytes{0} + B("eng") + Bytes{0} + B("first line\nsecond line"));
}

namespace {

Bytes TextFrame(const char* id, const std::string& text, bool utf8) {
  if (text.empty()) return {};
  return Frame(3, id, utf8 ? TextBody(3, B(text)) : TextBody(0, Latin1(text)));
}

}  // namespace

Bytes SongBytes(const TSong& s) {
  Bytes out;
  if (s.v2) {
    const bool u = s.utf8Texts;
    Bytes frames = TextFrame("TIT2", s.title, u) + TextFrame("TPE1", s.artist, u) +
                   TextFrame("TALB", s.album, u) + TextFrame("TRCK", s.track, u) +
                   TextFrame("TYER", s.year, u) + TextFrame("TCON", s.genre, u) +
                   TextFrame("TCOM", s.composer, u);
    if (s.unmanagedFrames) frames = frames + PictureFrame() + LyricsFrame();
    out = Id3v2(3, frames, s.padding);
  }
  out = out + Audio(s.audioFrames);
  if (s.lyrics3) out = out + Lyrics3({{"IND", "10"}, {"LYR", kLyrics}, {"AUT", kLyricsAuthor}});
  if (s.v1) out = out + Id3v1(s.v1spec);
  return out;
}

std::string WriteSong(const TempDir& dir, const std::string& name, const TSong& song) {
  std::string path = dir / name;
  WriteFile(path, SongBytes(song));
  return path;
}

TLayout Layout(const Bytes& f) {
  TLayout l;
  if (f.size() >= 10 && f[0] == 'I' && f[1] == 'D' && f[2] == '3') {
    l.id3v2Size =
        10 + ((f[6] & 0x7Fu) << 21 | (f[7] & 0x7Fu) << 14 | (f[8] & 0x7Fu) << 7 | (f[9] & 0x7Fu));
    if (f[5] & 0x10) l.id3v2Size += 10;
  }
  std::size_t end = f.size();
  if (end >= 128 && std::equal(f.end() - 128, f.end() - 125, "TAG")) {
    l.hasV1 = true;
    end -= 128;
  }
  if (end >= 15 && std::string(f.begin() + end - 9, f.begin() + end) == "LYRICS200") {
    std::size_t size =
        std::strtoul(std::string(f.begin() + end - 15, f.begin() + end - 9).c_str(), nullptr, 10);
    if (size + 15 <= end) {
      l.hasLyrics3 = true;
      end -= size + 15;
    }
  }
  l.trailing = f.size() - end;
  return l;
}

bool Contains(const Bytes& h, const Bytes& n, std::size_t from, std::size_t to) {
  to = std::min(to, h.size());
  if (from >= to) return n.empty();
  return std::search(h.begin() + from, h.begin() + to, n.begin(), n.end()) != h.begin() + to;
}

void ExpectNothingElseLost(const std::string& path, const TSong& song, bool expectV2Frames,
                           bool expectLyrics3) {
  SCOPED_TRACE(path);
  const Bytes file = ReadFile(path);
  const Bytes audio = Audio(song.audioFrames);
  const TLayout l = Layout(file);
  ASSERT_EQ(file.size(), l.id3v2Size + audio.size() + l.trailing) << "bytes added or lost";
  EXPECT_EQ(Digest(file, l.id3v2Size, l.id3v2Size + audio.size()), Digest(audio))
      << "audio changed";
  if (song.v2 && song.unmanagedFrames && expectV2Frames) {
    EXPECT_TRUE(Contains(file, PictureFrame(), 0, l.id3v2Size)) << "picture lost";
    EXPECT_TRUE(Contains(file, LyricsFrame(), 0, l.id3v2Size)) << "lyrics frame lost";
  }
  if (song.lyrics3 && expectLyrics3) {
    EXPECT_TRUE(l.hasLyrics3) << "Lyrics3 block lost";
    TMPEGaudio audioFile;
    ASSERT_TRUE(audioFile.LoadFile(path));
    EXPECT_EQ(audioFile.ID3v1().Lyrics(), kLyrics);
    EXPECT_EQ(audioFile.ID3v1().LyricsAuthor(), kLyricsAuthor);
  }
}

void ExpectNoBoxes(const TTestHost& host) {
  EXPECT_TRUE(host.errors.empty()) << (host.errors.empty() ? "" : host.errors.front());
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(host.warnings.empty());
  EXPECT_TRUE(host.infos.empty());
}

}  // namespace songs
