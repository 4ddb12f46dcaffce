// A write of the ID3v1 tag changes the fields that were changed: the others keep their own
// bytes, those after a zero byte included, and Lyrics3 fields the read did not take stay.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/CodePage.h"
#include "support/Fixture.h"
#include "tags/ID3v1.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;

Bytes Audio() {
  return fixture::Frames(fixture::FrameSpec{}, 4, 0x5A);
}

Bytes Sized(std::string_view s, std::size_t n) {
  Bytes out = B(s);
  out.resize(n, 0);
  return out;
}

// Fields as other taggers leave them: text after a zero byte, blanks before the zeros.
struct TRawTag {
  Bytes title = Sized(std::string_view("Title\0old longer title", 22), 30);
  Bytes artist = Sized("Artist     ", 30);
  Bytes album = Sized(std::string_view("Album\0\0\0x", 9), 30);
  Bytes year = Sized(std::string_view("99\0z", 4), 4);
  Bytes comment = Sized(std::string_view("Note\0junk", 9), 28);
  std::uint8_t track = 7;
  std::uint8_t genre = 200;
  Bytes Bytes128() const {
    return B("TAG") + title + artist + album + year + comment + Bytes{0, track, genre};
  }
};

struct TChangeCase {
  const char* field;
  std::function<void(TID3v1&)> change;
  std::size_t at, width;  // the bytes the change may touch
  Bytes expected;         // what they hold after it
};

class ID3v1Untouched : public ::testing::Test {
 protected:
  // Reads `file`, applies `change`, writes, and gives the file's bytes after.
  Bytes WriteAfter(const Bytes& file, const std::function<void(TID3v1&)>& change) {
    const std::string path = dir_ / "song.mp3";
    fixture::WriteFile(path, file);
    TID3v1 t(latin1_);
    EXPECT_TRUE(t.ReadTag(path));
    change(t);
    EXPECT_TRUE(t.WriteTag(path));
    return fixture::ReadFile(path);
  }
  fixture::TempDir dir_;
  TCodePage latin1_{"ISO-8859-1"};
};

