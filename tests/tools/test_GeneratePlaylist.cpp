// The playlist worker: line building, one real run per order, failures and the safe save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ToolsFiles.h"
#include "core/functions.h"
#include "support/TestHost.h"
#include "tools/thGeneratePlaylist.h"

namespace {

namespace fs = std::filesystem;
using namespace tools_test;
using Entry = TGeneratePlaylist_ExtendedPlaylistInfo;
using L = std::vector<std::string>;

TEST(PlaylistLines, BuiltFromTheSortedEntries) {
  const std::vector<Entry> two = {{"B", "/m/01 a.mp3", {215, "First Song", "Artist A"}},
                                  {"C", "/m/CD2/02 b.mp3", {187, "Second Song", ""}}};
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::string folder;
    bool extended, fullPath;
    L lines;
  } cases[] = {
      {"extended relative, empty artist",
       two,
       "/m",
       true,
       false,
       {"#EXTM3U", "#EXTINF:215,Artist A - First Song", "01 a.mp3", "#EXTINF:187, - Second Song",
        "CD2/02 b.mp3"}},
      {"simple full path", two, "/m", false, true, {"/m/01 a.mp3", "/m/CD2/02 b.mp3"}},
      {"simple relative", two, "/m", false, false, {"01 a.mp3", "CD2/02 b.mp3"}},
      // The root folder's files carry a doubled separator, which folder + "/" matches.
      {"root folder", {{"B", "//a.mp3", {}}}, "/", false, false, {"a.mp3"}},
      {"folder matched case-sensitively",
       {{"B", "/m/a.mp3", {}}},
       "/M",
       false,
       false,
       {"/m/a.mp3"}},
      {"line breaks in tag texts",
       {{"B", "/m/a.mp3", {3, "Two\r\nLines", "A\nB"}}},
       "/m",
       true,
       false,
       {"#EXTM3U", "#EXTINF:3,A B - Two  Lines", "a.mp3"}},
      // A line beginning with "#" reads as a directive; "./" keeps it a path.
      {"names beginning with #",
       {{"B", "/m/#EXTINF:x.mp3", {}}, {"C", "/m/#sub/a.mp3", {}}, {"D", "/m/sub/#b.mp3", {}}},
       "/m",
       true,
       false,
       {"#EXTM3U", "#EXTINF:0, - ", "./#EXTINF:x.mp3", "#EXTINF:0, - ", "./#sub/a.mp3",
        "#EXTINF:0, - ", "sub/#b.mp3"}},
      {"names beginning with #, full path",
       {{"B", "/m/#a.mp3", {}}},
       "/m",
       false,
       true,
       {"/m/#a.mp3"}},
      {"no entries, simple", {}, "/m", false, false, {}},
      {"no entries, extended", {}, "/m", true, false, {"#EXTM3U"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Lines(PlaylistText(c.entries, c.folder, c.extended, c.fullPath)), c.lines) << c.name;
  // Every line ends in LF, the last one too; no byte-order mark.
  EXPECT_EQ(PlaylistText(two, "/m", true, false),
            "#EXTM3U\n#EXTINF:215,Artist A - First Song\n01 a.mp3\n#EXTINF:187, - Second "
            "Song\nCD2/02 b.mp3\n");
  EXPECT_EQ(PlaylistText({}, "/m", false, false), "");
}

TEST(PlaylistLines, PathLinesAndTheBreaksNoLineCanHold) {
  const struct {
    const char* path;
    bool fullPath;
    const char* line;
    bool breaks;
  } cases[] = {
      {"/m/a.mp3", false, "a.mp3", false},
      {"/m/#a.mp3", false, "./#a.mp3", false},
      {"/m/#a.mp3", true, "/m/#a.mp3", false},
      {"/m/a#.mp3", false, "a#.mp3", false},
      {"/m/new\nline.mp3", false, "new\nline.mp3", true},
      {"/m/cr\r.mp3", false, "cr\r.mp3", true},
      {"/m/sub\ndir/a.mp3", false, "sub\ndir/a.mp3", true},
      // The folder's own part of the path is no line of a relative playlist.
      {"/m\nx/a.mp3", false, "/m\nx/a.mp3", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaylistPathLine(c.path, "/m", c.fullPath), c.line) << c.path;
    EXPECT_EQ(BreaksPlaylistLine(c.line), c.breaks) << c.path;
  }
  EXPECT_EQ(PlaylistPathLine("/m\nx/a.mp3", "/m\nx", false), "a.mp3");
}

TEST(PlaylistLines, SummaryLine) {
  const struct {
    TPlaylistResult result;
    const char* line;
  } cases[] = {
      {{4, 1, true}, "Playlist: 4 entries, 1 file left out, written to list.m3u"},
      {{1, 3, true}, "Playlist: 1 entry, 3 files left out, written to list.m3u"},
      {{0, 0, true}, "Playlist: 0 entries, 0 files left out, written to list.m3u"},
      {{3, 2, false}, "Playlist: 3 entries, 2 files left out, not written"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPlaylistSummary(c.result, "list.m3u"), c.line);
}

TEST(PlaylistLines, SecondsRoundHalfToEven) {
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{0, 0},  {1.49, 1}, {214.5, 214},  {215.5, 216},     {2.5, 2},
               {-3, 0}, {NAN, 0},  {INFINITY, 0}, {3e9, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(PlaylistSeconds(c.in), c.out) << c.in;
}

// A folder with both tag kinds, equal tracks, a "2/2" disc number, a file in a subfolder
// and one without tags.
class PlaylistRun : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = (dir_.path() / "music").string();
    Put(music_, "01 b.mp3",
        {{{"TIT2", "beta"}, {"TPE1", "Ann"}, {"TALB", "Rock"}, {"TRCK", "2"}, {"TPOS", "1"}},
         false,
         {},
         215});
    Put(music_, "02 a.mp3",
        {{{"TIT2", "Alpha"}, {"TALB", "Rock"}, {"TRCK", "1"}, {"TPOS", "2"}}, false, {}, 187});
    TFile v1only{{}, true, {"gamma", "Cy", "Jazz", "1990", "", 26, 17}, 50};
    Put(music_, "CD2/03 c.mp3", v1only);
    Put(music_, "none.mp3", {});
    Put(music_, "x.mp3",
        {{{"TIT2", "alpha"}, {"TALB", "Jazz"}, {"TRCK", "1"}, {"TPOS", "2/2"}},
         true,
         {"v1 title", "", "", "", "", 9, 0},
         100});
  }
  L Run(PlaylistOrder order, bool extended, std::uint8_t tags = 3, bool noWarnings = false) {
    result_ = {};
    const std::string out = dir_ / "list.m3u";
    StartWorker<Tth_GeneratePlaylist>(host_, nullptr, out, music_, tags, order, extended, false,
                                      true, noWarnings, "ISO-8859-1", &result_);
    return Lines(fixture::ReadText(out));
  }

  fixture::TempDir dir_;
  std::string music_;
  TTestHost host_;
  TPlaylistResult result_;
};

TEST_F(PlaylistRun, EachOrderLineByLine) {
  const struct {
    PlaylistOrder order;
    L lines;
  } cases[] = {
      // B, B + "/" (the second track 1), C, ZA (ID3v1 track 26).
      {PlaylistOrder::TrackOrder,
       {"#EXTM3U", "#EXTINF:187, - Alpha", "02 a.mp3", "#EXTINF:100, - alpha", "x.mp3",
        "#EXTINF:215,Ann - beta", "01 b.mp3", "#EXTINF:50,Cy - gamma", "CD2/03 c.mp3"}},
      // Lower case first, next to its capital: alpha, Alpha, beta, gamma.
      {PlaylistOrder::TitleOrder,
       {"#EXTM3U", "#EXTINF:100, - alpha", "x.mp3", "#EXTINF:187, - Alpha", "02 a.mp3",
        "#EXTINF:215,Ann - beta", "01 b.mp3", "#EXTINF:50,Cy - gamma", "CD2/03 c.mp3"}},
      {PlaylistOrder::AlbumTitleOrder,
       {"#EXTM3U", "#EXTINF:100, - alpha", "x.mp3", "#EXTINF:50,Cy - gamma", "CD2/03 c.mp3",
        "#EXTINF:187, - Alpha", "02 a.mp3", "#EXTINF:215,Ann - beta", "01 b.mp3"}},
      // BC, CB, CB + "/" (disc "2/2" is disc 2, as is "2"), ZA (ID3v1: the track alone).
      {PlaylistOrder::DiscTrackOrder,
       {"#EXTM3U", "#EXTINF:215,Ann - beta", "01 b.mp3", "#EXTINF:187, - Alpha", "02 a.mp3",
        "#EXTINF:100, - alpha", "x.mp3", "#EXTINF:50,Cy - gamma", "CD2/03 c.mp3"}},
  };
  for (const auto& c : cases) {
    host_.errors.clear();
    EXPECT_EQ(Run(c.order, true), c.lines) << int(c.order);
    EXPECT_EQ(host_.errors, L{"No tag found in none.mp3 ."});
    EXPECT_EQ(result_.entries, 4u);
    EXPECT_EQ(result_.leftOut, 1u);
    EXPECT_TRUE(result_.saved);
  }
}

// The alphabetical order opens no file: the one without tags is listed as well.
TEST_F(PlaylistRun, AlphabeticalListsEveryFileUnread) {
  EXPECT_EQ(Run(PlaylistOrder::AlphabeticalOrder, false),
            (L{"01 b.mp3", "02 a.mp3", "CD2/03 c.mp3", "none.mp3", "x.mp3"}));
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_EQ(result_.leftOut, 0u);
  EXPECT_EQ(Run(PlaylistOrder::TrackOrder, false),
            (L{"02 a.mp3", "x.mp3", "01 b.mp3", "CD2/03 c.mp3"}));
}

TEST_F(PlaylistRun, FilesWithoutAUsableTagOrUnreadableAreLeftOut) {
  fs::create_symlink(dir_ / "gone.mp3", music_ + "/broken.mp3");  // collected, cannot be read
  const struct {
    std::uint8_t tags;
    bool noWarnings;
    L lines, errors;
  } cases[] = {
      // An ID3v1-only file is missing when only ID3v2 may be used; no field-wise fallback.
      {2,
       false,
       {"02 a.mp3", "x.mp3", "01 b.mp3"},
       {"Could not read the file broken.mp3 . (No such file or directory)",
        "No tag found in 03 c.mp3 .", "No tag found in none.mp3 ."}},
      // ID3v1 only: x.mp3 by its ID3v1 track 9 (J), before track 26 (ZA).
      {1,
       false,
       {"x.mp3", "CD2/03 c.mp3"},
       {"No tag found in 01 b.mp3 .", "No tag found in 02 a.mp3 .",
        "Could not read the file broken.mp3 . (No such file or directory)",
        "No tag found in none.mp3 ."}},
      {2, true, {"02 a.mp3", "x.mp3", "01 b.mp3"}, {}},
  };
  for (const auto& c : cases) {
    host_.errors.clear();
    host_.failedFiles.clear();
    EXPECT_EQ(Run(PlaylistOrder::TrackOrder, false, c.tags, c.noWarnings), c.lines);
    EXPECT_EQ(host_.errors, c.errors);
    EXPECT_EQ(result_.leftOut, 6 - c.lines.size());
    EXPECT_EQ(host_.failedFiles.size(), 6 - c.lines.size());
  }
}

// A name beginning with "#" is listed as "./#..."; one with a line break cannot be listed:
// it is left out, named in a message, and counted.
TEST(PlaylistNames, HashNamesListedAndLineBreakNamesLeftOut) {
  fixture::TempDir dir;
  const std::string music = dir / "music";
  const TFile song{{{"TIT2", "T"}, {"TPE1", "A"}, {"TRCK", "1"}}, false, {}, 0};
  for (const char* name : {"a.mp3", "#EXTINF:x.mp3", "new\nline.mp3", "cr\r.mp3"})
    Put(music, name, song);
  const std::string out = dir / "list.m3u";
  const struct {
    PlaylistOrder order;
    bool extended, noWarnings;
    L lines;
  } cases[] = {
      {PlaylistOrder::AlphabeticalOrder, false, false, {"./#EXTINF:x.mp3", "a.mp3"}},
      {PlaylistOrder::TrackOrder,
       true,
       false,
       {"#EXTM3U", "#EXTINF:0,A - T", "./#EXTINF:x.mp3", "#EXTINF:0,A - T", "a.mp3"}},
      {PlaylistOrder::TitleOrder, false, true, {"./#EXTINF:x.mp3", "a.mp3"}},
  };
  for (const auto& c : cases) {
    TTestHost host;
    TPlaylistResult result;
    StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, music, 3, c.order, c.extended, false,
                                      false, c.noWarnings, "ISO-8859-1", &result);
    const std::string name = std::to_string(int(c.order));
    EXPECT_EQ(Lines(fixture::ReadText(out)), c.lines) << name;
    const L messages = {
        "The name cr\\r.mp3 holds a line break, which a playlist cannot hold; the file is left "
        "out.",
        "The name new\\nline.mp3 holds a line break, which a playlist cannot hold; the file is "
        "left "
        "out."};
    EXPECT_EQ(host.errors, c.noWarnings ? L{} : messages) << name;
    EXPECT_EQ(host.failedFiles, (L{music + "/cr\r.mp3", music + "/new\nline.mp3"})) << name;
    EXPECT_EQ(result.entries, 2u) << name;
    EXPECT_EQ(result.leftOut, 2u) << name;
    EXPECT_TRUE(result.saved) << name;
    ASSERT_EQ(host.summaries.size(), 1u) << name;
    EXPECT_EQ(host.summaries[0].failed, 2u) << name;
    EXPECT_EQ(host.summaries[0].unchanged, 2u) << name;
  }
}

// The run tells what it did in its own line: every file is only read, so the counts alone
// ("2 unchanged") would not say it.
TEST(PlaylistNames, RunSummaryIsThePlaylistLine) {
  fixture::TempDir dir;
  Put(dir.path(), "a.mp3", {{{"TRCK", "1"}}, false, {}, 0});
  Put(dir.path(), "none.mp3", {});
  TTestHost host;
  StartWorker<Tth_GeneratePlaylist>(host, nullptr, dir / "list.m3u", dir.path().string(), 3,
                                    PlaylistOrder::TrackOrder, false, false, false, true);
  StartWorker<Tth_GeneratePlaylist>(host, nullptr, dir / "no/such/list.m3u", dir.path().string(), 3,
                                    PlaylistOrder::AlphabeticalOrder, false, false, false, true);
  ASSERT_EQ(host.summaries.size(), 2u);
  EXPECT_EQ(FormatRunSummary(host.summaries[0], TRunKind::Changed),
            "Playlist: 1 entry, 1 file left out, written to list.m3u");
  EXPECT_EQ(FormatRunSummary(host.summaries[1], TRunKind::Changed),
            "Playlist: 2 entries, 0 files left out, not written");
}

TEST(PlaylistSave, EmptyFolderGivesAnEmptyOrHeaderOnlyPlaylist) {
  fixture::TempDir dir;
  TTestHost host;
  for (bool extended : {false, true}) {
    const std::string out = dir / (extended ? "x.m3u" : "s.m3u");
    StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, dir.path().string(), 3,
                                      PlaylistOrder::TrackOrder, extended, false, false, false);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fixture::ReadText(out), extended ? "#EXTM3U\n" : "");
  }
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(host.Closed());
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The old playlist is replaced whole, through a file beside it, with no byte-order mark.
TEST(PlaylistSave, ReplacesAnOldPlaylistAndLeavesNothingElse) {
  fixture::TempDir dir;
  const std::string music = dir / "music";
  Put(music, "a.mp3", {{{"TIT2", "\xC3\xA9t\xC3\xA9"}}, false, {}, 0});
  const std::string out = dir / "lists/old.m3u";
  fs::create_directories(dir / "lists");
  fixture::WriteFile(out, fixture::B("old playlist, much longer than the new one\r\n"));
  TTestHost host;
  StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, music, 3, PlaylistOrder::TitleOrder, true,
                                    true, false, false);
  EXPECT_EQ(fixture::ReadText(out),
            "#EXTM3U\n#EXTINF:0, - \xC3\xA9t\xC3\xA9\n" + music + "/a.mp3\n");
  EXPECT_EQ(Names(dir / "lists"), L{"old.m3u"});
}

