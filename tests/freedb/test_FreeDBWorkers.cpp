// The lookup's workers on the test host: the album list and the read through the tests'
// CDDB server, and the writers on real files read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clTrans.h"
#include "core/functions.h"
#include "freedb/thFreeDB.h"
#include "support/CdFiles.h"
#include "support/CddbServer.h"
#include "support/Fixture.h"
#include "support/TestHost.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::operator+;

// A file with an old title, comment and genre in both tags.
fixture::Bytes Song(const std::string& title) {
  const fixture::Bytes frames =
      fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::Latin1(title))) +
      fixture::Frame(3, "TCON", fixture::TextBody(0, fixture::Latin1("Old genre")));
  fixture::V1Spec v1;
  v1.title = title;
  v1.comment = "old comment";
  v1.track = 0;
  return fixture::Id3v2(3, frames, 256) + fixture::Frames({}, 4) + fixture::Id3v1(v1);
}

std::vector<std::string> WriteSongs(const fixture::TempDir& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    paths.push_back(dir / ((i < 10 ? "0" : "") + std::to_string(i) + ".mp3"));
    fixture::WriteFile(paths.back(), Song("Old " + std::to_string(i)));
  }
  return paths;
}

CD_record Album(int tracks) {
  CD_record r;
  r.Artist = "Čechomor";
  r.Album = "Proměny";
  r.Year = "2001";
  r.Genre = "Rock";
  for (int i = 0; i < tracks; ++i) {
    r.TrackTitles[static_cast<std::size_t>(i)] = "Track " + std::to_string(i + 1);
    r.TrackExtras[static_cast<std::size_t>(i)] = "Note " + std::to_string(i + 1);
  }
  r.Tracks = static_cast<std::size_t>(tracks);
  return r;
}

void WriteAlbum(TTestHost& host, const fixture::TempDir& dir, const CD_record& record,
                TagFieldMask mask) {
  StartWorker<Tth_FreeDB>(host, nullptr, dir.path().string(), false, std::uint8_t{3}, false, false,
                          record, mask, "windows-1250");
}

// Files past the album's last track keep every tag they had: the entry says nothing of them
// (they once got an empty title and comment).
TEST(FreeDBWriter, FilesAndTracksInCollectionOrder) {
  struct Case {
    const char* what;
    int files, tracks;
  };
  const Case cases[] = {
      {"10 files, 12 tracks", 10, 12}, {"12 files, 10 tracks", 12, 10}, {"3 files, 1 track", 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir dir;
    const std::vector<std::string> paths = WriteSongs(dir, c.files);
    const std::uint64_t lastBefore = fixture::Digest(fixture::ReadFile(paths.back()));
    TTestHost host;
    WriteAlbum(host, dir, Album(c.tracks), kFreeDBFieldsMask);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.Closed());
    const int past = c.files > c.tracks ? c.files - c.tracks : 0;
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, static_cast<std::size_t>(c.files - past));
    EXPECT_EQ(host.summaries[0].skipped, static_cast<std::size_t>(past));
    for (int i = 0; i < c.files; ++i) {
      SCOPED_TRACE(i);
      TMPEGaudio audio("windows-1250");
      ASSERT_TRUE(audio.LoadFile(paths[static_cast<std::size_t>(i)]));
      if (i >= c.tracks) {
        EXPECT_EQ(audio.ID3v2().Title(), "Old " + std::to_string(i + 1));
        EXPECT_EQ(audio.ID3v2().Genre(), "Old genre");
        EXPECT_EQ(audio.ID3v1().Comment(), "old comment");
        EXPECT_EQ(audio.ID3v1().Track(), 0);
        continue;
      }
      const std::string title = "Track " + std::to_string(i + 1);
      const std::string note = "Note " + std::to_string(i + 1);
      EXPECT_EQ(audio.ID3v2().Title(), title);
      EXPECT_EQ(audio.ID3v2().Comment(), note);
      EXPECT_EQ(audio.ID3v2().Track(), i + 1);
      EXPECT_EQ(audio.ID3v2().Artist(), "Čechomor");
      EXPECT_EQ(audio.ID3v2().Album(), "Proměny");
      EXPECT_EQ(audio.ID3v2().Year(), "2001");
      EXPECT_EQ(audio.ID3v2().Genre(), "Rock");
      EXPECT_EQ(audio.ID3v1().Title(), title);
      EXPECT_EQ(audio.ID3v1().Comment(), note);
      EXPECT_EQ(audio.ID3v1().Track(), i + 1);
      EXPECT_EQ(audio.ID3v1().Artist(), "Čechomor");
      EXPECT_EQ(audio.ID3v1().Genre(), "Rock");
    }
    if (past > 0) {
      EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths.back())), lastBefore);
    }
  }
}

