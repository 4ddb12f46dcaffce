#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/CodePage.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "tags/ID3v2.h"
#include "tags/ID3v2File.h"
#include "tags/MPEGaudio.h"
#include "test_ID3v2Helpers.h"

namespace {

using namespace id3v2test;
using fixture::Digest;
using fixture::Frame;
using fixture::Id3v2;
using fixture::Latin1;
using fixture::TempDir;
using Change = std::function<void(TID3v2&)>;

struct Written {
  Bytes before, after;
  std::size_t oldTag = 0, newTag = 0;
  bool inPlace = false;
};

// Reads the file, applies `change`, writes it back and checks that everything after the
// tag is the very same bytes as before, and that nothing is left beside the file.
Written WriteWith(const std::string& path, const Change& change,
                  const TCodePage& cp = TCodePage::Latin1()) {
  Written w;
  w.before = fixture::ReadFile(path);
  ino_t inode = InodeOf(path);
  const auto folder = std::filesystem::path(path).parent_path().string();
  const auto names = fixture::Names(folder);
  TID3v2 tag(cp);
  EXPECT_TRUE(tag.ReadTag(path));
  w.oldTag = static_cast<std::size_t>(tag.Size());
  change(tag);
  EXPECT_TRUE(tag.WriteTag(path));
  w.after = fixture::ReadFile(path);
  w.newTag = TagSizeOf(w.after);
  w.inPlace = InodeOf(path) == inode;
  EXPECT_EQ(Digest(w.after, w.newTag), Digest(w.before, w.oldTag)) << "audio changed";
  EXPECT_EQ(w.after.size() - w.newTag, w.before.size() - w.oldTag);
  EXPECT_EQ(fixture::Names(folder), names);
  EXPECT_EQ(static_cast<std::size_t>(tag.Size()), w.newTag);
  return w;
}

void SetTitleHi(TID3v2& t) {
  t.SetTitle("Hi");
}

// A v2.3 tag of exactly `total` bytes.
Bytes TagOfSize(std::size_t total, const Bytes& frames) {
  return Id3v2(3, frames, total - 10 - frames.size());
}

Bytes Picture(std::size_t n, std::uint8_t seed = 0) {
  Bytes data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + seed);
  return Frame(3, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3} + B("Cover") + Bytes{0} + data);
}

TEST(ID3v2Write, TagSizeFollowsTheRoomRule) {
  struct Case {
    const char* name;
    Bytes tag;
    Change change;
    std::size_t newTag;
    bool inPlace;
  };
  const Bytes small = Frame(3, "TIT2", Text(0, "Old"));
  const Bytes big = Picture(5000);
  const Case cases[] = {
      {"no-tag", {}, SetTitleHi, 4096, false},
      {"2048-tag-small-frames", TagOfSize(2048, small), SetTitleHi, 2048, true},
      {"8192-tag-small-frames", TagOfSize(8192, small), SetTitleHi, 4096, false},
      {"tag-too-small", TagOfSize(40, small), [](TID3v2& t) { t.SetTitle(std::string(100, 'a')); },
       4096, false},
      {"frames-need-more-than-4096", Id3v2(3, big), SetTitleHi, 8192, false},
      {"8192-tag-holding-big-picture", TagOfSize(8192, big), SetTitleHi, 8192, true},
      {"12288-tag-holding-big-picture", TagOfSize(12288, big), SetTitleHi, 8192, false},
      {"v24-tag-with-footer-in-place", Id3v2(4, small, 990, 0x10) + B("3DI") + Bytes(7, 0),
       SetTitleHi, 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, c.tag + Audio());
    Written w = WriteWith(path, c.change);
    EXPECT_EQ(w.newTag, c.newTag);
    EXPECT_EQ(w.inPlace, c.inPlace);
    if (c.inPlace) {
      EXPECT_EQ(w.after.size(), w.before.size());
    }
    EXPECT_TRUE(Contains(Bytes(w.after.begin(), w.after.begin() + 10), B("ID3\x03")));
  }
}

TEST(ID3v2Write, BrokenTagSizeKeepsTheWholeFileBehindTheNewTag) {
  TempDir dir;
  for (const Bytes& head :
       {B("ID3\x03") + Bytes{0, 0, 0, 0x7F, 0, 0}, B("ID3\x03") + Bytes{0, 0, 0, 0, 0x80, 0x10}}) {
    std::string path = Put(dir, head + Frame(3, "TIT2", Text(0, "Hi")) + Audio());
    Written w = WriteWith(path, [](TID3v2& t) { EXPECT_EQ(t.Title(), "Hi"); });
    EXPECT_EQ(w.newTag, 4096u);
    EXPECT_EQ(Bytes(w.after.begin() + 4096, w.after.end()), w.before);
  }
}

// A file too short for a tag header holds no tag and no audio: the tag goes in front of
// its bytes, as in front of any file without one.
TEST(ID3v2Write, FileShorterThanAHeaderTakesATag) {
  TempDir dir;
  for (std::size_t length = 0; length < 10; ++length) {
    SCOPED_TRACE(length);
    const Bytes before = B(std::string_view("ID3\x03xyzab", length));
    const std::string path = Put(dir, before);
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(path));
    EXPECT_FALSE(t.Exists());
    t.SetArtist("X");
    ASSERT_EQ(t.PlanWrite(), std::optional<bool>(true));
    ASSERT_TRUE(t.WriteTag(path));
    const Bytes after = fixture::ReadFile(path);
    ASSERT_EQ(after.size(), TagSizeOf(after) + length);
    EXPECT_EQ(Bytes(after.end() - static_cast<long>(length), after.end()), before);
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_EQ(again.Artist(), "X");
  }
}

// Another program cuts the file between its opening and the write's read of the tag: the
// write fails and says so.
TEST(ID3v2Write, FileCutBeforeTheTagIsReadFailsWithTheCause) {
  const Bytes song = Id3v2(3, Frame(3, "TIT2", Text(0, "Hi")), 8000) + Audio();
  for (const off_t cut : {off_t{5}, off_t{5000}}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    const std::string path = Put(dir, song);
    TUpdateFile file;
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(::truncate(path.c_str(), cut), 0);
    TID3v2 t(TCodePage::Latin1());
    t.SetArtist("X");
    ClearFailureCause();
    EXPECT_FALSE(t.WriteTag(file, path));
    EXPECT_EQ(TakeFailureCause(), "the file was shortened while it was read");
    EXPECT_EQ(fixture::ReadFile(path), Bytes(song.begin(), song.begin() + cut));
  }
}

