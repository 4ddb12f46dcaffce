#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "tags/ID3v2.h"
#include "tags/ID3v2Frames.h"
#include "test_ID3v2Helpers.h"

namespace {

using namespace id3v2test;
using fixture::Frame;
using fixture::FramePlainSize;
using fixture::Id3v2;
using fixture::Latin1;
using fixture::TempDir;
using fixture::Utf16Be;
using fixture::Utf16BeBom;
using fixture::Utf16LeBom;

// Everything a read gives, as one text, so two reads can be compared at once.
std::string Snapshot(const TID3v2& t) {
  std::string s = std::to_string(t.Exists()) + "|" + std::to_string(t.Version()) + "|" +
                  std::to_string(t.Size()) + "|" + t.Title() + "|" + t.Artist() + "|" + t.Album() +
                  "|" + std::to_string(t.Track()) + "|" + t.TrackText() + "|" + t.Year() + "|" +
                  t.Genre() + "|" + t.Comment() + "|" + t.Composer() + "|" + t.Encoder() + "|" +
                  t.Copyright() + "|" + t.Language() + "|" + t.Link() + "|" + t.AudioSizeText() +
                  "|" + t.DiscNumber() + "|" + std::to_string(t.DroppedFrameCount());
  for (const auto& f : t.KeptFrames())
    s += "|" + f.id + ":" + std::to_string(f.flags) + ":" + std::to_string(f.data.size());
  return s;
}

TID3v2 Read(const std::string& path, const TCodePage& cp = TCodePage::Latin1()) {
  TID3v2 tag(cp);
  EXPECT_TRUE(tag.ReadTag(path));
  return tag;
}

struct DecodeCase {
  const char* name;
  int version;
  Bytes body;  // TIT2 body: encoding byte and text bytes
  const char* codePage;
  std::string title;
};

// The slot lookup finds every id of the table at its own index, and nothing for ids that
// differ from one of them in a single character or in length.
TEST(ID3v2Read, SlotOfFindsEachTableIdAndNoOther) {
  for (std::size_t i = 0; i < id3v2::FrameTable.size(); ++i) {
    const std::string id(id3v2::FrameTable[i].id);
    SCOPED_TRACE(id);
    const int slot = static_cast<int>(i);
    EXPECT_EQ(id3v2::SlotOf(id, 3), slot);
    EXPECT_EQ(id3v2::SlotOf(id, 4), slot);
    EXPECT_EQ(id3v2::SlotOf(id, 2), i == 12 ? -1 : slot) << "2.2 fills slot 12 from TORY";
    for (std::size_t at = 0; at < 4; ++at)
      for (const char c : {'A', 'Z', '0', '9', 'x'}) {
        std::string near = id;
        if (near[at] == c) continue;
        near[at] = c;
        const bool other = std::any_of(id3v2::FrameTable.begin(), id3v2::FrameTable.end(),
                                       [&](const auto& s) { return s.id == near; });
        if (!other && near != "TORY") {
          EXPECT_EQ(id3v2::SlotOf(near, 3), -1) << near;
        }
      }
    EXPECT_EQ(id3v2::SlotOf(id.substr(0, 3), 3), -1);
    EXPECT_EQ(id3v2::SlotOf(id + "X", 3), -1);
  }
  EXPECT_EQ(id3v2::SlotOf("TORY", 2), 12);
  EXPECT_EQ(id3v2::SlotOf("TORY", 3), -1);
}

TEST(ID3v2Read, DecodesEveryTextEncoding) {
  const DecodeCase cases[] = {
      {"code-page-latin1", 3, Text(0, "Café"), "ISO-8859-1", "Café"},
      {"code-page-1250", 3, Bytes{0, 0x8A, 'k', 'o', 'd', 'a'}, "windows-1250", "Škoda"},
      {"utf16-le-bom", 3, Bytes{1} + Utf16LeBom("Hé"), "ISO-8859-1", "Hé"},
      {"utf16-be-bom", 3, Bytes{1} + Utf16BeBom("Hé"), "ISO-8859-1", "Hé"},
      {"utf16-no-bom-is-le", 3, Bytes{1, 'H', 0, 'i', 0}, "ISO-8859-1", "Hi"},
      {"utf16-no-bom-bytes-show-be", 3, Bytes{1} + Utf16Be("Hi"), "ISO-8859-1", "Hi"},
      {"utf16-missing-terminator-odd-byte", 3, Bytes{1, 0xFF, 0xFE, 'H', 0, 'i'}, "ISO-8859-1",
       "H"},
      {"utf16-junk-after-terminator", 3, Bytes{1} + Utf16LeBom("Hi") + Bytes{0, 0} + B("zz"),
       "ISO-8859-1", "Hi"},
      {"utf16-surrogate-pair", 3, Bytes{1, 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}, "ISO-8859-1",
       "\xF0\x9F\x8E\xB5"},
      {"utf16-lone-surrogate", 3, Bytes{1, 0xFF, 0xFE, 0x3C, 0xD8, 'a', 0}, "ISO-8859-1",
       "\xEF\xBF\xBD"
       "a"},
      {"utf16be", 4, Bytes{2} + Utf16Be("Hé"), "ISO-8859-1", "Hé"},
      {"utf8", 4, Bytes{3} + B("Žluťoučký kůň"), "ISO-8859-1", "Žluťoučký kůň"},
      {"utf8-bom", 4, Bytes{3, 0xEF, 0xBB, 0xBF} + B("abc"), "ISO-8859-1", "abc"},
      {"utf8-invalid-byte", 4,
       Bytes{3} + B("a\xFF"
                    "b"),
       "ISO-8859-1",
       "a\xEF\xBF\xBD"
       "b"},
      {"blanks-and-terminator-trimmed", 3, Text(0, "  Hi \t") + Bytes{0, 0}, "ISO-8859-1", "Hi"},
      {"v23-text-after-terminator-ignored", 3, Text(0, "A") + Bytes{0} + B("B"), "ISO-8859-1", "A"},
      {"v24-several-values-joined", 4, Bytes{3} + B("A") + Bytes{0} + B("B") + Bytes{0},
       "ISO-8859-1", "A/B"},
      {"v24-utf16-several-values", 4, Bytes{1} + Utf16LeBom("A") + Bytes{0, 0} + Utf16BeBom("B"),
       "ISO-8859-1", "A/B"},
      {"unknown-encoding-reads-as-code-page", 3, Text(7, "Hi"), "ISO-8859-1", "Hi"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCodePage cp(c.codePage);
    Bytes tag = Id3v2(c.version, Frame(c.version, "TIT2", c.body), 16);
    EXPECT_EQ(Read(Put(dir, tag + Audio(3)), cp).Title(), c.title);
  }
}

// The same tag in each version's identifiers.
Bytes FullTag(int v) {
  auto id = [&](const char* id23, const char* id22) { return v == 2 ? id22 : id23; };
  auto text = [&](const char* id23, const char* id22, std::string_view s) {
    return Frame(v, id(id23, id22), Text(0, s));
  };
  Bytes frames = text("TIT2", "TT2", "Title") + text("TPE1", "TP1", "Artist") +
                 text("TALB", "TAL", "Album") + text("TRCK", "TRK", "03/12") +
                 text("TYER", "TYE", "1999") + text("TCON", "TCO", "(17)") +
                 Frame(v, id("COMM", "COM"), Text(0, "eng") + Bytes{0} + Latin1("Nice")) +
                 text("TCOM", "TCM", "Composer") + text("TENC", "TEN", "Encoder") +
                 text("TCOP", "TCR", "Copyright") + text("TLAN", "TLA", "cze") +
                 Frame(v, id("WXXX", "WXX"), Bytes{0, 0} + B("http://example.org/")) +
                 text("TSIZ", "TSI", "123456") + text("TPOS", "TPA", "1/2");
  return Id3v2(v, frames, 100);
}

TEST(ID3v2Read, ReadsTheFieldsOfEveryVersion) {
  TempDir dir;
  for (int v : {2, 3, 4}) {
    SCOPED_TRACE(v);
    Bytes tag = FullTag(v);
    TID3v2 t = Read(Put(dir, tag + Audio()));
    EXPECT_TRUE(t.Exists());
    EXPECT_EQ(t.Version(), v);
    EXPECT_EQ(t.Size(), static_cast<std::int32_t>(tag.size()));
    EXPECT_EQ(t.Title(), "Title");
    EXPECT_EQ(t.Artist(), "Artist");
    EXPECT_EQ(t.Album(), "Album");
    EXPECT_EQ(t.Track(), 3);
    EXPECT_EQ(t.TrackText(), "03/12");
    EXPECT_EQ(t.Year(), "1999");
    EXPECT_EQ(t.Genre(), "Rock");
    EXPECT_EQ(t.Comment(), "Nice");
    EXPECT_EQ(t.Composer(), "Composer");
    EXPECT_EQ(t.Encoder(), "Encoder");
    EXPECT_EQ(t.Copyright(), "Copyright");
    EXPECT_EQ(t.Language(), "cze");
    EXPECT_EQ(t.Link(), "http://example.org/");
    EXPECT_EQ(t.AudioSizeText(), "123456");
    EXPECT_EQ(t.DiscNumber(), "1/2");
    EXPECT_EQ(t.OtherFrameIds(), std::vector<std::string>{"TSIZ"});
  }
}

TEST(ID3v2Read, FallsBackToTheSecondFrameOfAField) {
  TempDir dir;
  Bytes v3 =
      Id3v2(3, Frame(3, "TIT1", Text(0, "Group")) + Frame(3, "TOPE", Text(0, "Orig")) +
                   Frame(3, "TOAL", Text(0, "OrigAlbum")) +
                   Frame(3, "TDRC", Text(0, "2004-05-17")) + Frame(3, "TIT2", Text(0, "  ")));
  TID3v2 t = Read(Put(dir, v3 + Audio()));
  EXPECT_EQ(t.Title(), "Group");
  EXPECT_EQ(t.Artist(), "Orig");
  EXPECT_EQ(t.Album(), "OrigAlbum");
  EXPECT_EQ(t.Year(), "2004");
  EXPECT_EQ(t.OtherFrameIds(), (std::vector<std::string>{"TIT1", "TOPE", "TOAL", "TDRC"}));

  Bytes v2 = Id3v2(2, Frame(2, "TOR", Text(0, "1987")));
  EXPECT_EQ(Read(Put(dir, v2 + Audio())).Year(), "1987");
}

TEST(ID3v2Read, ResolvesGenreReferences) {
  const std::pair<const char*, const char*> cases[] = {
      {"(17)", "Rock"},
      {"17", "Rock"},
      {"(17)Rock", "Rock"},
      {"(17)Hard Rock", "Hard Rock"},
      {"(17)(18)", "Rock"},
      {"(RX)", "Remix"},
      {"(200)", "(200)"},
      {"200", "200"},
      {"Rock (live)", "Rock (live)"},
      {"((Foo)", "(Foo)"},
      {"Trip-Hop", "Trip-Hop"},
  };
  TempDir dir;
  for (const auto& [text, genre] : cases) {
    SCOPED_TRACE(text);
    Bytes tag = Id3v2(3, Frame(3, "TCON", Text(0, text)));
    EXPECT_EQ(Read(Put(dir, tag + Audio(2))).Genre(), genre);
  }
}

Bytes Comm(std::uint8_t enc, std::string_view lang, const Bytes& desc, const Bytes& text) {
  return Frame(3, "COMM", Bytes{enc} + B(lang) + desc + text);
}

TEST(ID3v2Read, CommentIsTheLastCommWithoutDescription) {
  struct Case {
    const char* name;
    Bytes frames;
    std::string comment;
    std::size_t keptComm;
  };
  const Bytes none = {0};
  const Case cases[] = {
      {"utf16-empty-description", Comm(1, "eng", Bytes{0xFF, 0xFE, 0, 0}, Utf16LeBom("Hi")), "Hi",
       0},
      // The first is carried over as a frame of its own.
      {"second-of-two-wins", Comm(0, "eng", none, B("One")) + Comm(0, "eng", none, B("Two")), "Two",
       1},
      {"described-comm-kept-not-read",
       Comm(0, "eng", none, B("Mine")) + Comm(0, "eng", B("iTunNORM") + none, B(" 0000 1111")),
       "Mine", 1},
      {"only-described-comm", Comm(0, "eng", B("Player data") + none, B("x")), "", 1},
      {"other-language-kept", Comm(0, "deu", none, B("Hallo")) + Comm(0, "eng", none, B("Hi")),
       "Hi", 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TID3v2 t = Read(Put(dir, Id3v2(3, c.frames) + Audio(2)));
    EXPECT_EQ(t.Comment(), c.comment);
    auto ids = t.OtherFrameIds();
    EXPECT_EQ(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), "COMM")), c.keptComm);
  }
}

