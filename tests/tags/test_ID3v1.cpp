#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "support/Fixture.h"
#include "tags/ID3v1.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;

// Audio that is not all zeros, so a shifted or overwritten byte changes the digest.
Bytes Audio() {
  return fixture::Frames(fixture::FrameSpec{}, 6, 0x5A);
}

Bytes Tag(std::string title, int track = -1, std::uint8_t genre = 255) {
  fixture::V1Spec v;
  v.title = std::move(title);
  v.artist = "Tag artist";
  v.album = "Tag album";
  v.year = "1999";
  v.comment = "Tag comment";
  v.track = track;
  v.genre = genre;
  return fixture::Id3v1(v);
}

// The last 128 bytes as they are.
Bytes TagBytes(const Bytes& file) {
  return Bytes(file.end() - 128, file.end());
}

std::string Field(const Bytes& tag, std::size_t at, std::size_t n) {
  return std::string(tag.begin() + static_cast<std::ptrdiff_t>(at),
                     tag.begin() + static_cast<std::ptrdiff_t>(at + n));
}

std::string Padded(std::string s, std::size_t n) {
  s.resize(n, '\0');
  return s;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class ID3v1File : public ::testing::Test {
 protected:
  std::string Write(const Bytes& data, const std::string& name = "file.mp3") {
    std::string path = dir_ / name;
    fixture::WriteFile(path, data);
    return path;
  }
  // Writes the bytes and reads them into tag_.
  void Read(const Bytes& data) { ASSERT_TRUE(tag_.ReadTag(Write(data))); }
  void ExpectAudioKept(const std::string& path, const Bytes& audio) {
    const Bytes now = fixture::ReadFile(path);
    ASSERT_GE(now.size(), audio.size());
    EXPECT_EQ(fixture::Digest(now, 0, audio.size()), fixture::Digest(audio));
  }

  fixture::TempDir dir_;
  TCodePage latin1_{"ISO-8859-1"};
  TID3v1 tag_{latin1_};
};

// --- Reading the 128-byte tag -------------------------------------------------------------

TEST_F(ID3v1File, CommentEndDecidesVersionAndTrack) {
  struct Case {
    const char* what;
    std::uint8_t b28, b29;
    int version, track;
    std::string comment;
  };
  const std::string c28 = "twenty-eight bytes of commen";
  const Case cases[] = {
      {"zero then track", 0, 7, 2, 7, c28},          {"two zeros", 0, 0, 1, 0, c28},
      {"blank then letter", 32, 65, 2, 65, c28},     {"two blanks", 32, 32, 1, 0, c28},
      {"letter then zero", 'x', 0, 1, 0, c28 + "x"}, {"two letters", 'x', 'y', 1, 0, c28 + "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::V1Spec v;
    v.comment = c28;
    Bytes tag = fixture::Id3v1(v);
    tag[125] = c.b28;
    tag[126] = c.b29;
    Read(Audio() + tag);
    EXPECT_EQ(tag_.Version(), c.version);
    EXPECT_EQ(tag_.Track(), c.track);
    EXPECT_EQ(tag_.TrackText(), c.track ? std::to_string(c.track) : "");
    EXPECT_EQ(tag_.Comment(), c.comment);
  }
}

TEST_F(ID3v1File, TextFieldsLoseTrailingBlanksOnly) {
  struct Case {
    const char* what;
    std::string raw, title;
  };
  const Case cases[] = {
      {"zero padded", "Song", "Song"},
      {"blank padded", "Song                          ", "Song"},
      {"tabs and controls at the end", "Song\t\x01\x1f", "Song"},
      {"leading blanks stay", "  Song", "  Song"},
      {"zero inside stays", std::string("So\0ng", 5), std::string("So\0ng", 5)},
      {"all thirty bytes", std::string(30, 'x'), std::string(30, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::V1Spec v;
    v.title = c.raw;
    v.year = "98  ";
    v.genre = 17;
    Read(Audio() + fixture::Id3v1(v));
    EXPECT_TRUE(tag_.Exists());
    EXPECT_EQ(tag_.Title(), c.title);
    EXPECT_EQ(tag_.LongTitle(), "");
    EXPECT_EQ(tag_.Year(), "98");
    EXPECT_EQ(tag_.Genre(), "Rock");
    EXPECT_EQ(tag_.TrailingTagSize(), 128);
  }
}

TEST_F(ID3v1File, NoTagOrTooShortFileReadsEmptyAndClearsOldValues) {
  const Bytes cases[] = {{}, B("TA"), Audio(), Bytes(127, 'T'), B("TAG") + Bytes(100, 0)};
  for (const auto& data : cases) {
    SCOPED_TRACE(data.size());
    Read(Audio() + Tag("Old", 3, 17));  // a previous file's values must not survive
    Read(data);
    EXPECT_FALSE(tag_.Exists());
    EXPECT_EQ(tag_.Title(), "");
    EXPECT_EQ(tag_.Track(), 0);
    EXPECT_EQ(tag_.GenreIndex(), 255);
    EXPECT_EQ(tag_.Version(), 1);
    EXPECT_EQ(tag_.TrailingTagSize(), 0);
  }
}

TEST_F(ID3v1File, UnreadableFileFails) {
  EXPECT_FALSE(tag_.ReadTag(dir_ / "missing.mp3"));
  EXPECT_FALSE(tag_.ReadTag(dir_.path().string()));
  EXPECT_FALSE(tag_.WriteTag(dir_ / "missing.mp3"));
  EXPECT_FALSE(tag_.RemoveTag(dir_ / "missing.mp3"));
  EXPECT_FALSE(FileExists(dir_ / "missing.mp3"));
}

// --- Lyrics3 ------------------------------------------------------------------------------

const std::string kLongTitle = "A title of forty characters, not thirty.";

Bytes RichLyrics() {
  return fixture::Lyrics3({{"IND", "10"},
                           {"ETT", kLongTitle},
                           {"EAR", "  Lyrics artist  "},
                           {"EAL", "An album name that is longer than thirty"},
                           {"INF", "Lyrics comment"},
                           {"AUT", " Author "},
                           {"LYR", "\r\n  one\rtwo\r\nthree\n\r\n\nfour  "},
                           {"IMG", " cover.jpg||Front\r\n"}});
}

TEST_F(ID3v1File, LyricsFieldsReplaceTagValues) {
  const Bytes block = RichLyrics();
  for (const bool withTag : {true, false}) {
    SCOPED_TRACE(withTag ? "before the tag" : "at the end of the file");
    Read(Audio() + block + (withTag ? Tag("Tag title") : Bytes{}));
    EXPECT_EQ(tag_.Exists(), withTag);
    EXPECT_TRUE(tag_.LyricsPresent());
    EXPECT_EQ(tag_.LyricsSize(), static_cast<std::int32_t>(block.size() - 15));
    EXPECT_EQ(tag_.TrailingTagSize(),
              static_cast<std::int64_t>(block.size()) + (withTag ? 128 : 0));
    EXPECT_EQ(tag_.Title(), kLongTitle);
    EXPECT_EQ(tag_.LongTitle(), kLongTitle);
    EXPECT_EQ(tag_.Artist(), "Lyrics artist");
    EXPECT_EQ(tag_.LongArtist(), "");
    EXPECT_EQ(tag_.Album(), "An album name that is longer than thirty");
    EXPECT_EQ(tag_.Comment(), "Lyrics comment");
    EXPECT_EQ(tag_.LyricsAuthor(), "Author");
    EXPECT_EQ(tag_.Lyrics(), "one\r\ntwo\r\nthree\n\r\n\nfour");
    EXPECT_EQ(tag_.ImageLinks(), " cover.jpg||Front\r\n");
  }
}

TEST_F(ID3v1File, UnknownLyricsFieldEndsFieldReading) {
  Read(Audio() +
       fixture::Lyrics3({{"ETT", "Read title"}, {"XYZ", "?"}, {"EAR", "Never read artist"}}) +
       Tag("Tag title"));
  EXPECT_TRUE(tag_.LyricsPresent());
  EXPECT_EQ(tag_.Title(), "Read title");
  EXPECT_EQ(tag_.Artist(), "Tag artist");
}

// A hand-made block: LYRICSBEGIN, the given middle, the given size digits, LYRICS200.
Bytes RawBlock(const std::string& middle, const std::string& sizeDigits) {
  return B("LYRICSBEGIN" + middle + sizeDigits + "LYRICS200");
}

TEST_F(ID3v1File, MalformedLyricsSizesNeverReadPastTheBlock) {
  const std::string ett = "ETT00005Fancy";  // 13 bytes; with LYRICSBEGIN 24
  struct Case {
    const char* what;
    Bytes before;    // what stands between the audio and the tag
    int lyricsSize;  // 0: no block
    const char* title;
  };
  const Case cases[] = {
      {"well formed", RawBlock(ett, "000024"), 24, "Fancy"},
      {"size not a number", RawBlock(ett, "00x024"), 0, "Tag title"},
      {"negative size", RawBlock(ett, "-00024"), 0, "Tag title"},
      {"size zero", RawBlock(ett, "000000"), 0, "Tag title"},
      {"size shorter than the start marker", RawBlock("", "000005"), 0, "Tag title"},
      {"size one too small", RawBlock(ett, "000023"), 0, "Tag title"},
      {"size one too large", RawBlock(ett, "000025"), 0, "Tag title"},
      {"size before the start of the file", RawBlock(ett, "999999"), 0, "Tag title"},
      {"field length past the block", RawBlock("ETT99999Fancy", "000024"), 24, "Tag title"},
      {"field length not digits", RawBlock("ETT0x005Fancy", "000024"), 24, "Tag title"},
      {"field header cut by the trailer", RawBlock("ETT00", "000016"), 16, "Tag title"},
      {"trailer alone", B("000024LYRICS200"), 0, "Tag title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool withAudio : {true, false}) {
      Read((withAudio ? Audio() : Bytes{}) + c.before + Tag("Tag title"));
      EXPECT_TRUE(tag_.Exists());
      EXPECT_EQ(tag_.LyricsPresent(), c.lyricsSize > 0);
      EXPECT_EQ(tag_.LyricsSize(), c.lyricsSize);
      EXPECT_EQ(tag_.TrailingTagSize(), 128 + (c.lyricsSize ? c.lyricsSize + 15 : 0));
      EXPECT_EQ(tag_.Title(), c.title);
    }
  }
}

// --- Genres -------------------------------------------------------------------------------

TEST(GenreNames, KeepTheirTraditionalSpellings) {
  ASSERT_EQ(GenreNames.size(), 148u);
  const std::pair<int, const char*> spots[] = {
      {0, "Blues"}, {17, "Rock"},  {40, "AlternRock"}, {67, "Psychadelic"}, {79, "Hard Rock"},
      {80, "Folk"}, {85, "Bebob"}, {123, "A capella"}, {147, "Synthpop"}};
  for (const auto& [index, name] : spots) EXPECT_EQ(GenreNames[index], name) << index;
}

TEST(ID3v1Genre, SetGenreMatchesNamesIgnoringLetterCaseOnly) {
  const std::pair<const char*, int> cases[] = {
      {"rock", 17},       {"ROCK", 17},       {"Rock ", 255},   {" Rock", 255},
      {"", 255},          {"a CAPELLA", 123}, {"r&b", 14},      {"rock & roll", 78},
      {"Rock&Roll", 255}, {"synthpop", 147},  {"Unknown", 255}, {"Hip-Hop", 7},
      {"hip hop", 255},
  };
  TID3v1 tag(TCodePage::Latin1());
  for (const auto& [name, index] : cases) {
    tag.SetGenreIndex(0);
    tag.SetGenre(name);
    EXPECT_EQ(tag.GenreIndex(), index) << '"' << name << '"';
    EXPECT_EQ(tag.Genre(), index < 148 ? std::string(GenreNames[index]) : "") << name;
  }
}

TEST_F(ID3v1File, UnknownGenreByteReadsEmptyAndIsWrittenBack) {
  const std::string path = Write(Audio() + Tag("Title", -1, 200));
  ASSERT_TRUE(tag_.ReadTag(path));
  EXPECT_EQ(tag_.GenreIndex(), 200);
  EXPECT_EQ(tag_.Genre(), "");
  tag_.SetTitle("New title");
  ASSERT_TRUE(tag_.WriteTag(path));
  EXPECT_EQ(TagBytes(fixture::ReadFile(path))[127], 200);
}

// --- Setters ------------------------------------------------------------------------------

TEST(ID3v1Setters, LongFieldsHoldTextsOfThirtyOneBytesOrMore) {
  struct Case {
    std::string value, stored, longValue;
  };
  const std::string s30(30, 'a'), s31(31, 'b');
  const Case cases[] = {
      {s30, s30, ""},
      {s31, s31, s31},
      {s30 + "   \t", s30, ""},
      {s31 + "  ", s31, s31},
  };
  TID3v1 tag(TCodePage::Latin1());
  for (const auto& c : cases) {
    tag.SetTitle(c.value);
    tag.SetArtist(c.value);
    tag.SetAlbum(c.value);
    tag.SetComment(c.value);
    EXPECT_EQ(tag.Title(), c.stored);
    EXPECT_EQ(tag.LongTitle(), c.longValue);
    EXPECT_EQ(tag.LongArtist(), c.longValue);
    EXPECT_EQ(tag.LongAlbum(), c.longValue);
    EXPECT_EQ(tag.LongComment(), c.longValue);
  }
  tag.SetTitle(s31);
  tag.SetTitle("short");  // a shorter text clears the long field
  EXPECT_EQ(tag.LongTitle(), "");
  EXPECT_EQ(tag.Title(), "short");
  tag.SetYear("20245 ");
  EXPECT_EQ(tag.Year(), "2024");
  tag.SetYear("1999  ");
  EXPECT_EQ(tag.Year(), "1999");
}

// --- Code pages ---------------------------------------------------------------------------

TEST_F(ID3v1File, Windows1250CzechLettersRoundTrip) {
  const TCodePage cp1250("windows-1250");
  ASSERT_TRUE(cp1250.valid());
  // 25 letters, 36 bytes of UTF-8: still a short field in the code page.
  const std::string czech = "Příliš žluťoučký kůň úpěl";
  const std::string path = Write(Audio());
  TID3v1 tag(cp1250);
  tag.SetTitle(czech);
  tag.SetArtist(czech + " ďábelské");  // 35 letters: a long field
  EXPECT_EQ(tag.LongTitle(), "");
  EXPECT_EQ(tag.LongArtist(), czech + " ďábelské");
  ASSERT_TRUE(tag.WriteTag(path));
  const Bytes written = TagBytes(fixture::ReadFile(path));
  EXPECT_EQ(Field(written, 3, 30),
            Padded("P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl", 30));
  TID3v1 back(cp1250);
  ASSERT_TRUE(back.ReadTag(path));
  EXPECT_EQ(back.Title(), czech);
  EXPECT_EQ(back.Artist(), czech + " ďábe");  // the first 30 letters
  ExpectAudioKept(path, Audio());
}

TEST_F(ID3v1File, LettersOutsideTheCodePageAreTransliterated) {
  const std::string path = Write(Audio());
  tag_.SetTitle("Dvořák – Čeština");
  ASSERT_TRUE(tag_.WriteTag(path));
  EXPECT_EQ(Field(TagBytes(fixture::ReadFile(path)), 3, 16), "Dvor\xE1k ? Cestina");
}

// --- Writing ------------------------------------------------------------------------------

TEST_F(ID3v1File, WriteLaysOutTheTagByteForByte) {
  const std::string path = Write(Audio());
  tag_.SetTitle("Title   ");
  tag_.SetArtist("Artist");
  tag_.SetAlbum("Album");
  tag_.SetYear("2001");
  tag_.SetComment("Comment");
  tag_.SetTrack(12);
  tag_.SetGenreIndex(9);
  ASSERT_TRUE(tag_.WriteTag(path));
  EXPECT_TRUE(tag_.Exists());
  EXPECT_FALSE(tag_.LyricsPresent());
  EXPECT_EQ(tag_.TrailingTagSize(), 128);
  const Bytes file = fixture::ReadFile(path);
  ASSERT_EQ(file.size(), Audio().size() + 128);
  fixture::V1Spec expected{"Title", "Artist", "Album", "2001", "Comment", 12, 9};
  EXPECT_EQ(TagBytes(file), fixture::Id3v1(expected));
  ExpectAudioKept(path, Audio());
}

TEST_F(ID3v1File, TrackTakesTheLastTwoCommentBytes) {
  const std::string comment(30, 'c');
  for (const int track : {0, 5}) {
    SCOPED_TRACE(track);
    const std::string path = Write(Audio() + Tag("Old title"));
    tag_.Clear();
    tag_.SetComment(comment);
    tag_.SetTrack(static_cast<std::uint8_t>(track));
    ASSERT_TRUE(tag_.WriteTag(path));
    const Bytes t = TagBytes(fixture::ReadFile(path));
    EXPECT_EQ(Field(t, 97, 30), track ? std::string(28, 'c') + '\0' + '\x05' : comment);
    TID3v1 back(latin1_);
    ASSERT_TRUE(back.ReadTag(path));
    EXPECT_EQ(back.Version(), track ? 2 : 1);
    EXPECT_EQ(back.Comment(), track ? std::string(28, 'c') : comment);
  }
}

TEST_F(ID3v1File, LongTitleAloneWritesNoLyricsBlock) {
  const std::string path = Write(Audio() + Tag("Old"));
  tag_.SetTitle(kLongTitle);
  ASSERT_TRUE(tag_.WriteTag(path));
  const Bytes file = fixture::ReadFile(path);
  EXPECT_EQ(file.size(), Audio().size() + 128);
  EXPECT_EQ(Field(TagBytes(file), 3, 30), kLongTitle.substr(0, 30));
  EXPECT_EQ(tag_.LongTitle(), kLongTitle);
  EXPECT_FALSE(tag_.LyricsPresent());
  ASSERT_TRUE(tag_.ReadTag(path));
  EXPECT_EQ(tag_.Title(), kLongTitle.substr(0, 30));
}

TEST_F(ID3v1File, WhatMakesALyricsBlock) {
  struct Case {
    const char* what;
    std::string lyrics, author, images, title;
    std::vector<std::pair<std::string, std::string>> fields;  // empty: no block
  };
  const Case cases[] = {
      {"lyrics", "la la", "", "", "Short", {{"IND", "10"}, {"LYR", "la la"}}},
      {"author", "", "Me", "", kLongTitle, {{"IND", "00"}, {"ETT", kLongTitle}, {"AUT", "Me"}}},
      {"images with a long field",
       "",
       "",
       "a.jpg",
       kLongTitle,
       {{"IND", "00"}, {"ETT", kLongTitle}, {"IMG", "a.jpg"}}},
      {"images alone", "", "", "a.jpg", "Short", {}},
      {"blank author alone", "", "   ", "", kLongTitle, {{"IND", "00"}, {"ETT", kLongTitle}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(Audio() + RichLyrics() + Tag("Old"));
    tag_.Clear();
    tag_.SetTitle(c.title);
    tag_.SetLyrics(c.lyrics);
    tag_.SetLyricsAuthor(c.author);
    tag_.SetImageLinks(c.images);
    ASSERT_TRUE(tag_.WriteTag(path));
    const Bytes block = c.fields.empty() ? Bytes{} : fixture::Lyrics3(c.fields);
    const Bytes file = fixture::ReadFile(path);
    ASSERT_EQ(file.size(), Audio().size() + block.size() + 128);
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(Audio().size()), file.end() - 128),
              block);
    EXPECT_EQ(tag_.LyricsPresent(), !block.empty());
    EXPECT_EQ(tag_.TrailingTagSize(), static_cast<std::int64_t>(block.size() + 128));
    ExpectAudioKept(path, Audio());
  }
}

TEST_F(ID3v1File, AllLyricsFieldsRoundTripInOrder) {
  const std::string path = Write(Audio());
  tag_.SetAlbum("An album name that is longer than thirty");
  tag_.SetArtist("An artist name that is longer than thirty");
  tag_.SetTitle(kLongTitle);
  tag_.SetComment("A comment that is longer than thirty bytes");
  tag_.SetLyricsAuthor("Author");
  tag_.SetLyrics("one\r\ntwo");
  tag_.SetImageLinks("a.jpg||Front");
  ASSERT_TRUE(tag_.WriteTag(path));
  const Bytes expected = fixture::Lyrics3({{"IND", "10"},
                                           {"EAL", "An album name that is longer than thirty"},
                                           {"EAR", "An artist name that is longer than thirty"},
                                           {"ETT", kLongTitle},
                                           {"INF", "A comment that is longer than thirty bytes"},
                                           {"AUT", "Author"},
                                           {"LYR", "one\r\ntwo"},
                                           {"IMG", "a.jpg||Front"}});
  const Bytes file = fixture::ReadFile(path);
  ASSERT_EQ(file.size(), Audio().size() + expected.size() + 128);
  EXPECT_EQ(tag_.LyricsSize(), static_cast<std::int32_t>(expected.size() - 15));
  TID3v1 back(latin1_);
  ASSERT_TRUE(back.ReadTag(path));
  for (const auto* t : {&tag_, &back}) {
    EXPECT_EQ(t->Album(), "An album name that is longer than thirty");
    EXPECT_EQ(t->Comment(), "A comment that is longer than thirty bytes");
    EXPECT_EQ(t->Lyrics(), "one\r\ntwo");
    EXPECT_EQ(t->ImageLinks(), "a.jpg||Front");
    EXPECT_EQ(t->TrailingTagSize(), static_cast<std::int64_t>(expected.size() + 128));
  }
  ExpectAudioKept(path, Audio());
}

TEST_F(ID3v1File, LyricsValueTooLongForItsLengthFieldIsRefused) {
  struct Case {
    std::size_t length;
    bool written;
  };
  for (const Case c : {Case{99999, true}, Case{100000, false}}) {
    SCOPED_TRACE(c.length);
    const Bytes before = Audio() + Tag("Old");
    const std::string path = Write(before);
    ::chmod(path.c_str(), 0444);
    tag_.Clear();
    tag_.SetLyrics(std::string(c.length, 'l'));
    EXPECT_EQ(tag_.WriteTag(path), c.written);
    if (!c.written) {
      EXPECT_EQ(fixture::ReadFile(path), before);
      EXPECT_EQ(ModeOf(path), 0444u);
    } else {
      EXPECT_EQ(fixture::ReadFile(path).size(), before.size() + 11 + 10 + 8 + c.length + 15);
    }
  }
}

TEST_F(ID3v1File, ReadOnlyFileIsWrittenAndKeepsItsMode) {
  const std::string path = Write(Audio() + Tag("Old"));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  tag_.SetTitle("New");
  ASSERT_TRUE(tag_.WriteTag(path));
  EXPECT_EQ(ModeOf(path), 0444u);
  ASSERT_TRUE(tag_.ReadTag(path));
  EXPECT_EQ(tag_.Title(), "New");
  ExpectAudioKept(path, Audio());
}

// Ignores SIGXFSZ and caps the size of files this process may write, for one scope.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(ID3v1File, DiskFullDuringWriteKeepsTheOldTag) {
  const Bytes before = Audio() + Tag("Old title");
  const std::string path = Write(before);
  ASSERT_TRUE(tag_.ReadTag(path));
  tag_.SetLyrics(std::string(5000, 'l'));  // the file must grow
  {
    TFileSizeLimit full(before.size() + 100);
    EXPECT_FALSE(tag_.WriteTag(path));
  }
  EXPECT_EQ(fixture::ReadFile(path), before);
  EXPECT_TRUE(tag_.Exists());
  EXPECT_FALSE(tag_.LyricsPresent());
  EXPECT_EQ(tag_.TrailingTagSize(), 128);
}

// --- Removing -----------------------------------------------------------------------------

TEST_F(ID3v1File, RemoveCutsExactlyTheTrailingTags) {
  const Bytes block = RichLyrics();
  const Bytes cases[] = {Tag("T"), block + Tag("T"), block, {}};
  for (const auto& trailing : cases) {
    SCOPED_TRACE(trailing.size());
    const std::string path = Write(Audio() + trailing);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_TRUE(tag_.ReadTag(path));
    EXPECT_EQ(tag_.TrailingTagSize(), static_cast<std::int64_t>(trailing.size()));
    ASSERT_TRUE(tag_.RemoveTag(path));
    EXPECT_EQ(fixture::ReadFile(path), Audio());
    EXPECT_FALSE(tag_.Exists());
    EXPECT_FALSE(tag_.LyricsPresent());
    EXPECT_EQ(tag_.TrailingTagSize(), 0);
    // Read-only before, read-only after.
    EXPECT_EQ(ModeOf(path), 0444u);
  }
}

TEST_F(ID3v1File, RewriteOverLyricsAndTagKeepsAudioAndLength) {
  const std::string path = Write(Audio() + RichLyrics() + Tag("Old"));
  ASSERT_TRUE(tag_.ReadTag(path));
  // Same values again: the file comes out as long as the block and tag need.
  ASSERT_TRUE(tag_.WriteTag(path));
  const auto size = fixture::ReadFile(path).size();
  EXPECT_EQ(static_cast<std::int64_t>(size - Audio().size()), tag_.TrailingTagSize());
  ASSERT_TRUE(tag_.WriteTag(path));
  EXPECT_EQ(fixture::ReadFile(path).size(), size);
  TID3v1 back(latin1_);
  ASSERT_TRUE(back.ReadTag(path));
  EXPECT_EQ(back.Title(), kLongTitle);
  EXPECT_EQ(back.Lyrics(), tag_.Lyrics());
  EXPECT_EQ(back.LyricsAuthor(), "Author");
  ExpectAudioKept(path, Audio());
}

// --- One open file ------------------------------------------------------------------------

TEST_F(ID3v1File, ReadFromAnOpenFileMatchesReadByName) {
  const std::string path = Write(Audio() + RichLyrics() + Tag("Tag title", 4, 13));
  TID3v1 byName(latin1_), byFile(latin1_);
  ASSERT_TRUE(byName.ReadTag(path));
  TReadFile file(path);
  file.CacheEnds(4096, 4096);
  ASSERT_TRUE(byFile.ReadTag(file));
  for (const auto* t : {&byName, &byFile}) {
    EXPECT_EQ(t->Title(), kLongTitle);
    EXPECT_EQ(t->Track(), 4);
    EXPECT_EQ(t->Genre(), "Pop");
    EXPECT_EQ(t->Lyrics(), "one\r\ntwo\r\nthree\n\r\n\nfour");
    EXPECT_EQ(t->TrailingTagSize(), static_cast<std::int64_t>(RichLyrics().size() + 128));
  }
  TReadFile closed;
  EXPECT_FALSE(byFile.ReadTag(closed));
  EXPECT_FALSE(byFile.Exists());
}

}  // namespace