// A playlist replaces an older playlist and nothing else of the user's: a song (by its name,
// its bytes or its identity), a file not named as a playlist, another file that is no text,
// a folder or a FIFO is left as it is, with the reason in the message and the run counted
// failed.
TEST(PlaylistSave, ReplacesNothingButAPlaylist) {
  struct TCase {
    const char* name;
    std::string output;                                // in the folder of the test
    std::function<void(const std::string&)> existing;  // makes what is at `output`
    const char* refusal;                               // nullptr: replaced
  };
  fixture::TempDir dir;
  const std::string music = dir / "music";
  Put(music, "a.mp3", {{{"TRCK", "1"}}, false, {}, 0});
  // Text, not a song, yet a file of the run: the walk lists it, the reading leaves it out.
  fixture::WriteFile(music + "/b.mp3", fixture::B("plain words\n"));
  auto bytes = [](fixture::Bytes b) {
    return [b](const std::string& path) { fixture::WriteFile(path, b); };
  };
  using fixture::B;
  using fixture::operator+;
  const fixture::Bytes utf16 = {0xFF, 0xFE, '#', 0, 'E', 0, 'X', 0, 'T', 0, '\n', 0};
  const TCase cases[] = {
      {"an old playlist", "old.m3u", bytes(B("#EXTM3U\n#EXTINF:3,A - B\nx.mp3\n")), nullptr},
      {"an empty file", "empty.m3u", bytes({}), nullptr},
      {"an old playlist named .M3U8", "old.M3U8", bytes(B("x.mp3\n")), nullptr},
      {"the user's notes", "notes.txt", bytes(B("my notes\nabout songs\n")),
       "the name is not that of an M3U playlist (.m3u, .m3u8)"},
      {"a UTF-16 playlist", "wide.m3u", bytes(utf16), nullptr},
      {"nothing there", "new.m3u", [](const std::string&) {}, nullptr},
      {"a link to an old playlist", "link.m3u",
       [&](const std::string& path) {
         fixture::WriteFile(dir / "kept.m3u", B("#old\n"));
         fs::create_symlink(dir / "kept.m3u", path);
       },
       nullptr},
      {"a link to a device", "null.m3u",
       [](const std::string& path) { fs::create_symlink("/dev/null", path); },
       "not a regular file"},
      {"a song named as OUTPUT", "song.mp3", bytes(B("ID3")),
       "the name is that of an MP3 file, not of a playlist"},
      {"a playlist named .MP3", "list.MP3", bytes(B("x.mp3\n")),
       "the name is that of an MP3 file, not of a playlist"},
      {"a listed song itself", "music/a.mp3", [](const std::string&) {},
       "the name is that of an MP3 file, not of a playlist"},
      {"a second link of a listed file", "hard.m3u",
       [&](const std::string& path) { fs::create_hard_link(music + "/b.mp3", path); },
       "it is one of the files the playlist lists"},
      {"a link to a listed file", "sym.m3u",
       [&](const std::string& path) { fs::create_symlink(music + "/b.mp3", path); },
       "the name is that of an MP3 file, not of a playlist"},
      {"a song with an ID3v2 tag", "tagged.m3u", bytes(fixture::Id3v2(3, {}, 10)),
       "it begins with an ID3 tag: no playlist"},
      {"MPEG audio", "audio.m3u", bytes(fixture::Frames(fixture::FrameSpec{}, 2, 0x11)),
       "it begins with MPEG audio: no playlist"},
      {"a NUL byte far into the text", "data.m3u",
       bytes(B(std::string(60000, 'x')) + fixture::Bytes{0} + B("x")),
       "it holds NUL bytes: no playlist text"},
      {"a folder", "folder.m3u", [](const std::string& path) { fs::create_directory(path); },
       "Is a directory"},
      {"a FIFO", "fifo.m3u",
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / c.output;
    c.existing(out);
    std::error_code ec;
    const bool regular = fs::is_regular_file(out, ec);
    const fixture::Bytes before = regular ? fixture::ReadFile(out) : fixture::Bytes{};
    TTestHost host;
    TPlaylistResult result;
    StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, music, 3,
                                      PlaylistOrder::AlphabeticalOrder, false, false, false, false,
                                      "ISO-8859-1", &result);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result.saved);
      EXPECT_EQ(fixture::ReadText(out), "a.mp3\nb.mp3\n");
      EXPECT_EQ(fs::is_symlink(out), c.output == "link.m3u");
      EXPECT_TRUE(host.errors.empty()) << host.errors.front();
      continue;
    }
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(host.errors, L{"Could not save the file " + out + " . (" + c.refusal + ")"});
    EXPECT_EQ(host.failedFiles, L{out});
    if (regular) {
      EXPECT_EQ(fixture::ReadFile(out), before);
    }
  }
  EXPECT_EQ(fixture::ReadText(music + "/b.mp3"), "plain words\n");
}