TEST(FreeDBWriter, OnlyTheFieldsOfTheMask) {
  fixture::TempDir dir;
  const std::vector<std::string> paths = WriteSongs(dir, 3);
  TTestHost host;
  WriteAlbum(host, dir, Album(3), 0x10);  // Track only
  for (int i = 0; i < 3; ++i) {
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(paths[static_cast<std::size_t>(i)]));
    EXPECT_EQ(audio.ID3v2().Track(), i + 1);
    EXPECT_EQ(audio.ID3v2().Title(), "Old " + std::to_string(i + 1));
    EXPECT_EQ(audio.ID3v2().Genre(), "Old genre");
    EXPECT_EQ(audio.ID3v1().Comment(), "old comment");
    EXPECT_EQ(audio.ID3v1().Track(), i + 1);
  }
  // Bits the writer does not know (Composer and up) change nothing.
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(paths[0]));
  WriteAlbum(host, dir, Album(3), 0x10 | 0x80 | 0x1000);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths[0])), before);
}

TEST(FreeDBWriter, TheSameAlbumAgainChangesNoFile) {
  fixture::TempDir dir;
  const std::vector<std::string> paths = WriteSongs(dir, 3);
  TTestHost first;
  WriteAlbum(first, dir, Album(3), kFreeDBFieldsMask);
  ASSERT_EQ(first.summaries.size(), 1u);
  EXPECT_EQ(first.summaries[0].changed, 3u);
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(paths[1]));
  TTestHost again;
  WriteAlbum(again, dir, Album(3), kFreeDBFieldsMask);
  ASSERT_EQ(again.summaries.size(), 1u);
  EXPECT_EQ(again.summaries[0].unchanged, 3u);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths[1])), before);
}

TEST(FreeDBWriter, NoTrackPastTheEntrysLastOrTheHundredth) {
  const CD_record full = Album(100);
  EXPECT_EQ(Tth_FreeDB::ValuesForFile(full, 0)[tfTitle], "Track 1");
  EXPECT_EQ(Tth_FreeDB::ValuesForFile(full, 99)[tfTitle], "Track 100");
  EXPECT_TRUE(Tth_FreeDB::HasTrack(full, 99));
  EXPECT_FALSE(Tth_FreeDB::HasTrack(full, 100));
  EXPECT_FALSE(Tth_FreeDB::HasTrack(Album(3), 3));
  EXPECT_FALSE(Tth_FreeDB::HasTrack(CD_record{}, 0));
  EXPECT_EQ(Tth_FreeDB::FilesWithoutTrack(full, 101), 1u);
  EXPECT_EQ(Tth_FreeDB::FilesWithoutTrack(Album(1), 3), 2u);
  EXPECT_EQ(Tth_FreeDB::FilesWithoutTrack(Album(12), 10), 0u);
}

// 101 files and an entry of 100 tracks, parsed: the 101st file is left as it was.
TEST(FreeDBWriter, FileAfterTheHundredthIsLeftAlone) {
  fixture::TempDir dir;
  WriteSongs(dir, 101);
  std::vector<std::string> paths;  // in collection order, which is not the order of writing
  ListFilesWithExtension(dir.path().string(), false, paths, ".mp3");
  ASSERT_EQ(paths.size(), 101u);
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(paths[100]));
  std::string entry = "# xmcd\nDTITLE=Ann / Songs\n";
  for (int n = 0; n < 100; ++n)
    entry += "TTITLE" + std::to_string(n) + "=T" + std::to_string(n) + "\n";
  TTestHost host;
  StartWorker<Tth_FreeDB_LocalFile>(host, nullptr, dir.path().string(), entry, kFreeDBDefaultMask,
                                    false, false, std::uint8_t{3}, false);
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].changed, 100u);
  EXPECT_EQ(host.summaries[0].skipped, 1u);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths[100])), before);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(paths[99]));
  EXPECT_EQ(audio.ID3v2().Title(), "T99");
}

// Text that is no xmcd entry would clear artist, album, title, year and genre: the local
// writer refuses it before its first file.
TEST(FreeDBWriter, LocalTextThatIsNoEntryWritesNothing) {
  const std::string texts[] = {"", "hello\n", std::string("\x00\x9f\xff=\x01\n", 6),
                               "DTITLE=Ann / Songs\n", "TTITLE0=First\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    fixture::TempDir dir;
    const std::vector<std::string> paths = WriteSongs(dir, 2);
    const std::uint64_t before = fixture::Digest(fixture::ReadFile(paths[0]));
    TTestHost host;
    StartWorker<Tth_FreeDB_LocalFile>(host, nullptr, dir.path().string(), text, kFreeDBDefaultMask,
                                      false, false, std::uint8_t{3}, false);
    EXPECT_TRUE(host.Closed());
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, 0u);
    EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths[0])), before);
  }
}