// One row per field: only its bytes may differ from the tag that was read.
TEST_F(ID3v1Untouched, OnlyTheChangedFieldIsRewritten) {
  const Bytes raw = TRawTag().Bytes128();
  const TChangeCase cases[] = {
      {"title", [](TID3v1& t) { t.SetTitle("New"); }, 3, 30, Sized("New", 30)},
      {"artist", [](TID3v1& t) { t.SetArtist("New"); }, 33, 30, Sized("New", 30)},
      {"album", [](TID3v1& t) { t.SetAlbum("New"); }, 63, 30, Sized("New", 30)},
      {"year", [](TID3v1& t) { t.SetYear("2001"); }, 93, 4, B("2001")},
      {"comment", [](TID3v1& t) { t.SetComment("New"); }, 97, 30, Sized("New", 28) + Bytes{0, 7}},
      {"track", [](TID3v1& t) { t.SetTrack(9); }, 125, 2, Bytes{0, 9}},
      {"track cleared", [](TID3v1& t) { t.SetTrack(0); }, 125, 2, Bytes{0, 0}},
      {"genre", [](TID3v1& t) { t.SetGenre("Rock"); }, 127, 1, Bytes{17}},
      {"nothing (each set to what it reads)",
       [](TID3v1& t) {
         t.SetTitle(t.Title() + "  ");
         t.SetArtist(t.Artist());
         t.SetComment(t.Comment());
         t.SetYear(t.Year());
         t.SetTrack(t.Track());
         t.SetGenreIndex(t.GenreIndex());
       },
       0, 0, Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Bytes after = WriteAfter(Audio() + raw, c.change);
    const Bytes tag(after.end() - 128, after.end());
    Bytes expected = raw;
    std::copy(c.expected.begin(), c.expected.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(tag, expected);
  }
}

// A 30-byte comment of ID3v1.0 keeps its first 28 bytes when a track is set.
TEST_F(ID3v1Untouched, TrackSetOnAVersion10TagKeepsTheCommentBytes) {
  TRawTag raw;
  raw.comment = Sized(std::string_view("Thirty byte comment\0junk!", 25), 28);
  Bytes tag = raw.Bytes128();
  tag[125] = 'x';
  tag[126] = 'y';
  const Bytes after = WriteAfter(Audio() + tag, [](TID3v1& t) {
    ASSERT_EQ(t.Version(), 1);
    t.SetTrack(3);
  });
  Bytes expected = tag;
  expected[125] = 0;
  expected[126] = 3;
  EXPECT_EQ(Bytes(after.end() - 128, after.end()), expected);
}

// Fields after an unknown one are not read, so nothing there may be lost or moved.
TEST_F(ID3v1Untouched, LyricsFieldsAfterAnUnknownOneSurviveInOrder) {
  const Bytes tail = B("XYZ00004dataAUT00006Writer");
  const Bytes withTail =
      fixture::Lyrics3({{"IND", "10"}, {"LYR", "la la"}, {"XYZ", "data"}, {"AUT", "Writer"}});
  fixture::V1Spec v1;
  v1.title = "Short";
  const Bytes file = Audio() + withTail + fixture::Id3v1(v1);
  const Bytes after = WriteAfter(file, [&](TID3v1& t) {
    EXPECT_EQ(t.Lyrics(), "la la");
    EXPECT_EQ(t.LyricsAuthor(), "");  // after the unknown field: not read
    EXPECT_EQ(t.UnreadLyricsFields(), std::string(tail.begin(), tail.end()));
    t.SetTitle("A title longer than thirty characters, so it goes to ETT");
  });
  const Bytes written =
      fixture::Lyrics3({{"IND", "10"},
                        {"ETT", "A title longer than thirty characters, so it goes to ETT"},
                        {"LYR", "la la"},
                        {"XYZ", "data"},
                        {"AUT", "Writer"}});
  ASSERT_GE(after.size(), written.size() + 128);
  EXPECT_EQ(Bytes(after.end() - 128 - static_cast<long>(written.size()), after.end() - 128),
            written);

  // A block of nothing but unread fields is still written.
  const Bytes only = fixture::Lyrics3({{"XYZ", "data"}});
  const Bytes kept =
      WriteAfter(Audio() + only + fixture::Id3v1(v1), [](TID3v1& t) { t.SetArtist("New"); });
  EXPECT_EQ(Bytes(kept.end() - 128 - static_cast<long>(only.size()) - 10, kept.end() - 128),
            fixture::Lyrics3({{"IND", "00"}, {"XYZ", "data"}}));
}

// Known Lyrics3 fields as other taggers leave them (blanks, lone CRs, a short EAR, three
// indications): each keeps its bytes while its value is not changed; a changed one takes its
// place, and the indications go with the lyrics.
TEST_F(ID3v1Untouched, UnchangedLyricsFieldsKeepTheirBytes) {
  using TFields = std::vector<std::pair<std::string, std::string>>;
  const TFields fields = {{"IND", "110"},
                          {"EAL", " An album name of more than thirty bytes "},
                          {"EAR", "Short artist "},
                          {"ETT", "A title of more than thirty bytes, and a blank "},
                          {"INF", "A comment\rof more than thirty bytes"},
                          {"AUT", " Writer "},
                          {"LYR", " line one\rline two\r\n"},
                          {"IMG", "http://img/a.png\r\n"}};
  fixture::V1Spec v1;
  v1.title = "Short";
  const Bytes file = Audio() + fixture::Lyrics3(fields) + fixture::Id3v1(v1);
  const std::string title = "A new title of more than thirty bytes in all";
  struct Case {
    const char* name;
    std::function<void(TID3v1&)> change;
    TFields expected;
  };
  auto with = [&](std::string_view name, std::string value) {
    TFields out = fields;
    for (auto& [n, v] : out)
      if (n == name) v = value;
    return out;
  };
  const Case cases[] = {
      {"only the genre", [](TID3v1& t) { t.SetGenre("Jazz"); }, fields},
      {"each set to what it reads",
       [](TID3v1& t) {
         t.SetTitle(t.Title());
         t.SetAlbum(t.Album() + " ");
         t.SetLyrics(t.Lyrics());
       },
       fields},
      {"title", [&](TID3v1& t) { t.SetTitle(title); }, with("ETT", title)},
      {"author", [](TID3v1& t) { t.SetLyricsAuthor("Other"); }, with("AUT", "Other")},
      {"lyrics", [](TID3v1& t) { t.SetLyrics("new"); }, with("LYR", "new")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFields expected = c.expected;
    if (std::string_view(c.name) == "lyrics") expected[0].second = "10";
    const Bytes block = fixture::Lyrics3(expected);
    const Bytes after = WriteAfter(file, c.change);
    ASSERT_EQ(after.size(), Audio().size() + block.size() + 128);
    EXPECT_EQ(Bytes(after.begin() + static_cast<long>(Audio().size()), after.end() - 128), block);
  }
}

}  // namespace

namespace {

// A file shorter than its ID3v2 tag and 128 bytes: "TAG" 128 bytes before its end lies inside
// the ID3v2 tag, and taking it for an ID3v1 tag would write or cut into that tag.
TEST_F(ID3v1Untouched, MarkerInsideTheID3v2TagOfAShortFileIsNoTag) {
  Bytes data(150, 0x11);
  const Bytes priv = fixture::Frame(3, "PRIV", B("owner") + Bytes{0} + data);
  const Bytes tag = fixture::Id3v2(3, priv);
  const Bytes file = tag + Bytes(20, 0x22);
  // Put "TAG" where an ID3v1 tag would begin.
  Bytes marked = file;
  const std::size_t at = marked.size() - 128;
  ASSERT_GT(at, 10u + 16u);
  ASSERT_LT(at + 3, tag.size());
  std::copy_n(B("TAG").begin(), 3, marked.begin() + static_cast<long>(at));
  const std::string path = dir_ / "short.mp3";
  fixture::WriteFile(path, marked);
  TID3v1 t(latin1_);
  ASSERT_TRUE(t.ReadTag(path));
  EXPECT_FALSE(t.Exists());
  EXPECT_TRUE(t.RemoveTag(path));
  EXPECT_EQ(fixture::ReadFile(path), marked);
  t.SetTitle("New");
  ASSERT_TRUE(t.WriteTag(path));
  const Bytes after = fixture::ReadFile(path);
  ASSERT_EQ(after.size(), marked.size() + 128);
  EXPECT_TRUE(std::equal(marked.begin(), marked.end(), after.begin()));
}

// An ID3v2 size that passes the end of the file by less than 128 bytes: once an ID3v1 tag
// is appended, the size covers part of it, but no frame does, so it is still the ID3v1 tag.
TEST_F(ID3v1Untouched, TagAfterTheFramesOfAnOversizedID3v2TagIsRead) {
  const Bytes frame = fixture::Frame(3, "TIT2", Bytes{0} + B("Hi"));
  Bytes tag = fixture::Id3v2(3, frame);
  tag[9] = static_cast<std::uint8_t>(tag[9] + 40);  // declares 40 bytes the file lacks
  const std::string path = dir_ / "oversized.mp3";
  fixture::WriteFile(path, tag);
  for (const char* title : {"One", "Two"}) {
    SCOPED_TRACE(title);
    TID3v1 t(latin1_);
    ASSERT_TRUE(t.ReadTag(path));
    t.SetTitle(title);
    ASSERT_TRUE(t.WriteTag(path));
    TID3v1 again(latin1_);
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_TRUE(again.Exists());
    EXPECT_EQ(again.Title(), title);
    EXPECT_EQ(fixture::ReadFile(path).size(), tag.size() + 128);
  }
}

// An ID3v2 size that runs past the end of the file, by less or more than the 128 bytes an
// appended tag adds: the first ID3v1 write appends one, a second identical write through the
// file object changes no byte (it used to append another tag each time).
TEST_F(ID3v1Untouched, SecondIdenticalWriteOverAnOversizedID3v2TagChangesNothing) {
  const Bytes frame = fixture::Frame(3, "TIT2", Bytes{0} + B("Hi"));
  struct Case {
    const char* name;
    int version;
    std::uint8_t flags;
    Bytes after;       // after the frame
    std::size_t past;  // bytes the size claims beyond the end of the file
  };
  const Case cases[] = {
      {"audio, 1 byte past", 3, 0, Audio(), 1},
      {"audio, 60 bytes past", 3, 0, Audio(), 60},
      {"audio, 130 bytes past", 3, 0, Audio(), 130},
      {"zeros, 60 bytes past", 3, 0, Bytes(100, 0), 60},
      {"2.4 with a footer, 60 bytes past", 4, 0x10, Audio(), 60},
      {"an ID3v1 tag there already", 3, 0,
       Audio() + fixture::Id3v1({"Old", "", "", "", "", -1, 255}), 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = fixture::Id3v2(c.version, frame, 0, c.flags) + c.after;
    const auto body = static_cast<std::uint32_t>(frame.size() + c.after.size() + c.past);
    for (int i = 0; i < 4; ++i)
      file[6 + i] = static_cast<std::uint8_t>((body >> (21 - 7 * i)) & 0x7F);
    const std::string path = dir_ / "oversized.mp3";
    fixture::WriteFile(path, file);
    Bytes first;
    for (int round = 0; round < 2; ++round) {
      TMPEGaudio mp3;
      ASSERT_TRUE(mp3.LoadFile(path, TOpenMode::ForWriting));
      mp3.ID3v1().SetTitle("Same");
      bool v1Ok = false, v2Ok = false;
      ASSERT_TRUE(mp3.WriteTags(path, true, false, v1Ok, v2Ok));
      if (round == 0) first = fixture::ReadFile(path);
    }
    EXPECT_EQ(fixture::ReadFile(path), first);
    EXPECT_TRUE(std::equal(file.begin(), file.end() - (c.after.size() > Audio().size() ? 128 : 0),
                           first.begin()));
  }
}

// The start of an ID3v2 header and then the appended tag read as a whole header, never as a
// tag that covers the ID3v1 tag: without those bytes there was no ID3v2 tag at all.
TEST_F(ID3v1Untouched, TagAppendedToAFileShorterThanAHeaderIsRead) {
  for (const Bytes& start : {B("ID3"), B("ID3") + Bytes{4, 1, 0, 0, 0, 0}}) {
    const std::string path = dir_ / "id3.mp3";
    fixture::WriteFile(path, start);
    TID3v1 t(latin1_);
    ASSERT_TRUE(t.ReadTag(path));
    t.SetArtist("A");
    ASSERT_TRUE(t.WriteTag(path));
    TID3v1 again(latin1_);
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_TRUE(again.Exists());
    EXPECT_EQ(again.Artist(), "A");
  }
}

// "TAG" 128 bytes before the end of the file, inside a damaged ID3v2 tag and past its damage,
// where the reading of that tag depends on the bytes from "TAG" on: they belong to the tag,
// which may not be written, so they are no ID3v1 tag. An ID3v1 write appends one and keeps
// every byte; the next one replaces that.
TEST_F(ID3v1Untouched, MarkerPastTheDamageOfAnID3v2TagIsNoTag) {
  // Found by the ID3v1 fuzz target: a v2.4 tag of 145 bytes, unsynchronised, damaged early.
  const Bytes fuzzed = fixture::FromHex(
      "494433048d80000001074e434f4e0000007d00000020616c6c54c147c669bd6c65ffff434f4e0000005d0000"
      "0020616c6c544147bd69bd6c65ffffffffffffffffff94949494949494949494949494949494949494949494"
      "949494949494949494949494949494943d949494945449543400000006000000000000004000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000006a000000000001"
      "11");
  ASSERT_EQ(fuzzed.size(), 177u);
  const Bytes& file = fuzzed;
  const std::string path = dir_ / "damaged.mp3";
  fixture::WriteFile(path, file);
  TID3v1 t(latin1_);
  ASSERT_TRUE(t.ReadTag(path));
  EXPECT_FALSE(t.Exists());
  EXPECT_TRUE(t.RemoveTag(path));
  EXPECT_EQ(fixture::ReadFile(path), file);
  for (const char* title : {"One", "Two"}) {
    t.SetTitle(title);
    ASSERT_TRUE(t.WriteTag(path));
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), file.size() + 128);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), after.begin()));
    ASSERT_TRUE(t.ReadTag(path));
    EXPECT_EQ(t.Title(), title);
  }
  // The same through the file object: the ID3v2 write is refused, the ID3v1 one appends.
  fixture::WriteFile(path, file);
  TMPEGaudio mp3;
  ASSERT_TRUE(mp3.LoadFile(path, TOpenMode::ForWriting));
  EXPECT_FALSE(mp3.ID3v1().Exists());
  mp3.ID3v1().SetTitle("Both");
  mp3.ID3v2().SetTitle("Both");
  bool v1Ok = true, v2Ok = true;
  EXPECT_FALSE(mp3.WriteTags(path, true, true, v1Ok, v2Ok));
  EXPECT_FALSE(v1Ok || v2Ok);
  EXPECT_EQ(fixture::ReadFile(path), file);
  ASSERT_TRUE(mp3.LoadFile(path, TOpenMode::ForWriting));
  mp3.ID3v1().SetTitle("Only");
  EXPECT_TRUE(mp3.WriteTags(path, true, false, v1Ok, v2Ok));
  const Bytes after = fixture::ReadFile(path);
  ASSERT_EQ(after.size(), file.size() + 128);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), after.begin()));
}