// An old playlist keeps its extended attributes and its other hard links, which see the
// new playlist.
TEST(PlaylistSave, ReplacedPlaylistKeepsAttributesAndHardLinks) {
  fixture::TempDir dir;
  const std::string music = dir / "music";
  Put(music, "a.mp3", {{{"TRCK", "1"}}, false, {}, 0});
  const std::string out = dir / "list.m3u";
  fixture::WriteFile(out, fixture::B("old playlist\n"));
  if (::setxattr(out.c_str(), "user.origin", "mine", 4, 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no user attributes";
  ASSERT_EQ(::link(out.c_str(), (dir / "other.m3u").c_str()), 0);
  TTestHost host;
  StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, music, 3, PlaylistOrder::TrackOrder, false,
                                    true, false, false);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(fixture::ReadText(dir / "other.m3u"), music + "/a.mp3\n");
  char value[8] = {};
  EXPECT_EQ(::getxattr(out.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "mine");
}

// Root writes everywhere, so the child drops to an ordinary user first.
TEST(PlaylistSave, UnwritableFolderKeepsTheOldPlaylist) {
  fixture::TempDir dir;
  const std::string music = dir / "music";
  Put(music, "a.mp3", {{{"TRCK", "1"}}, false, {}, 0});
  const std::string lists = dir / "lists";
  fs::create_directories(lists);
  const std::string out = lists + "/old.m3u";
  fixture::WriteFile(out, fixture::B("old\n"));
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(lists, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        TTestHost host;
        TPlaylistResult result;
        StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, music, 3, PlaylistOrder::TrackOrder,
                                          false, false, false, false, "ISO-8859-1", &result);
        const bool ok =
            host.errors == L{"Could not save the file " + out + " . (Permission denied)"} &&
            !result.saved && result.entries == 1 && host.failedFiles == L{out};
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(fixture::ReadText(out), "old\n");
  EXPECT_EQ(Names(lists), L{"old.m3u"});
}

// A run the user stopped has not seen every file; it writes nothing.
TEST(PlaylistSave, StoppedRunWritesNothing) {
  struct TStoppingHost : TTestHost {
    bool StopRequested() override { return true; }
  } host;
  fixture::TempDir dir;
  Put(dir.path(), "a.mp3", {{{"TRCK", "1"}}, false, {}, 0});
  const std::string out = dir / "list.m3u";
  TPlaylistResult result;
  StartWorker<Tth_GeneratePlaylist>(host, nullptr, out, dir.path().string(), 3,
                                    PlaylistOrder::TrackOrder, false, false, false, false,
                                    "ISO-8859-1", &result);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(result.saved);
}

}  // namespace