// The local file as both front ends read it: a missing file, a file that is no entry, one too
// big for an entry, and an entry in the tag code page.
TEST(FreeDBEntryFile, ReadAndChecked) {
  fixture::TempDir dir;
  const TEntryFile missing = ReadEntryFile(dir / "missing.xmcd", "windows-1250");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.reason, "");
  fixture::WriteFile(dir / "notes.txt", fixture::B("hello\n"));
  const TEntryFile notes = ReadEntryFile(dir / "notes.txt", "windows-1250");
  EXPECT_FALSE(notes.ok);
  EXPECT_NE(notes.reason.find("not an xmcd entry"), std::string::npos) << notes.reason;
  std::string big = "# xmcd\nDTITLE=A / B\nTTITLE0=x\n";
  big.resize((1u << 20) + 1, '#');
  fixture::WriteFile(dir / "big.xmcd", fixture::B(big));
  const TEntryFile large = ReadEntryFile(dir / "big.xmcd", "windows-1250");
  EXPECT_FALSE(large.ok);
  EXPECT_NE(large.reason.find("1 MiB"), std::string::npos) << large.reason;
  fixture::WriteFile(dir / "album.xmcd", fixture::B("DTITLE=P\xf8\xed"
                                                    "b\xec / B\nTTITLE0=x\n"));
  const TEntryFile album = ReadEntryFile(dir / "album.xmcd", "windows-1250");
  EXPECT_TRUE(album.ok) << album.reason;
  EXPECT_EQ(album.text, "DTITLE=Příbě / B\nTTITLE0=x\n");
}

TEST(FreeDBWriter, LocalEntryText) {
  fixture::TempDir dir;
  const std::vector<std::string> paths = WriteSongs(dir, 2);
  TTestHost host;
  StartWorker<Tth_FreeDB_LocalFile>(host, nullptr, dir.path().string(),
                                    "DTITLE=Ann / Songs\r\nDYEAR=1999\r\nDGENRE=Jazz\r\n"
                                    "TTITLE0=First\r\nTTITLE1=Second\r\n",
                                    kFreeDBDefaultMask, false, false, std::uint8_t{2}, false);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(paths[1]));
  EXPECT_EQ(audio.ID3v2().Title(), "Second");
  EXPECT_EQ(audio.ID3v2().Artist(), "Ann");
  EXPECT_EQ(audio.ID3v2().Genre(), "Jazz");
  EXPECT_EQ(audio.ID3v1().Title(), "Old 2");  // ID3v1 was not asked for
}

TEST(FreeDBWriter, ConfirmationDeclinedLeavesTheFile) {
  fixture::TempDir dir;
  const std::vector<std::string> paths = WriteSongs(dir, 2);
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(paths[0]));
  TTestHost host;
  host.ScriptAnswers({false, true});
  StartWorker<Tth_FreeDB>(host, nullptr, dir.path().string(), false, std::uint8_t{3}, true, false,
                          Album(2), kFreeDBDefaultMask);
  EXPECT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(paths[0])), before);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(paths[1]));
  EXPECT_EQ(audio.ID3v2().Title(), "Track 2");
}

TEST(FreeDBLookupWorkers, AlbumListAndReadThroughTheServer) {
  TCddbServer& server = CddbServer();
  server.Answer(
      {{"discid", 200, "200 Disc ID is 890e120a\r\n"},
       {"cddb query", 200, "200 rock 890e120a Artist / Album\r\n"},
       {"cddb read rock 890e120a", 200, Entry({"DTITLE=Artist / Album", "TTITLE0=One"})}});
  fixture::TempDir dir;
  cd::WriteAlbum(dir, cd::kTenTracks);
  TTestHost host;
  TFreeDBLookup got;
  StartWorker<Tth_GettingAlbums>(host, nullptr, TFreeDBBase("ann@example.org"), server.Host(),
                                 false, dir.path().string(),
                                 [&](const TFreeDBLookup& l) { got = l; });
  EXPECT_EQ(got.DiscID, "890e120a");
  EXPECT_EQ(TFreeDBBase::ReadMatches(got.QueryReply.Text).size(), 1u);
  ASSERT_EQ(host.Progress().size(), 10u);
  EXPECT_EQ(host.Progress().front(), (std::pair<std::intptr_t, std::intptr_t>{0, 10}));
  EXPECT_TRUE(host.Closed());

  TTestHost readHost;
  TFreeDBReply reply;
  StartWorker<Tth_ReadingAlbum>(readHost, nullptr, TFreeDBBase("ann@example.org"), server.Host(),
                                "890e120a", "rock", [&](const TFreeDBReply& r) { reply = r; });
  EXPECT_EQ(readHost.Progress(), (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{0, 1}}));
  CD_record r;
  TFreeDBBase::ParseEntry(reply.Text, r);
  EXPECT_EQ(r.TrackTitles[0], "One");
}

TEST(FreeDBTexts, AlbumInfoAndNoMatch) {
  CD_record r = Album(2);
  r.TrackExtras[1] = "";
  EXPECT_EQ(AlbumInfoText(r),
            "Artist: Čechomor\nAlbum: Proměny\nYear: 2001\nGenre: Rock\n\n"
            "Track #1: Track 1\n  Comment: Note 1\nTrack #2: Track 2\n  Comment: \n");
  EXPECT_EQ(NoMatchText(""), "No match or connection error");
  EXPECT_EQ(NoMatchText("500 Invalid hello"), "No match or connection error: 500 Invalid hello");
}

}  // namespace
