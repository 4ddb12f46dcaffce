// A write changes the fields that were changed and nothing else: an untouched field keeps
// its frame byte for byte, and further copies of a field's frame stay beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/CodePage.h"
#include "tags/ID3v2.h"
#include "test_ID3v2Helpers.h"

namespace {

using namespace id3v2test;
using fixture::Frame;
using fixture::Id3v2;
using fixture::TempDir;

Bytes Z(std::string_view s) {
  return B(s) + Bytes{0};
}

// Every managed frame in a form the read-out does not show: blanks, terminators, UTF-16.
struct TOddFrame {
  const char* field;
  Bytes frame;
  std::function<void(TID3v2&)> change;
};

std::vector<TOddFrame> OddFrames() {
  return {
      {"title", Frame(3, "TIT2", Bytes{0} + Z(" padded title ")),
       [](TID3v2& t) { t.SetTitle("T"); }},
      {"artist", Frame(3, "TPE1", Bytes{1} + U16(u"Artist ") + Bytes{0, 0}),
       [](TID3v2& t) { t.SetArtist("A"); }},
      {"album", Frame(3, "TALB", Bytes{0} + B("Album   ")), [](TID3v2& t) { t.SetAlbum("B"); }},
      {"track", Frame(3, "TRCK", Bytes{0} + Z("03/12")), [](TID3v2& t) { t.SetTrack(4); }},
      {"year", Frame(3, "TYER", Bytes{0} + B(" 1999")), [](TID3v2& t) { t.SetYear("2000"); }},
      {"genre", Frame(3, "TCON", Bytes{0} + Z("(17)")), [](TID3v2& t) { t.SetGenre("Jazz"); }},
      {"comment", Frame(3, "COMM", Bytes{1} + B("deu") + U16(u"") + Bytes{0, 0} + U16(u" Hallo ")),
       [](TID3v2& t) { t.SetComment("C"); }},
      {"composer", Frame(3, "TCOM", Bytes{0} + Z("Composer ")),
       [](TID3v2& t) { t.SetComposer("D"); }},
      {"encoder", Frame(3, "TENC", Bytes{1} + U16(u"Enc")), [](TID3v2& t) { t.SetEncoder("E"); }},
      {"copyright", Frame(3, "TCOP", Bytes{0} + B("\t2001")),
       [](TID3v2& t) { t.SetCopyright("F"); }},
      {"language", Frame(3, "TLAN", Bytes{0} + Z("eng")), [](TID3v2& t) { t.SetLanguage("cze"); }},
      {"link", Frame(3, "WXXX", Bytes{0} + Bytes{0} + Z("http://x ")),
       [](TID3v2& t) { t.SetLink("http://y"); }},
      {"disc", Frame(3, "TPOS", Bytes{0} + Z(" 1/2")), [](TID3v2& t) { t.SetDiscNumber("2/2"); }},
  };
}

Bytes WriteAfter(const Bytes& file, const std::function<void(TID3v2&)>& change) {
  TempDir dir;
  const std::string path = Put(dir, file);
  TID3v2 t(TCodePage::Latin1());
  EXPECT_TRUE(t.ReadTag(path));
  change(t);
  EXPECT_TRUE(t.WriteTag(path));
  return fixture::ReadFile(path);
}

// One row per field: that field is changed, every other frame must come out as it was.
TEST(ID3v2Untouched, OnlyTheChangedFieldIsRewritten) {
  const auto frames = OddFrames();
  Bytes all;
  for (const auto& f : frames) all = all + f.frame;
  const Bytes file = Id3v2(3, all, 512) + Audio();
  for (const auto& changed : frames) {
    SCOPED_TRACE(changed.field);
    const Bytes after = WriteAfter(file, changed.change);
    for (const auto& f : frames) EXPECT_EQ(Contains(after, f.frame), &f != &changed) << f.field;
  }
}

// Setting a field to what it reads already is no change: the setters' trimming must not
// reach the frame.
TEST(ID3v2Untouched, AFieldSetToItsOwnReadOutKeepsItsBytes) {
  const auto frames = OddFrames();
  Bytes all;
  for (const auto& f : frames) all = all + f.frame;
  const Bytes file = Id3v2(3, all, 512) + Audio();
  const Bytes after = WriteAfter(file, [](TID3v2& t) {
    t.SetTitle(" " + t.Title() + "  ");
    t.SetComment(t.Comment());
    t.SetLink(t.Link());
  });
  EXPECT_EQ(after, file);
}

struct TDuplicateCase {
  const char* name;
  Bytes first, second;  // the field reads the second
  std::function<void(TID3v2&)> change;
  std::function<std::string(const TID3v2&)> field;
  std::string value;  // what the changed field reads after the write
};

TEST(ID3v2Untouched, FurtherCopiesOfAFrameAreKeptAndTheOneReadIsReplaced) {
  const TDuplicateCase cases[] = {
      {"two TIT2", Frame(3, "TIT2", Bytes{0} + B("One")), Frame(3, "TIT2", Bytes{0} + B("Two")),
       [](TID3v2& t) { t.SetTitle("New"); }, [](const TID3v2& t) { return t.Title(); }, "New"},
      {"two undescribed COMM of one language",
       Frame(3, "COMM", Bytes{0} + B("eng") + Z("") + B("c1")),
       Frame(3, "COMM", Bytes{0} + B("eng") + Z("") + B("c2")),
       [](TID3v2& t) { t.SetComment("New"); }, [](const TID3v2& t) { return t.Comment(); }, "New"},
      {"two undescribed WXXX", Frame(3, "WXXX", Bytes{0, 0} + B("http://a")),
       Frame(3, "WXXX", Bytes{0, 0} + B("http://b")), [](TID3v2& t) { t.SetLink("http://n"); },
       [](const TID3v2& t) { return t.Link(); }, "http://n"},
      // A cleared field reads empty: an empty frame after the copies keeps the next read
      // from taking one of them.
      {"two TPOS, the field cleared", Frame(3, "TPOS", Bytes{0} + B("1/2")),
       Frame(3, "TPOS", Bytes{0} + B("2/2")), [](TID3v2& t) { t.SetDiscNumber(""); },
       [](const TID3v2& t) { return t.DiscNumber(); }, ""},
      {"two TIT2, the title cleared", Frame(3, "TIT2", Bytes{0} + B("One")),
       Frame(3, "TIT2", Bytes{0} + B("Two")), [](TID3v2& t) { t.SetTitle(""); },
       [](const TID3v2& t) { return t.Title(); }, ""},
      {"comments in three languages, the comment cleared",
       Frame(3, "COMM", Bytes{1} + B("eng") + Bytes{0xFF, 0xFE, 0, 0} + U16(u"english")) +
           Frame(3, "COMM", Bytes{1} + B("deu") + Bytes{0xFF, 0xFE, 0, 0} + U16(u"deutsch")),
       Frame(3, "COMM", Bytes{1} + B("ces") + Bytes{0xFF, 0xFE, 0, 0} + U16(u"česky")),
       [](TID3v2& t) { t.SetComment(""); }, [](const TID3v2& t) { return t.Comment(); }, ""},
      {"two undescribed WXXX, the link cleared", Frame(3, "WXXX", Bytes{0, 0} + B("http://a")),
       Frame(3, "WXXX", Bytes{0, 0} + B("http://b")), [](TID3v2& t) { t.SetLink(""); },
       [](const TID3v2& t) { return t.Link(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes other = Frame(3, "TCOM", Bytes{0} + B("Someone"));
    const Bytes file = Id3v2(3, c.first + other + c.second, 256) + Audio();
    // Untouched, both copies stay in their order.
    const Bytes kept = WriteAfter(file, [](TID3v2& t) { t.SetEncoder("E"); });
    ASSERT_TRUE(Contains(kept, c.first) && Contains(kept, c.second));
    EXPECT_LT(Find(kept, c.first), Find(kept, c.second));
    // Changed, the one the field read is replaced and the further copy kept.
    const Bytes after = WriteAfter(file, c.change);
    EXPECT_TRUE(Contains(after, c.first));
    EXPECT_FALSE(Contains(after, c.second));
    EXPECT_TRUE(Contains(after, other));
    TempDir dir;
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(Put(dir, after)));
    EXPECT_EQ(c.field(again), c.value);
    EXPECT_EQ(WriteAfter(after, c.change), after) << "a second run changes nothing";
  }
}

// Title, artist and album fall back to TIT1, TOPE and TOAL, which a write keeps: a cleared
// one reads the fallback at once, as the written file does, so a second clear is no change.
TEST(ID3v2Untouched, AClearedFieldWithAFallbackReadsItAsTheWrittenFileWill) {
  struct TCase {
    const char* name;
    Bytes own, fallback;
    std::function<void(TID3v2&)> clear;
    std::function<std::string(const TID3v2&)> field;
    std::string value;  // the fallback's text
  };
  const TCase cases[] = {
      {"title", Frame(3, "TIT2", Bytes{0} + B("Title")), Frame(3, "TIT1", Bytes{0} + B("Group")),
       [](TID3v2& t) { t.SetTitle(""); }, [](const TID3v2& t) { return t.Title(); }, "Group"},
      {"artist", Frame(3, "TPE1", Bytes{0} + B("Artist")), Frame(3, "TOPE", Bytes{0} + B("Orig")),
       [](TID3v2& t) { t.SetArtist(""); }, [](const TID3v2& t) { return t.Artist(); }, "Orig"},
      {"album", Frame(3, "TALB", Bytes{0} + B("Album")), Frame(3, "TOAL", Bytes{0} + B("First")),
       [](TID3v2& t) { t.SetAlbum(""); }, [](const TID3v2& t) { return t.Album(); }, "First"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = Put(dir, Id3v2(3, c.own + c.fallback, 256) + Audio());
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(path));
    c.clear(t);
    EXPECT_EQ(c.field(t), c.value);
    ASSERT_TRUE(t.WriteTag(path));
    const Bytes after = fixture::ReadFile(path);
    EXPECT_FALSE(Contains(after, c.own));
    EXPECT_TRUE(Contains(after, c.fallback));
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_EQ(c.field(again), c.value);
    c.clear(again);
    EXPECT_EQ(c.field(again), c.value) << "clearing it again changes nothing";
  }
}

// Some writers put 2.4 recording times into 2.3 tags. Every such frame is carried over as it
// stands while the year is not changed; a changed year replaces them, as they tell the old.
TEST(ID3v2Untouched, RecordingTimesOfAVersion23TagStayUnlessTheYearChanges) {
  const Bytes full = Frame(3, "TDRC", Bytes{0} + B("2001-05-06T12:30:45"));
  const Bytes copy = Frame(3, "TDRC", Bytes{0} + B("1999"));
  const Bytes other = Frame(3, "TCOM", Bytes{0} + B("Someone"));
  struct Case {
    const char* name;
    Bytes frames;
    std::string year;  // as read
  };
  const Case cases[] = {
      {"beside TYER", Frame(3, "TYER", Bytes{0} + B("2001")) + full + other + copy, "2001"},
      {"without TYER", copy + other + full, "2001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Id3v2(3, c.frames, 256) + Audio();
    const Bytes kept = WriteAfter(file, [](TID3v2& t) { t.SetEncoder("E"); });
    EXPECT_TRUE(Contains(kept, full));
    EXPECT_TRUE(Contains(kept, copy));
    EXPECT_EQ(Find(kept, full) < Find(kept, copy), Find(file, full) < Find(file, copy));
    TempDir dir;
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(Put(dir, kept)));
    EXPECT_EQ(again.Year(), c.year);
    const Bytes changed = WriteAfter(file, [](TID3v2& t) { t.SetYear("2005"); });
    EXPECT_FALSE(Contains(changed, B("TDRC")));
    EXPECT_TRUE(Contains(changed, other));
    ASSERT_TRUE(again.ReadTag(Put(dir, changed, "changed.mp3")));
    EXPECT_EQ(again.Year(), "2005");
  }
}

// What every field of a tag reads, in one text.
std::string ReadOuts(const TID3v2& t) {
  const std::string fields[] = {t.Title(),         t.Artist(),    t.Album(),    t.TrackText(),
                                t.Year(),          t.Genre(),     t.Comment(),  t.Composer(),
                                t.Encoder(),       t.Copyright(), t.Language(), t.Link(),
                                t.AudioSizeText(), t.DiscNumber()};
  std::string all;
  for (const std::string& f : fields) all += f + "|";
  return all;
}

// Two copies of each managed frame in a 2.4 tag: a write keeps the first beside the one
// the field reads, as a 2.3 tag's. The recording time read goes as TYER (2.3 has no
// TDRC); its further copy stays.
TEST(ID3v2Untouched, FurtherCopiesInAVersion24TagAreKept) {
  struct Case {
    const char* id;
    Bytes first, second;  // bodies; the field reads the second
  };
  const Case cases[] = {
      {"TIT2", Bytes{0} + B("One"), Bytes{0} + B("Two")},
      {"TPE1", Bytes{0} + B("A1"), Bytes{0} + B("A2")},
      {"TALB", Bytes{0} + B("B1"), Bytes{0} + B("B2")},
      {"TRCK", Bytes{0} + B("1/9"), Bytes{0} + B("2/9")},
      {"TYER", Bytes{0} + B("1990"), Bytes{0} + B("1991")},
      {"TCON", Bytes{0} + B("Rock"), Bytes{0} + B("Jazz")},
      {"COMM", Bytes{0} + B("eng") + Z("") + B("c1"), Bytes{0} + B("eng") + Z("") + B("c2")},
      {"TCOM", Bytes{0} + B("C1"), Bytes{0} + B("C2")},
      {"TENC", Bytes{0} + B("E1"), Bytes{0} + B("E2")},
      {"TCOP", Bytes{0} + B("P1"), Bytes{0} + B("P2")},
      {"TLAN", Bytes{0} + B("eng"), Bytes{0} + B("cze")},
      {"WXXX", Bytes{0, 0} + B("http://a"), Bytes{0, 0} + B("http://b")},
      {"TDRC", Bytes{0} + B("1999-01-02"), Bytes{0} + B("2001")},
      {"TOPE", Bytes{0} + B("O1"), Bytes{0} + B("O2")},
      {"TIT1", Bytes{0} + B("G1"), Bytes{0} + B("G2")},
      {"TOAL", Bytes{0} + B("L1"), Bytes{0} + B("L2")},
      {"TSIZ", Bytes{0} + B("100"), Bytes{0} + B("200")},
      {"TPOS", Bytes{0} + B("1/2"), Bytes{0} + B("2/2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Bytes other = Frame(4, "TXXX", Bytes{0} + Z("K") + B("V"));
    const Bytes file =
        Id3v2(4, Frame(4, c.id, c.first) + other + Frame(4, c.id, c.second), 256) + Audio();
    TempDir dir;
    TID3v2 before(TCodePage::Latin1());
    ASSERT_TRUE(before.ReadTag(Put(dir, file)));
    const Bytes after = WriteAfter(file, [](TID3v2&) {});
    EXPECT_TRUE(Contains(after, Frame(3, c.id, c.first)));
    EXPECT_TRUE(Contains(after, Frame(3, "TXXX", Bytes{0} + Z("K") + B("V"))));
    if (std::string_view(c.id) == "TDRC") {
      EXPECT_TRUE(Contains(after, Frame(3, "TYER", Bytes{0} + B("2001"))));
    } else {
      EXPECT_TRUE(Contains(after, Frame(3, c.id, c.second)));
    }
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(Put(dir, after, "after.mp3")));
    EXPECT_EQ(ReadOuts(again), ReadOuts(before));
  }
  // A changed year drops the further recording times too, as in a 2.3 tag: they tell the old.
  const Bytes file =
      Id3v2(4,
            Frame(4, "TDRC", Bytes{0} + B("1999-01-02")) + Frame(4, "TDRC", Bytes{0} + B("2001")),
            64) +
      Audio();
  EXPECT_FALSE(Contains(WriteAfter(file, [](TID3v2& t) { t.SetYear("2005"); }), B("TDRC")));
}

// A 2.4 genre read as empty from the last TCON stays empty: that frame is written back too,
// so the copy before it does not become the genre.
TEST(ID3v2Untouched, UnchangedEmptyGenreOfAVersion24TagStaysEmpty) {
  const Bytes file = Id3v2(4,
                           Frame(4, "TCON", Bytes{3} + B("Rock")) + Frame(4, "TCON", Bytes{3, 0}) +
                               Frame(4, "TIT2", Bytes{3} + B("Hi")),
                           64) +
                     Audio();
  TempDir dir;
  TID3v2 again(TCodePage::Latin1());
  ASSERT_TRUE(again.ReadTag(Put(dir, file)));
  ASSERT_EQ(again.Genre(), "");
  const Bytes after = WriteAfter(file, [](TID3v2& t) { t.SetComment("c"); });
  ASSERT_TRUE(again.ReadTag(Put(dir, after)));
  EXPECT_EQ(again.Genre(), "");
  const auto ids = again.OtherFrameIds();  // the first TCON, carried over
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "TCON"), 1);
}

}  // namespace