// An ID3v2 size that claims all the audio and the first bytes of the ID3v1 tag appended
// after it: the tag's reading stops at the audio, whatever the ID3v1 bytes hold, so they
// are the ID3v1 tag, written in place from the second write on.
TEST_F(ID3v1Untouched, TagAfterAudioThatAnID3v2SizeClaimsIsRead) {
  const Bytes audio = Audio();
  Bytes file = fixture::Id3v2(3, fixture::Frame(3, "TIT2", Bytes{0} + B("Hi")), 0) + audio;
  const std::uint32_t body = static_cast<std::uint32_t>(file.size() - 10 + 60);
  for (int i = 0; i < 4; ++i)
    file[6 + i] = static_cast<std::uint8_t>((body >> (21 - 7 * i)) & 0x7F);
  const std::string path = dir_ / "claimed.mp3";
  fixture::WriteFile(path, file);
  for (const char* title : {"One", "Two", "Three"}) {
    SCOPED_TRACE(title);
    TID3v1 t(latin1_);
    ASSERT_TRUE(t.ReadTag(path));
    t.SetTitle(title);
    ASSERT_TRUE(t.WriteTag(path));
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), file.size() + 128);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), after.begin()));
    TID3v1 again(latin1_);
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_TRUE(again.Exists());
    EXPECT_EQ(again.Title(), title);
  }
}