// A tag header with raw size bytes.
Bytes Header(int version, std::uint8_t flags, Bytes size) {
  return B("ID3") + Bytes{static_cast<std::uint8_t>(version), 0, flags} + size;
}

}  // namespace

std::vector<id3v2test::OddFile> id3v2test::OddFiles() {
  const Bytes hi = Text(0, "Hi"), bo = Text(0, "Bo");
  const Bytes tit2 = Frame(3, "TIT2", hi), tpe1 = Frame(3, "TPE1", bo);
  const Bytes audio = Audio(4);
  const Bytes longText(1000, 'x');
  std::vector<OddFile> v;
  auto add = [&](const char* name, const Bytes& tag, std::string title, std::string artist,
                 std::vector<std::string> kept = {}, int dropped = 0, Bytes after = {}) {
    v.push_back({name, tag + after + audio, std::move(title), std::move(artist),
                 static_cast<std::int32_t>(tag.size()), std::move(kept), dropped});
  };
  add("frame-longer-than-500-bytes", Id3v2(3, Frame(3, "TIT2", Bytes{0} + longText)),
      std::string(1000, 'x'), "");
  add("v24-synchsafe-sizes-over-127",
      Id3v2(4, Frame(4, "TIT2", Bytes{0} + longText) + Frame(4, "TPE1", bo), 20),
      std::string(1000, 'x'), "Bo");
  add("v24-plain-sizes-over-127",
      Id3v2(4, FramePlainSize("TIT2", Bytes{0} + longText) + FramePlainSize("TPE1", bo), 20),
      std::string(1000, 'x'), "Bo");
  add("v24-plain-size-with-byte-over-0x7f",
      Id3v2(4, FramePlainSize("TIT2", Bytes{0} + Bytes(200, 'y')) + FramePlainSize("TPE1", bo)),
      std::string(200, 'y'), "Bo");
  add("v24-plain-sizes-zeros-in-picture",
      Id3v2(4,
            FramePlainSize("APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + Bytes(300, 0)) +
                FramePlainSize("TPE1", bo),
            20),
      "", "Bo", {"APIC"});
  add("v22-ids-inside-v23",
      Id3v2(3, FramePlainSize(std::string_view("TT2\0", 4), hi) +
                   FramePlainSize(std::string_view("PIC\0", 4), B("xyz")) + tpe1),
      "Hi", "Bo", {"APIC"});
  add("extended-header-v23", Id3v2(3, Bytes{0, 0, 0, 6, 0, 0, 0, 0, 0, 0} + tit2, 0, 0x40), "Hi",
      "");
  add("extended-header-v24", Id3v2(4, Bytes{0, 0, 0, 6, 1, 0} + Frame(4, "TIT2", hi), 0, 0x40),
      "Hi", "");
  add("extended-header-flag-without-header", Id3v2(3, tit2 + tpe1, 10, 0x40), "Hi", "Bo");
  add("extended-header-flag-without-header-v24", Id3v2(4, Frame(4, "TIT2", hi), 10, 0x40), "Hi",
      "");
  // FF FE FE: after unsynchronisation the tag holds FF 00 FE; the frame size is the plain one.
  add("unsynchronised-v23",
      Id3v2(3, B("TIT2") + Bytes{0, 0, 0, 7, 0, 0, 1, 0xFF, 0x00, 0xFE, 'H', 0, 'i', 0} + tpe1, 0,
            0x80),
      "Hi", "Bo");
  add("unsynchronised-v24-frame",
      Id3v2(4, B("TIT2") + Bytes{0, 0, 0, 8, 0, 2, 1, 0xFF, 0x00, 0xFE, 'H', 0, 'i', 0} +
                   Frame(4, "TPE1", bo)),
      "Hi", "Bo");
  add("v24-data-length-indicator", Id3v2(4, Frame(4, "TIT2", Bytes{0, 0, 0, 3} + hi, 0x0001)), "Hi",
      "");
  add("frame-overruns-tag", Id3v2(3, tit2 + B("TPE1") + Bytes{0, 0, 0x10, 0, 0, 0} + bo), "Hi", "");
  v.back().damagedAt = 10 + static_cast<std::int64_t>(tit2.size());
  add("zero-size-frame", Id3v2(3, B("TIT2") + Bytes(6, 0) + tpe1), "", "Bo");
  add("compressed-frame-kept-raw",
      Id3v2(3, Frame(3, "TIT2", Bytes{0, 0, 0, 9} + B("notzlib"), 0x0080) +
                   Frame(3, "TXXX", Bytes{0, 0, 0, 9} + B("rawdata"), 0x0080) + tpe1),
      "", "Bo", {"TIT2", "TXXX"});
  add("encrypted-frame-kept-raw",
      Id3v2(3, Frame(3, "TPE1", Bytes{0x80} + B("secret"), 0x0040) + tit2), "Hi", "", {"TPE1"});
  add("junk-instead-of-frames", Header(3, 0, {0, 0, 0, 40}) + B("tit2\x01\x02\x03") + Bytes(33, 7),
      "", "");
  v.back().damagedAt = 10;
  add("two-tags-back-to-back", Id3v2(3, tit2, 10), "Hi", "", {}, 0,
      Id3v2(3, Frame(3, "TIT2", Text(0, "Second")) + tpe1, 10));
  add("v22-picture-and-unknown-frame",
      Id3v2(2, Frame(2, "TT2", hi) + Frame(2, "PIC", Bytes{0} + B("JPG") + Bytes{3, 0, 1, 2}) +
                   Frame(2, "XYZ", B("abc"))),
      "Hi", "", {"APIC"});
  v.back().unwritable = {"XYZ"};
  add("v24-frame-bound-to-v24-layout",
      Id3v2(4, Frame(4, "SEEK", Bytes{0, 0, 1, 0}) + Frame(4, "TIT2", hi)), "Hi", "", {}, 1);
  // Nothing after the length indicator: carried nowhere, as a zero-size frame is not.
  add("v24-frame-of-only-a-length-indicator",
      Id3v2(4, Frame(4, "TXXX", Bytes{0, 0, 0, 0}, 0x0001) + Frame(4, "TIT2", hi)), "Hi", "");
  add("v24-compressed-without-length", Id3v2(4, Frame(4, "TXXX", B("zz"), 0x0008)), "", "");
  v.back().unwritable = {"TXXX"};
  // Broken sizes: nothing after offset 0 is taken for tag, but the frames there still read.
  Bytes tooLarge = Header(3, 0, {0, 0x7F, 0, 0}) + tit2;
  v.push_back({"tag-size-larger-than-file", tooLarge + audio, "Hi", "", 0, {}, 0});
  Bytes badBytes = Header(3, 0, {0, 0, 0x80, 0x10}) + tit2 + tpe1 + Bytes(20, 0);
  v.push_back({"size-bytes-0x80-or-more", badBytes + audio, "Hi", "Bo", 0, {}, 0});
  Bytes unknownVersion = Id3v2(5, tit2);
  v.push_back({"unknown-version",
               unknownVersion + audio,
               "",
               "",
               static_cast<std::int32_t>(unknownVersion.size()),
               {},
               0,
               10});
  return v;
}

namespace {

TEST(ID3v2Read, OddFilesReadSensibly) {
  TempDir dir;
  for (const auto& c : OddFiles()) {
    SCOPED_TRACE(c.name);
    std::string path = Put(dir, c.file);
    TID3v2 t = Read(path);
    EXPECT_TRUE(t.Exists());
    EXPECT_EQ(t.Title(), c.title);
    EXPECT_EQ(t.Artist(), c.artist);
    EXPECT_EQ(t.Size(), c.size);
    EXPECT_EQ(t.OtherFrameIds(), c.kept);
    EXPECT_EQ(t.DroppedFrameCount(), c.dropped);
    EXPECT_EQ(t.DamagedAt(), c.damagedAt);
    EXPECT_EQ(t.UnwritableFrames(), c.unwritable);
    // An open file shared with other readers gives the very same result.
    TReadFile file(path);
    TID3v2 shared(TCodePage::Latin1());
    EXPECT_TRUE(shared.ReadTag(file));
    EXPECT_EQ(Snapshot(shared), Snapshot(t));
  }
}

TEST(ID3v2Read, CompressedFrameKeepsItsBytesAndFlags) {
  TempDir dir;
  Bytes body = Bytes{0, 0, 0, 40} + Bytes{0x78, 0x9C, 0xFF, 0xFF, 0x00, 0x01};
  TID3v2 t = Read(Put(dir, Id3v2(3, Frame(3, "APIC", body, 0x0080)) + Audio(2)));
  ASSERT_EQ(t.KeptFrames().size(), 1u);
  EXPECT_EQ(t.KeptFrames()[0].flags, 0x0080);
  EXPECT_EQ(t.KeptFrames()[0].data, body);
}

TEST(ID3v2Read, EveryTruncationOfATagReadsWithoutHarm) {
  TempDir dir;
  Bytes tag = FullTag(4) + Id3v2(3, FullTag(3));
  for (std::size_t n = 0; n <= tag.size(); ++n) {
    std::string path = Put(dir, Bytes(tag.begin(), tag.begin() + static_cast<long>(n)));
    TID3v2 t(TCodePage::Latin1());
    // Fewer bytes than a header are a file without a tag.
    EXPECT_TRUE(t.ReadTag(path)) << n;
    EXPECT_EQ(t.Exists(), n >= 10) << n;
  }
}

TEST(ID3v2Read, FilesWithoutATag) {
  TempDir dir;
  TID3v2 t(TCodePage::Latin1());
  EXPECT_FALSE(t.ReadTag(dir / "missing.mp3"));
  EXPECT_FALSE(t.ReadTag(dir.path().string()));  // a folder
  ASSERT_TRUE(t.ReadTag(Put(dir, B("ID3\x03"), "short.mp3")));
  EXPECT_FALSE(t.Exists());

  ASSERT_TRUE(t.ReadTag(Put(dir, FullTag(3) + Audio(), "tagged.mp3")));
  EXPECT_EQ(t.DiscNumber(), "1/2");
  ASSERT_TRUE(t.ReadTag(Put(dir, Audio(), "plain.mp3")));
  EXPECT_FALSE(t.Exists());
  EXPECT_EQ(t.Size(), 0);
  EXPECT_EQ(t.DiscNumber(), "");
  EXPECT_EQ(t.Title(), "");
  EXPECT_TRUE(t.KeptFrames().empty());
}

}  // namespace