// A file still being written (a download, a copy) while it is rebuilt: what came since the
// copy began must not go with the old inode; the file stays as it now is and says why.
TEST(ID3v2Write, ARebuildOfAFileThatGrewMeanwhileIsGivenUp) {
  TempDir dir;
  const Bytes song = Id3v2(3, Frame(3, "TIT2", Text(0, "Hi"))) + Audio();
  const std::string path = Put(dir, song);
  const Bytes more = Audio(3);
  const Bytes tag = Id3v2(3, Frame(3, "TIT2", Text(0, "New")), 9000);
  ClearFailureCause();
  const bool ok = id3v2::RebuildWithTag(path, tag, static_cast<std::int64_t>(TagSizeOf(song)),
                                        [&](TUpdateFile&) {
                                          std::ofstream out(path, std::ios::binary | std::ios::app);
                                          out.write(reinterpret_cast<const char*>(more.data()),
                                                    static_cast<std::streamsize>(more.size()));
                                          return out.good();
                                        });
  EXPECT_FALSE(ok);
  EXPECT_EQ(TakeFailureCause(), "the file changed during the write");
  EXPECT_EQ(fixture::ReadFile(path), song + more);
  EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
}

// A rename run beside the write renumbers the songs while a rebuild copies one: the song now
// under its name is not replaced by the rebuilt one, nor is the old name brought back once
// it is free; the write fails with the cause and each song keeps its bytes.
TEST(ID3v2Write, ARebuildDoesNotReplaceTheSongARenameGaveItsName) {
  const Bytes song = Id3v2(3, Frame(3, "TIT2", Text(0, "One"))) + Audio();
  const Bytes next = Id3v2(3, Frame(3, "TIT2", Text(0, "Two"))) + Audio(2);
  for (const bool shift : {true, false}) {
    SCOPED_TRACE(shift ? "the next song moved onto the name" : "the name left free");
    TempDir dir;
    const std::string one = dir / "01.mp3", two = dir / "02.mp3", moved = dir / "00.mp3";
    fixture::WriteFile(one, song);
    fixture::WriteFile(two, next);
    SetBeforeCommitForTests([&] {
      ASSERT_EQ(::rename(one.c_str(), moved.c_str()), 0);
      if (shift) {
        ASSERT_EQ(::rename(two.c_str(), one.c_str()), 0);
      }
    });
    TID3v2 t(TCodePage::Latin1());
    t.SetArtist(std::string(3000, 'A'));  // longer than the padding: a rebuild
    ClearFailureCause();
    const bool ok = t.WriteTag(one);
    SetBeforeCommitForTests({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeFailureCause(), "the file was renamed or replaced during the write");
    EXPECT_EQ(fixture::ReadFile(moved), song);
    EXPECT_EQ(fixture::ReadFile(shift ? one : two), next);
    EXPECT_EQ(fixture::Names(dir.path().string()),
              (std::vector<std::string>{"00.mp3", shift ? "01.mp3" : "02.mp3"}));
  }
}

// A program that keeps the file open for writing (a recorder, a download) would go on
// writing into the old inode after a rebuild: the rebuild is given up while it does, and the
// file keeps all it writes. A program that only reads it does not stop the rebuild.
TEST(ID3v2Write, ARebuildIsGivenUpWhileAnotherProgramHasTheFileOpenForWriting) {
  struct Case {
    const char* name;
    int flags;
    bool rebuilt;
  };
  const Case cases[] = {
      {"writer", O_WRONLY | O_APPEND, false},
      {"reader", O_RDONLY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes song = Id3v2(3, Frame(3, "TIT2", Text(0, "Hi"))) + Audio();
    const std::string path = Put(dir, song);
    const Bytes more = Audio(3);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(path.c_str(), c.flags);
      char byte = 'r';
      if (fd < 0 || ::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
      // Written after the rebuild's try, through the descriptor opened before it.
      const bool wrote =
          c.flags == O_RDONLY || ::write(fd, more.data(), more.size()) == ssize_t(more.size());
      ::_exit(wrote && ::close(fd) == 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const Bytes tag = Id3v2(3, Frame(3, "TIT2", Text(0, "New")), 9000);
    const auto skip = static_cast<std::int64_t>(TagSizeOf(song));
    ClearFailureCause();
    EXPECT_EQ(id3v2::RebuildWithTag(path, tag, skip), c.rebuilt);
    EXPECT_EQ(TakeFailureCause(), c.rebuilt ? "" : "the file is being written by another program");
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
    if (c.rebuilt) {
      EXPECT_EQ(fixture::ReadFile(path), tag + Bytes(song.begin() + skip, song.end()));
      continue;
    }
    EXPECT_EQ(fixture::ReadFile(path), song + more);
    // Once it is closed the file is rebuilt, with what was written meanwhile.
    EXPECT_TRUE(id3v2::RebuildWithTag(path, tag, skip)) << TakeFailureCause();
    EXPECT_EQ(fixture::ReadFile(path), tag + Bytes(song.begin() + skip, song.end()) + more);
  }
}

TEST(ID3v2Write, ChoosesTheEncodingByWhatTheCodePageHolds) {
  struct Case {
    const char* name;
    const char* codePage;
    Change change;
    Bytes frame;
  };
  const Case cases[] = {
      {"fits-latin1", "ISO-8859-1", [](TID3v2& t) { t.SetTitle("Café"); },
       Frame(3, "TIT2", Bytes{0} + Latin1("Café"))},
      {"beyond-latin1", "ISO-8859-1", [](TID3v2& t) { t.SetTitle("Žluť"); },
       Frame(3, "TIT2", Bytes{1} + U16(u"Žluť"))},
      {"fits-1250", "windows-1250", [](TID3v2& t) { t.SetTitle("Žluť"); },
       Frame(3, "TIT2", Bytes{0, 0x8E, 'l', 'u', 0x9D})},
      {"comment-in-code-page", "ISO-8859-1", [](TID3v2& t) { t.SetComment("Hi"); },
       Frame(3, "COMM", Bytes{0} + B("eng") + Bytes{0} + B("Hi"))},
      {"comment-in-utf16", "ISO-8859-1", [](TID3v2& t) { t.SetComment("Žluť"); },
       Frame(3, "COMM", Bytes{1} + B("eng") + Bytes{0xFF, 0xFE, 0, 0} + U16(u"Žluť"))},
      {"link-beyond-latin1", "ISO-8859-1", [](TID3v2& t) { t.SetLink(" http://a.cz/ž "); },
       Frame(3, "WXXX", Bytes{0, 0} + B("http://a.cz/%C5%BE"))},
      {"track-number", "ISO-8859-1", [](TID3v2& t) { t.SetTrack(7); },
       Frame(3, "TRCK", Bytes{0} + B("7"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TCodePage cp(c.codePage);
    Written w = WriteWith(Put(dir, Audio()), c.change, cp);
    EXPECT_EQ(Find(w.after, c.frame), 10u);
  }
}

TEST(ID3v2Write, KeepsEveryOtherFrameByteForByteInOrder) {
  const std::vector<Bytes> kept = {
      Picture(3000),
      Frame(3, "USLT", Bytes{1} + B("eng") + Bytes{0xFF, 0xFE, 0, 0} + U16(u"la la")),
      Frame(3, "TXXX", Bytes{0} + B("MOOD") + Bytes{0} + B("calm")),
      Frame(3, "PRIV", B("owner") + Bytes{0, 0xFF, 0x00, 0x01}),
      Frame(3, "COMM", Bytes{0} + B("eng") + B("iTunNORM") + Bytes{0} + B(" 0000 1111")),
      Frame(3, "WXXX", Bytes{0} + B("Shop") + Bytes{0} + B("http://shop/")),
      Frame(3, "XYZW", B("unknown frame")),
      Frame(3, "TXXX", Bytes{0, 0, 0, 50} + B("compressed"), 0x0080),
      Frame(3, "GRP1", Bytes{0x42} + B("grouped"), 0x0020),
      Frame(3, "TOPE", Text(0, "Original artist")),
      Frame(3, "TIT1", Text(0, "Content group")),
      Frame(3, "TOAL", Text(0, "Original album")),
      Frame(3, "TSIZ", Text(0, "123456")),
  };
  // The last COMM without a description is the comment; one in another language stays.
  const Bytes otherLanguage = Frame(3, "COMM", Bytes{0} + B("deu") + Bytes{0} + B("Hallo"));
  Bytes frames = Frame(3, "TIT2", Text(0, "Old")) + Frame(3, "TRCK", Text(0, "3/12")) +
                 otherLanguage + Frame(3, "COMM", Bytes{0} + B("eng") + Bytes{0} + B("Mine"));
  for (const auto& f : kept) frames = frames + f;
  TempDir dir;
  Written w = WriteWith(Put(dir, Id3v2(3, frames, 64) + Audio()),
                        [](TID3v2& t) { t.SetArtist("New artist"); });
  Bytes tag(w.after.begin(), w.after.begin() + static_cast<long>(w.newTag));
  EXPECT_TRUE(Contains(tag, Frame(3, "TIT2", Text(0, "Old"))));
  EXPECT_TRUE(Contains(tag, Frame(3, "TPE1", Text(0, "New artist"))));
  EXPECT_TRUE(Contains(tag, Frame(3, "TRCK", Text(0, "3/12"))));
  EXPECT_TRUE(Contains(tag, Frame(3, "COMM", Bytes{0} + B("eng") + Bytes{0} + B("Mine"))));
  EXPECT_TRUE(Contains(tag, otherLanguage));
  std::size_t at = 0;
  for (const auto& f : kept) {
    std::size_t found = Find(tag, f, at);
    ASSERT_NE(found, std::string::npos) << std::string(f.begin(), f.begin() + 4);
    at = found + f.size();
  }
}

TEST(ID3v2Write, WrittenCommentIsTheOneReadBack) {
  TempDir dir;
  const Bytes english = Frame(3, "COMM", Bytes{0} + B("eng") + Bytes{0} + B("Hi"));
  Bytes tag = Id3v2(3, english + Frame(3, "COMM", Bytes{0} + B("deu") + Bytes{0} + B("Hallo")));
  std::string path = Put(dir, tag + Audio());
  Written w = WriteWith(path, [](TID3v2& t) {
    EXPECT_EQ(t.Comment(), "Hallo");
    t.SetComment("Neu");
  });
  EXPECT_TRUE(Contains(w.after, english));
  EXPECT_TRUE(Contains(w.after, Frame(3, "COMM", Bytes{0} + B("deu") + Bytes{0} + B("Neu"))));
  TID3v2 again(TCodePage::Latin1());
  ASSERT_TRUE(again.ReadTag(path));
  EXPECT_EQ(again.Comment(), "Neu");
}

TEST(ID3v2Write, TrackTextStaysUnlessTheTrackIsSet) {
  struct Case {
    const char* name;
    Change change;
    std::string trck;  // empty: no TRCK frame
  };
  const Case cases[] = {
      {"untouched", [](TID3v2&) {}, "3/12"},
      {"set-to-5", [](TID3v2& t) { t.SetTrack(5); }, "5"},
      {"set-to-same-number", [](TID3v2& t) { t.SetTrack(t.Track()); }, "3"},
      {"set-to-0", [](TID3v2& t) { t.SetTrack(0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes tag = Id3v2(3, Frame(3, "TRCK", Text(0, "3/12")), 100);
    Written w = WriteWith(Put(dir, tag + Audio()), [&](TID3v2& t) {
      EXPECT_FALSE(t.TrackSet());
      c.change(t);
      EXPECT_EQ(t.TrackSet(), c.name != std::string("untouched"));
    });
    if (c.trck.empty()) {
      EXPECT_FALSE(Contains(w.after, B("TRCK")));
    } else {
      EXPECT_TRUE(Contains(w.after, Frame(3, "TRCK", Text(0, c.trck))));
    }
  }
}

// A genre the user leaves alone keeps every genre its TCON names; a 2.4 list is written in
// the 2.3 form that keeps its references, and read as that form reads, so the write of
// another field does not change what the genre reads.
TEST(ID3v2Write, GenreTextStaysUnlessTheGenreChanges) {
  struct Case {
    const char* name;
    int version;
    Bytes body;         // of the TCON frame
    std::string genre;  // as read
    Change change;
    std::string tcon;       // the written TCON text; empty: no TCON frame
    bool genreKept = true;  // the written file reads the same genre
  };
  const Change title = SetTitleHi;
  const Case cases[] = {
      {"v23-references-and-refinement", 3, Text(0, "(4)(9)Eurodisco"), "Eurodisco", title,
       "(4)(9)Eurodisco"},
      {"v23-set-to-the-same", 3, Text(0, "(4)(9)Eurodisco"), "Eurodisco",
       [](TID3v2& t) { t.SetGenre(" Eurodisco "); }, "(4)(9)Eurodisco"},
      {"v23-set-to-another", 3, Text(0, "(4)(9)Eurodisco"), "Eurodisco",
       [](TID3v2& t) { t.SetGenre("Jazz"); }, "Jazz", false},
      {"v23-cleared", 3, Text(0, "(17)"), "Rock", [](TID3v2& t) { t.SetGenre(""); }, "", false},
      {"v24-reference-and-name", 4, Bytes{3} + B("17") + Bytes{0} + B("Jazz") + Bytes{0}, "Jazz",
       title, "(17)Jazz"},
      {"v24-latin1-references-first", 4,
       Bytes{0} + B("Jazz") + Bytes{0} + B("(9)") + Bytes{0} + B("RX"), "Jazz", title,
       "(9)(RX)Jazz"},
      {"v24-names-only", 4, Bytes{3} + B("Jazz") + Bytes{0} + B(" Blues "), "Jazz/Blues", title,
       "Jazz/Blues"},
      {"v24-name-in-brackets-escaped", 4, Bytes{3} + B("(Live)") + Bytes{0} + B("200"),
       "(Live)/200", title, "((Live)/200"},
      {"v24-references-only", 4, Bytes{3} + B("13") + Bytes{0} + B(" 17"), "Pop", title,
       "(13)(17)"},
      {"v24-remix-and-cover", 4, Bytes{3} + B("RX") + Bytes{0} + B("CR"), "Remix", title,
       "(RX)(CR)"},
      {"v24-bare-remix", 4, Bytes{3} + B("RX"), "Remix", title, "(RX)"},
      {"v24-reference-and-its-name", 4, Bytes{3} + B("17") + Bytes{0} + B("Rock"), "Rock", title,
       "(17)Rock"},
      {"v24-list-set-to-another", 4, Bytes{3} + B("17") + Bytes{0} + B("Jazz"), "Jazz",
       [](TID3v2& t) { t.SetGenre("Blues"); }, "Blues", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes tag = Id3v2(c.version, Frame(c.version, "TCON", c.body), 100);
    const std::string path = Put(dir, tag + Audio());
    Written w = WriteWith(path, [&](TID3v2& t) {
      EXPECT_EQ(t.Genre(), c.genre);
      c.change(t);
    });
    if (c.genreKept) {
      TID3v2 again(TCodePage::Latin1());
      ASSERT_TRUE(again.ReadTag(path));
      EXPECT_EQ(again.Genre(), c.genre);
    }
    if (c.tcon.empty()) {
      EXPECT_FALSE(Contains(w.after, B("TCON")));
    } else {
      EXPECT_TRUE(Contains(w.after, Frame(3, "TCON", Text(0, c.tcon))));
    }
  }
}

TEST(ID3v2Write, ConvertsVersion24FramesMechanically) {
  const Bytes jpeg = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10} + Bytes(500, 0xAB);
  Bytes frames =
      Frame(4, "TIT2", Bytes{3} + B("Title")) +
      Frame(4, "TPE1", Bytes{3} + B("A") + Bytes{0} + B("B")) +
      Frame(4, "TXXX", Bytes{3} + B("MOOD") + Bytes{0} + B("Klidn\xC3\xBD"), 0x4000) +
      Frame(4, "USLT",
            Bytes{3} + B("cze") + Bytes{0} +
                B("\xC5\x98\xC3\xA1"
                  "dek")) +
      Frame(4, "APIC", Bytes{3} + B("image/jpeg") + Bytes{0, 3} + B("Obal") + Bytes{0} + jpeg) +
      Frame(4, "PRIV", B("x") + Bytes{0, 0xFF, 0x00, 0xE0, 0x01}, 0x0002) +
      Frame(4, "TXXX", Bytes{0, 0, 0, 4} + Bytes{0} + B("K") + Bytes{0} + B("V"), 0x0001) +
      Frame(4, "GEOB", Bytes{0, 0, 0, 0x20} + B("zlibdata"), 0x0009) +
      Frame(4, "TDRC", Bytes{0} + B("2004-05-17T10:30")) +
      Frame(4, "TSOP", Bytes{3} + B("Beatles, The")) +
      Frame(4, "CHAP",
            B("ch1") + Bytes{0} + Bytes(16, 0x11) + Frame(4, "TIT2", Bytes{3} + B("Intro")) +
                Frame(4, "APIC", Bytes{0} + B("image/jpeg") + Bytes{0, 3, 0} + jpeg)) +
      Frame(4, "CTOC",
            B("toc") + Bytes{0, 3, 1} + B("ch1") + Bytes{0} +
                Frame(4, "TIT2", Bytes{3} + B("Contents"))) +
      Frame(4, "SEEK", Bytes{0, 0, 0, 40});
  TempDir dir;
  std::string path = Put(dir, Id3v2(4, frames, 200) + Audio());
  Written w = WriteWith(path, [](TID3v2& t) {
    EXPECT_EQ(t.Artist(), "A/B");
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.DroppedFrameCount(), 1);  // SEEK points into the 2.4 tag
    t.SetAlbum("New");
  });
  const Bytes expected[] = {
      // Unchanged fields keep their frames in the mechanical 2.3 form.
      Frame(3, "TIT2", Bytes{1} + U16(u"Title")),
      Frame(3, "TPE1", Bytes{1} + U16(u"A/B")),
      Frame(3, "TYER", Bytes{0} + B("2004")),
      Frame(3, "TDAT", Bytes{0} + B("1705")),
      Frame(3, "TIME", Bytes{0} + B("1030")),
      Frame(3, "TXXX", Bytes{1} + U16(u"MOOD") + Bytes{0, 0} + U16(u"Klidný"), 0x8000),
      Frame(3, "USLT", Bytes{1} + B("cze") + U16(u"") + Bytes{0, 0} + U16(u"Řádek")),
      Frame(3, "APIC",
            Bytes{1} + B("image/jpeg") + Bytes{0, 3} + U16(u"Obal") + Bytes{0, 0} + jpeg),
      Frame(3, "PRIV", B("x") + Bytes{0, 0xFF, 0xE0, 0x01}),
      Frame(3, "TXXX", Bytes{0} + B("K") + Bytes{0} + B("V")),
      Frame(3, "GEOB", Bytes{0, 0, 0, 0x20} + B("zlibdata"), 0x0080),
      Frame(3, "TSOP", Bytes{1} + U16(u"Beatles, The")),
      // The embedded frames as 2.3 frames: plain sizes (the picture's is above 127).
      Frame(3, "CHAP",
            B("ch1") + Bytes{0} + Bytes(16, 0x11) + Frame(3, "TIT2", Bytes{1} + U16(u"Intro")) +
                Frame(3, "APIC", Bytes{0} + B("image/jpeg") + Bytes{0, 3, 0} + jpeg)),
      Frame(3, "CTOC",
            B("toc") + Bytes{0, 3, 1} + B("ch1") + Bytes{0} +
                Frame(3, "TIT2", Bytes{1} + U16(u"Contents"))),
  };
  EXPECT_EQ(w.after[3], 3);
  for (const auto& f : expected)
    EXPECT_TRUE(Contains(w.after, f)) << std::string(f.begin(), f.begin() + 4);
  EXPECT_FALSE(Contains(w.after, B("TDRC")));
  EXPECT_FALSE(Contains(w.after, B("SEEK")));
  TID3v2 again(TCodePage::Latin1());
  ASSERT_TRUE(again.ReadTag(path));
  EXPECT_EQ(again.Title(), "Title");
  EXPECT_EQ(again.Album(), "New");
  EXPECT_EQ(again.DroppedFrameCount(), 0);
}

TEST(ID3v2Write, OddFilesSurviveAWrite) {
  for (const auto& c : OddFiles()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, c.file);
    if (c.damagedAt >= 0 || !c.unwritable.empty()) {
      // A write would lose the bytes no frame accounts for, or frames that have no 2.3 form
      // (more in test_ID3v2Damaged).
      TID3v2 t(TCodePage::Latin1());
      ASSERT_TRUE(t.ReadTag(path));
      t.SetComment("new");
      EXPECT_FALSE(t.WriteTag(path));
      EXPECT_EQ(fixture::ReadFile(path), c.file);
      continue;
    }
    WriteWith(path, [](TID3v2& t) { t.SetComment("new"); });
    TID3v2 again(TCodePage::Latin1());
    ASSERT_TRUE(again.ReadTag(path));
    EXPECT_EQ(again.Version(), 3);
    EXPECT_EQ(again.Title(), c.title);
    EXPECT_EQ(again.Artist(), c.artist);
    EXPECT_EQ(again.Comment(), "new");
    EXPECT_EQ(again.OtherFrameIds(), c.kept);
    EXPECT_EQ(again.DroppedFrameCount(), 0);
  }
}

TEST(ID3v2Write, AnObjectThatNeverReadTheFileStillKeepsItsFrames) {
  TempDir dir;
  const Bytes picture = Picture(700);
  std::string path = Put(dir, Id3v2(3, Frame(3, "TIT2", Text(0, "Old")) + picture) + Audio());
  TID3v2 fresh(TCodePage::Latin1());
  fresh.SetTitle("Hi");
  ASSERT_TRUE(fresh.WriteTag(path));
  Bytes after = fixture::ReadFile(path);
  EXPECT_TRUE(Contains(after, picture));
  EXPECT_TRUE(Contains(after, Frame(3, "TIT2", Text(0, "Hi"))));
  EXPECT_FALSE(Contains(after, B("Old")));
}

// A write straight after a load takes that load's scan, and only that one: not another
// load's, and not once the file has been written since.
TEST(ID3v2Write, ScanOfALoadServesOnlyTheFirstWriteThroughThatLoad) {
  TempDir dir;
  const Bytes pictureA = Picture(700), pictureB = Picture(900);
  const std::string a =
      Put(dir, Id3v2(3, Frame(3, "TIT2", Text(0, "A")) + pictureA, 1024) + Audio(), "a.mp3");
  const std::string b =
      Put(dir, Id3v2(3, Frame(3, "TIT2", Text(0, "B")) + pictureB, 1024) + Audio(), "b.mp3");
  auto loadForWriting = [](TReadFile& file, const std::string& path) {
    ASSERT_TRUE(file.Open(path, TOpenMode::ForWriting));
    file.CacheEnds(8192, 1024);
  };
  TReadFile loadA, loadB;
  loadForWriting(loadA, a);
  loadForWriting(loadB, b);
  TID3v2 tag(TCodePage::Latin1());
  ASSERT_TRUE(tag.ReadTag(loadA));
  {
    TUpdateFile file;
    ASSERT_TRUE(file.Adopt(loadB, b, TLoadBasis::AsLoaded));
    tag.SetTitle("Into B");
    ASSERT_TRUE(tag.WriteTag(file, b));
    ASSERT_TRUE(file.Close());
  }
  Bytes after = fixture::ReadFile(b);
  EXPECT_TRUE(Contains(after, pictureB));
  EXPECT_FALSE(Contains(after, pictureA)) << "another load's frames written into b";

  ASSERT_TRUE(tag.ReadTag(loadA));
  TUpdateFile file;
  ASSERT_TRUE(file.Adopt(loadA, a, TLoadBasis::AsLoaded));
  tag.SetTitle("First");
  ASSERT_TRUE(tag.WriteTag(file, a));
  // Meanwhile the picture frame changes its bytes (same size); the second write must read it.
  Bytes changed = fixture::ReadFile(a);
  const Bytes newPicture = Picture(700, 0x33);
  ASSERT_EQ(newPicture.size(), pictureA.size());
  auto at = std::search(changed.begin(), changed.end(), pictureA.begin(), pictureA.end());
  ASSERT_NE(at, changed.end());
  std::copy(newPicture.begin(), newPicture.end(), at);
  ASSERT_TRUE(file.WriteAt(0, std::span(changed).first(TagSizeOf(changed))));
  tag.SetTitle("Second");
  ASSERT_TRUE(tag.WriteTag(file, a));
  ASSERT_TRUE(file.Close());
  after = fixture::ReadFile(a);
  EXPECT_TRUE(Contains(after, newPicture));
  EXPECT_TRUE(Contains(after, Frame(3, "TIT2", Text(0, "Second"))));
}

TEST(ID3v2Write, SecondWriteFitsInPlace) {
  TempDir dir;
  std::string path = Put(dir, Audio());
  EXPECT_FALSE(WriteWith(path, SetTitleHi).inPlace);
  Written second = WriteWith(path, [](TID3v2& t) { t.SetArtist("Someone"); });
  EXPECT_TRUE(second.inPlace);
  EXPECT_EQ(second.newTag, 4096u);
}

TEST(ID3v2Write, ReadOnlyFilesAreWrittenAndModesKept) {
  struct Case {
    const char* name;
    Bytes tag;
    mode_t mode, after;
  };
  const Case cases[] = {
      {"read-only-in-place", TagOfSize(2048, {}), 0444, 0444},
      {"read-only-rebuilt", {}, 0444, 0444},
      {"private-mode-rebuilt", {}, 0600, 0600},
      {"group-mode-rebuilt", {}, 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, c.tag + Audio());
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    WriteWith(path, SetTitleHi);
    EXPECT_EQ(ModeOf(path), c.after);
  }
}

TEST(ID3v2Write, DiskFullLeavesTheOriginalAndNoTemporaryFile) {
  TempDir dir;
  const Bytes original = Audio(400);
  std::string path = Put(dir, original);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to 64 KiB only: the temporary copy hits EFBIG half way.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      64 * 1024, 64 * 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TID3v2 tag(TCodePage::Latin1());
    tag.SetTitle("Hi");
    ::_exit(tag.WriteTag(path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
  EXPECT_EQ(fixture::ReadFile(path), original);
  EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
}

TEST(ID3v2Write, FolderWithoutWriteRightFailsCleanly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  const Bytes original = Audio();
  std::string path = Put(dir, original);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  TID3v2 tag(TCodePage::Latin1());
  tag.SetTitle("Hi");
  EXPECT_FALSE(tag.WriteTag(path));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(fixture::ReadFile(path), original);
  EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
}

// Editors and backup tools keep "song.mp3~": a rebuild never uses, follows or removes it.
TEST(ID3v2Write, UsersTildeFilesAreNeverTouched) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const std::string&)> make;
  };
  const Case cases[] = {
      {"file", [](const TempDir& d, const std::string&) { Put(d, B("backup"), "song.mp3~"); }},
      {"folder",
       [](const TempDir& d, const std::string& path) {
         std::filesystem::create_directory(path + "~");
         Put(d, B("theirs"), "song.mp3~/inside");
       }},
      {"link",
       [](const TempDir& d, const std::string& path) {
         std::filesystem::create_symlink(Put(d, B("do not touch"), "victim.txt"), path + "~");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, Audio());
    c.make(dir, path);
    const auto before = fixture::Names(dir.path().string());
    EXPECT_FALSE(WriteWith(path, SetTitleHi).inPlace);
    EXPECT_EQ(fixture::Names(dir.path().string()), before);
    if (std::filesystem::is_symlink(path + "~")) {
      EXPECT_EQ(fixture::ReadFile(dir / "victim.txt"), B("do not touch"));
    } else if (std::filesystem::is_directory(path + "~")) {
      EXPECT_EQ(fixture::ReadFile(path + "~/inside"), B("theirs"));
    } else {
      EXPECT_EQ(fixture::ReadFile(path + "~"), B("backup"));
    }
  }
}

TEST(ID3v2Write, LinkedFileIsRebuiltAtItsTarget) {
  TempDir dir;
  std::string real = Put(dir, Audio(), "real.mp3");
  std::string link = dir / "link.mp3";
  std::filesystem::create_symlink(real, link);
  WriteWith(link, SetTitleHi);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TagSizeOf(fixture::ReadFile(real)), 4096u);
}

using fixture::AttributeOf;

// An access control list as the kernel stores it: a version, then tag, permissions and id
// per entry. The owner reads and writes, user 65534 and the group read, others nothing.
std::string AccessList(std::uint16_t ownerPerms) {
  auto u16 = [](std::string& s, std::uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
  auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  std::string acl;
  u32(acl, 2);
  const std::uint32_t anyone = 0xFFFFFFFF;
  const std::pair<std::uint16_t, std::uint16_t> entries[] = {
      {0x01, ownerPerms}, {0x02, 4}, {0x04, 4}, {0x10, 4}, {0x20, 0}};
  for (const auto& [tag, perms] : entries) {
    u16(acl, tag);
    u16(acl, perms);
    u32(acl, tag == 0x02 ? fixture::kOtherUser : anyone);
  }
  return acl;
}

// A rebuild gives the new file the old one's extended attributes: the user's own, and an
// access control list, which also carries the mode (a read-only file stays read-only).
TEST(ID3v2Write, RebuildKeepsExtendedAttributes) {
  struct Case {
    const char* name;
    const char* attribute;
    std::string value;
    mode_t mode;
  };
  const Case cases[] = {
      {"user attribute", "user.origin", "ripped 2001", 0644},
      {"user attribute, read-only file", "user.origin", std::string("a\0b", 3), 0444},
      {"access list", "system.posix_acl_access", AccessList(6), 0640},
      {"access list, read-only file", "system.posix_acl_access", AccessList(4), 0440},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, Audio());
    if (::setxattr(path.c_str(), c.attribute, c.value.data(), c.value.size(), 0) != 0)
      GTEST_SKIP() << "the test folder's file system takes no " << c.attribute << ": "
                   << std::strerror(errno);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const auto before = AttributeOf(path, c.attribute);
    ASSERT_TRUE(before);
    EXPECT_FALSE(WriteWith(path, SetTitleHi).inPlace);
    EXPECT_EQ(AttributeOf(path, c.attribute), before);
    EXPECT_EQ(ModeOf(path), c.mode);
  }
}

// A file with a second hard link is written in place, so both names show the new tags;
// a replacement would leave the other name with the old file.
TEST(ID3v2Write, HardLinkedFileGetsTheNewTagsUnderEveryName) {
  struct Case {
    const char* name;
    Bytes tag, after;  // before and after the audio
    std::function<bool(const std::string&)> write;
    std::size_t newTag;
  };
  auto title = [](const std::string& path) {
    TID3v2 t(TCodePage::Latin1());
    if (!t.ReadTag(path)) return false;
    t.SetTitle(std::string(5000, 'x'));  // past a tag of 4096 bytes
    return t.WriteTag(path);
  };
  auto remove = [](const std::string& path) {
    TID3v2 t(TCodePage::Latin1());
    return t.RemoveTag(path);
  };
  auto both = [](const std::string& path) {
    TMPEGaudio mp3;
    bool v1Ok = false, v2Ok = false;
    if (!mp3.LoadFile(path, TOpenMode::ForWriting)) return false;
    mp3.ID3v2().SetTitle("Both");
    mp3.ID3v1().SetTitle("Both");
    return mp3.WriteTags(path, true, true, v1Ok, v2Ok) && v1Ok && v2Ok;
  };
  const Bytes large = TagOfSize(4096, Frame(3, "TIT2", Text(0, "Old")));
  const Case cases[] = {
      {"grows", large, {}, title, 8192},
      {"shrinks", large, fixture::Id3v1({"v1", "", "", "", "", 1, 0}), remove, 0},
      {"both tags, rebuilt", {}, {}, both, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes audio = Audio(200);
    const std::string path = Put(dir, c.tag + audio + c.after);
    const std::string other = dir / "other name.mp3";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const ino_t inode = InodeOf(path);
    ASSERT_TRUE(c.write(path));
    const Bytes after = fixture::ReadFile(other);
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(InodeOf(other), inode);
    EXPECT_EQ(fixture::ReadFile(path), after);
    EXPECT_EQ(TagSizeOf(after), c.newTag);
    ASSERT_GE(after.size(), c.newTag + audio.size());
    EXPECT_EQ(Digest(after, c.newTag, c.newTag + audio.size()), Digest(audio));
    EXPECT_EQ(fixture::Names(dir.path().string()),
              (std::vector<std::string>{"other name.mp3", "song.mp3"}));
  }
}

// A tag that fits in place but whose changed bytes run past 1 MiB is rebuilt (a file with
// further links: copied over its own): a kill stops a long write part-way. A picture of a
// few hundred KiB after the changed title stays a write in place.
TEST(ID3v2Write, OnlyALongChangeInPlaceIsRebuiltInstead) {
  struct Case {
    const char* name;
    std::size_t picture;
    bool inPlace;
  };
  const Case cases[] = {
      {"300 KiB picture", 300 << 10, true},
      {"a tag of 1 MiB", (1 << 20) - 200, true},
      {"2 MiB picture", 2 << 20, false},
  };
  for (const Case& c : cases)
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (linked ? ", linked" : ""));
      TempDir dir;
      const Bytes frames = Frame(3, "TIT2", Text(0, "Old title")) + Picture(c.picture);
      // Whole pages, as a rebuild leaves a tag.
      const std::size_t tagSize = (frames.size() + 10 + 4095) / 4096 * 4096;
      const std::string path = Put(dir, TagOfSize(tagSize, frames) + Audio());
      const std::string other = dir / "other.mp3";
      if (linked) {
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
      }
      const Written w = WriteWith(path, SetTitleHi);
      EXPECT_EQ(w.newTag, w.oldTag) << "the tag keeps its size";
      EXPECT_EQ(w.inPlace, c.inPlace || linked);
      if (linked) {
        EXPECT_EQ(fixture::ReadFile(other), w.after);
      }
      TID3v2 back(TCodePage::Latin1());
      ASSERT_TRUE(back.ReadTag(path));
      EXPECT_EQ(back.Title(), "Hi");
    }
}

// In a folder this user may not write, where no rebuild can be made, a long change in place
// is still written in place.
TEST(ID3v2Write, ALongChangeInAFolderThatMayNotBeWrittenStaysInPlace) {
  TempDir dir;
  const Bytes frames = Frame(3, "TIT2", Text(0, "Old title")) + Picture(2 << 20);
  const std::string path =
      Put(dir, TagOfSize((frames.size() + 10 + 4095) / 4096 * 4096, frames) + Audio());
  const ino_t inode = InodeOf(path);
  auto write = [&] {
    TID3v2 tag(TCodePage::Latin1());
    if (!tag.ReadTag(path)) return 1;
    tag.SetTitle("Hi");
    return tag.WriteTag(path) ? 0 : 2;
  };
  std::optional<int> status;
  if (::geteuid() == 0) {
    // The file is the other user's; the folder stays root's, open to all but for writing.
    ASSERT_EQ(::chown(path.c_str(), fixture::kOtherUser, fixture::kOtherUser), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    status = fixture::RunAsOtherUser(write);
  } else {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    status = write();
    ::chmod(dir.path().c_str(), 0755);
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(InodeOf(path), inode);
  TID3v2 back(TCodePage::Latin1());
  ASSERT_TRUE(back.ReadTag(path));
  EXPECT_EQ(back.Title(), "Hi");
}

// Runs `body` in a child that may write `path` but not its folder: as the other user where
// the tests run as root, else as this user with the folder made read-only meanwhile. The
// child's exit status, -1 when a signal ended it.
std::optional<int> InFolderThatMayNotBeWritten(const TempDir& dir, const std::string& path,
                                               const std::function<int()>& body) {
  if (::geteuid() == 0) {
    if (::chown(path.c_str(), fixture::kOtherUser, fixture::kOtherUser) != 0 ||
        ::chmod(dir.path().c_str(), 0755) != 0)
      return std::nullopt;
    return fixture::RunAsOtherUser(body);
  }
  ::chmod(dir.path().c_str(), 0555);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  ::chmod(dir.path().c_str(), 0755);
  if (!waited) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A real SIGKILL of a child anywhere in a long change in place where no rebuild can be made
// (a longer title before a big picture moves every byte of it): the file's first bytes are
// the old tag until the new bytes are whole past its end, and the next open for writing puts
// them in place; the picture, the audio and the ID3v1 tag after it come through byte for byte.
TEST(ID3v2Write, ALongChangeInPlaceKilledAnywhereIsOldOrFinishedByTheNextWrite) {
  const std::size_t piece = std::size_t{256} << 10;
  const Bytes picture = Picture(3 << 20);
  const Bytes frames = Frame(3, "TIT2", Text(0, "Old")) + picture;
  const Bytes tag = TagOfSize((frames.size() + 10 + 4095) / 4096 * 4096, frames);
  const Bytes v1 = B("TAG") + Bytes(125, 'v');
  const Bytes audio = Audio(200);
  const std::string title = "A title longer than the old one";
  struct Case {
    const char* name;
    std::int64_t killAt;  // bytes put before the kill: past the end first, then in place
    bool old;             // whether the kill leaves the old tag to be read
  };
  const auto length = static_cast<std::int64_t>(tag.size());  // about what changes
  const Case cases[] = {
      {"in its first piece past the end", 1, true},
      {"half way past the end", 6 * std::int64_t(piece), true},
      {"half way over the old bytes", length + 4 * std::int64_t(piece), false},
      {"nearly all over, not yet cut back", 2 * length - 16384, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = Put(dir, tag + audio + v1);
    const ino_t inode = InodeOf(path);
    const auto killed = InFolderThatMayNotBeWritten(dir, path, [&] {
      SetCopyOverStopForTests([at = c.killAt](std::int64_t done) {
        if (done >= at) ::kill(::getpid(), SIGKILL);
        return false;
      });
      TID3v2 write(TCodePage::Latin1());
      if (!write.ReadTag(path)) return 1;
      write.SetTitle(title);
      return write.WriteTag(path) ? 0 : 2;
    });
    ASSERT_TRUE(killed);
    ASSERT_EQ(*killed, -1) << "not killed";
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    const Bytes left = fixture::ReadFile(path);
    ASSERT_GT(left.size(), tag.size() + audio.size() + v1.size())
        << "its new bytes are past the end";
    if (c.old) {
      EXPECT_TRUE(std::equal(tag.begin(), tag.end(), left.begin()));
    }

    const auto next = InFolderThatMayNotBeWritten(dir, path, [&] {
      TID3v2 again(TCodePage::Latin1());
      {
        TReadFile file;
        if (!file.Open(path, TOpenMode::ForWriting)) return 1;
      }
      if (!again.ReadTag(path)) return 1;
      if (again.Title() != (c.old ? "Old" : title)) return 2;
      again.SetArtist("Next");
      return again.WriteTag(path) ? 0 : 3;
    });
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 0);
    const Bytes after = fixture::ReadFile(path);
    EXPECT_EQ(InodeOf(path), inode);
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode, was.st_mode & ~mode_t{S_ISVTX});
    ASSERT_EQ(after.size(), tag.size() + audio.size() + v1.size());
    EXPECT_EQ(Digest(after, tag.size()), Digest(audio + v1));
    TID3v2 back(TCodePage::Latin1());
    ASSERT_TRUE(back.ReadTag(path));
    EXPECT_EQ(back.Title(), c.old ? "Old" : title);
    EXPECT_EQ(back.Artist(), "Next");
    EXPECT_TRUE(
        Contains(Bytes(after.begin(), after.begin() + std::ptrdiff_t(tag.size())), picture));
    EXPECT_FALSE(fixture::AttributeOf(path, "user.roriroz.pending"));
    EXPECT_EQ(fixture::Names(dir.path().string()), (std::vector<std::string>{"song.mp3"}));
  }
}

// A real SIGKILL of a child while it copies a grown tag over a file with a second name:
// the next write of the file first puts the killed write's copy over it, then writes.
TEST(ID3v2Write, AWriteKilledDuringItsCopyOverIsFinishedByTheNext) {
  for (const std::int64_t killAt : {std::int64_t{1}, std::int64_t{600} << 10}) {
    SCOPED_TRACE(killAt);
    TempDir dir;
    const Bytes audio = Audio(3000);  // about 1.2 MB: several pieces to copy
    const Bytes frames = Frame(3, "TIT2", Text(0, "Old")) + Picture(100 << 10);
    const std::string path = Put(dir, TagOfSize(110 << 10, frames) + audio);
    const std::string other = dir / "other.mp3";
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    const Bytes before = fixture::ReadFile(path);
    const std::string title(20000, 't');  // past the tag's room: it grows
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetCopyOverStopForTests([killAt](std::int64_t done) {
        if (done >= killAt) ::kill(::getpid(), SIGKILL);
        return false;
      });
      TID3v2 tag(TCodePage::Latin1());
      if (tag.ReadTag(path)) {
        tag.SetTitle(title);
        static_cast<void>(tag.WriteTag(path));
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
    EXPECT_NE(fixture::ReadFile(other), before) << "killed before any old byte changed";
    EXPECT_EQ(fixture::Names(dir.path().string()).size(), 3u) << "its copy is beside it";

    TMPEGaudio mp3;
    ASSERT_TRUE(mp3.LoadFile(path, TOpenMode::ForWriting)) << TakeFailureCause();
    EXPECT_EQ(mp3.ID3v2().Title(), title);
    mp3.ID3v2().SetArtist("Next");
    bool v1Ok = false, v2Ok = false;
    ASSERT_TRUE(mp3.WriteTags(path, false, true, v1Ok, v2Ok)) << TakeFailureCause();
    const Bytes after = fixture::ReadFile(other);
    EXPECT_EQ(fixture::ReadFile(path), after);
    const std::size_t tagSize = TagSizeOf(after);
    ASSERT_EQ(after.size(), tagSize + audio.size());
    EXPECT_EQ(Digest(after, tagSize), Digest(audio));
    TID3v2 back(TCodePage::Latin1());
    ASSERT_TRUE(back.ReadTag(other));
    EXPECT_EQ(back.Title(), title);
    EXPECT_EQ(back.Artist(), "Next");
    EXPECT_EQ(fixture::Names(dir.path().string()),
              (std::vector<std::string>{"other.mp3", "song.mp3"}));
  }
}

TEST(ID3v2Remove, RemovesOnlyATagWhoseEndIsKnown) {
  struct Case {
    const char* name;
    Bytes head;  // bytes before the audio
    bool removed;
    Bytes left;  // what stays before the audio on success
    mode_t mode = 0644;
    std::string cause = {};  // of a refusal
  };
  const std::string unknownEnd =
      "the end of the ID3v2 tag is not known: its declared size is invalid or runs past the end of "
      "the file";
  const Bytes tag = Id3v2(3, Frame(3, "TIT2", Text(0, "Hi")), 30);
  const Bytes second = Id3v2(3, Frame(3, "TIT2", Text(0, "Two")));
  const Case cases[] = {
      {"with-tag", tag, true, {}},
      {"read-only", tag, true, {}, 0444},
      {"without-tag", {}, false, {}, 0644, "the file has no ID3v2 tag"},
      {"two-tags-back-to-back", tag + second, true, second},
      {"tag-size-past-end", B("ID3\x03") + Bytes{0, 0, 0, 0x7F, 0, 0}, false, {}, 0644, unknownEnd},
      {"size-bytes-0x80", B("ID3\x03") + Bytes{0, 0, 0, 0, 0x80, 0}, false, {}, 0644, unknownEnd},
  };
  const Bytes audio = Audio();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = Put(dir, c.head + audio);
    ::chmod(path.c_str(), c.mode);
    TID3v2 t(TCodePage::Latin1());
    ASSERT_TRUE(t.ReadTag(path));
    ClearFailureCause();
    EXPECT_EQ(t.RemovalRefused(), !c.removed);
    EXPECT_EQ(TakeFailureCause(), c.cause);
    EXPECT_EQ(t.RemoveTag(path), c.removed);
    EXPECT_EQ(TakeFailureCause(), c.cause);
    EXPECT_EQ(fixture::ReadFile(path), c.removed ? c.left + audio : c.head + audio);
    EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(ModeOf(path), c.mode);
    if (c.removed) {
      EXPECT_FALSE(t.Exists());
    }
  }
}

}  // namespace