// A Lyrics3 block right where the frames of a damaged ID3v2 tag end, inside its declared
// bytes: the write leaves the block out (a comment alone makes none), so the new tag would
// begin there, and "TAGT" with a zero size reads as a frame that moves the tag's end. Over
// the old bytes it would no longer read as an ID3v1 tag: it goes after the end instead.
TEST_F(ID3v1Untouched, NewTagThatWouldReadAsAnID3v2FrameGoesAfterTheEnd) {
  Bytes tag = fixture::Id3v2(3, fixture::Frame(3, "TIT2", Bytes{0} + B("Hi")));
  tag[9] = static_cast<std::uint8_t>(tag[9] + 20);  // 20 bytes into the Lyrics3 block
  fixture::V1Spec v1;
  v1.title = "T";
  const Bytes file = tag + fixture::Lyrics3({{"IND", "00"}, {"INF", "Note"}}) + fixture::Id3v1(v1);
  // Found by the ID3v1 fuzz target: the same with a v2.4 tag.
  const Bytes fuzzed = fixture::FromHex(
      "4944330400800000010754455a4c0000005d03030303036a03fca483030303030303030303033a0303030345"
      "0303035342b5b5b5b5b5b5000000080000008000efbbbf49504c530000000900000000002100004400003a00"
      "00000000000025ff030303ffffffffffffdfffffffffff00004c5952494353424547494e494e463030303032"
      "303045414c30303030326c613030303033314c59524943533230305441475400000000000000011100000000"
      "00000000000000000000fffffffb0000417a745473f40000003030497a3049303032303030326c6131303030"
      "33314c5952494353323030540000000affffffff00004c5952494353424547494e494e46303030303272db30"
      "ffff3032303045414c30303030326c6130303030ffffff");
  for (const Bytes& before : {file, fuzzed}) {
    SCOPED_TRACE(before.size());
    const std::string path = dir_ / "damaged.mp3";
    fixture::WriteFile(path, before);
    TID3v1 t(latin1_);
    ASSERT_TRUE(t.ReadTag(path));
    EXPECT_TRUE(t.Exists());
    t.SetArtist("New");
    ASSERT_TRUE(t.WriteTag(path));
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), before.size() + 128);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    TID3v1 again(latin1_);
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_TRUE(again.Exists());
    EXPECT_EQ(again.Artist(), "New");
    EXPECT_EQ(again.Title(), t.Title());
  }
}

// Two Lyrics3 blocks one after the other, the last of nothing but image links, which the
// write leaves out: cut away, it would uncover the older block, whose artist would then read
// over the one written. It stays as it is.
TEST_F(ID3v1Untouched, ABlockLeftOutDoesNotUncoverAnOlderOne) {
  fixture::V1Spec v1;
  v1.artist = "Old";
  const Bytes older = fixture::Lyrics3({{"IND", "00"}, {"EAR", "Older artist"}});
  const Bytes last = fixture::Lyrics3({{"IND", "00"}, {"IMG", "la"}});
  const Bytes file = Audio() + older + last + fixture::Id3v1(v1);
  const Bytes after = WriteAfter(file, [](TID3v1& t) { t.SetArtist("New"); });
  const std::string path = dir_ / "song.mp3";
  TID3v1 again(latin1_);
  ASSERT_TRUE(again.ReadTag(path));
  EXPECT_EQ(again.Artist(), "New");
  ASSERT_EQ(after.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end() - 128, after.begin()));
}

}  // namespace
