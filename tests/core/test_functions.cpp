#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clTrans.h"
#include "core/OperationHost.h"
#include "core/functions.h"
#include "support/Fixture.h"

namespace fs = std::filesystem;
using fixture::TempDir;

namespace {

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fixture::WriteFile(path, fixture::B("x"));
}

std::vector<std::string> List(const std::string& folder, bool recurse,
                              std::string_view ext = ".mp3") {
  std::vector<std::string> out;
  ListFilesWithExtension(folder, recurse, out, ext);
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(ListFilesWithExtension, NameTestAcceptsAnyCaseOfTheExtensionOnly) {
  TempDir dir;
  for (const char* n :
       {"a.mp3", "b.MP3", "c.Mp3", "d.mp3.bak", ".mp3", ".e.mp3", "mp3", "f.mp4", "g.xml"})
    Touch(dir / n);
  std::string d = dir.path().string();
  EXPECT_EQ(Sorted(List(d, false)),
            (std::vector<std::string>{d + "/a.mp3", d + "/b.MP3", d + "/c.Mp3"}));
  EXPECT_EQ(List(d, false, ".xml"), (std::vector<std::string>{d + "/g.xml"}));
}

TEST(ListFilesWithExtension, DotFoldersAreSkippedDesktopHiddenFoldersAreWalked) {
  TempDir dir;
  Touch(dir / ".cache/in-dot-folder.mp3");
  // A folder the desktop hides through the .hidden list is an ordinary folder here.
  Touch(dir / "hidden-by-list/song.mp3");
  fixture::WriteFile(dir / ".hidden", fixture::B("hidden-by-list\n"));
  std::string d = dir.path().string();
  EXPECT_EQ(List(d, true), (std::vector<std::string>{d + "/hidden-by-list/song.mp3"}));
  EXPECT_TRUE(List(d, false).empty());
}

// Hash-ordered file systems return these in a scrambled order; numbering tracks or taking
// titles "by the order of the files" needs name order.
TEST(ListFilesWithExtension, NameOrderWithSubfolderEntriesWhereTheSubfolderIsMet) {
  TempDir dir;
  for (const char* n : {"z.mp3", "B.mp3", "sub/s2.mp3", "a.mp3", "sub/deep/d.mp3", "sub/S1.mp3",
                        "m.mp3", "10.mp3", "02.mp3", "Sub2/x.mp3"})
    Touch(dir / n);
  std::string d = dir.path().string();
  EXPECT_EQ(List(d, true),
            (std::vector<std::string>{d + "/02.mp3", d + "/10.mp3", d + "/a.mp3", d + "/B.mp3",
                                      d + "/m.mp3", d + "/sub/deep/d.mp3", d + "/sub/S1.mp3",
                                      d + "/sub/s2.mp3", d + "/Sub2/x.mp3", d + "/z.mp3"}));
  EXPECT_EQ(FindFirstFileWithExtension(d, true, ".mp3"), d + "/02.mp3");
  EXPECT_EQ(FindFirstFileWithExtension(d + "/sub", false, ".mp3"), d + "/sub/S1.mp3");
}

// Ties past the first eight bytes, names that differ in letter case only, a name that starts
// another, and bytes outside ASCII (after every ASCII character).
TEST(ListFilesWithExtension, NameOrderPastTheFirstBytesAndAcrossLetterCase) {
  TempDir dir;
  for (const char* n : {"abcdefgh2.mp3", "ABCDEFGH1.mp3", "same.mp3", "Same.mp3", "abc.mp3.mp3",
                        "abc.mp3", "zz.mp3", "\xc3\xa9t\xc3\xa9.mp3", "_x.mp3"})
    Touch(dir / n);
  std::string d = dir.path().string() + "/";
  EXPECT_EQ(List(dir.path().string(), false),
            (std::vector<std::string>{d + "_x.mp3", d + "abc.mp3", d + "abc.mp3.mp3",
                                      d + "ABCDEFGH1.mp3", d + "abcdefgh2.mp3", d + "Same.mp3",
                                      d + "same.mp3", d + "zz.mp3", d + "\xc3\xa9t\xc3\xa9.mp3"}));
}

TEST(ListFilesWithExtension, FolderNamedLikeAFileIsCollectedOnlyWithoutRecursion) {
  TempDir dir;
  Touch(dir / "album.mp3/track.mp3");
  std::string d = dir.path().string();
  EXPECT_EQ(List(d, false), (std::vector<std::string>{d + "/album.mp3"}));
  EXPECT_EQ(List(d, true), (std::vector<std::string>{d + "/album.mp3/track.mp3"}));
}

TEST(ListFilesWithExtension, LinkLoopNeitherHangsNorRepeats) {
  TempDir dir;
  Touch(dir / "a/x.mp3");
  Touch(dir / "b/y.mp3");
  fs::create_directory_symlink("..", dir / "a/up");              // loop back to the top
  fs::create_directory_symlink(dir.path() / "b", dir / "a/b2");  // second way into b
  std::string d = dir.path().string();
  std::vector<std::string> got = List(d, true);
  std::vector<std::string> names;
  for (const auto& p : got) names.push_back(fs::path(p).filename().string());
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"x.mp3", "y.mp3"}));
}

TEST(ListFilesWithExtension, BlankMissingAndNonFolderTextsYieldNothing) {
  TempDir dir;
  Touch(dir / "a.mp3");
  // The blank text must not fall back to the current folder.
  std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  EXPECT_TRUE(List("   ", true).empty());
  EXPECT_TRUE(List("", true).empty());
  fs::current_path(cwd);
  EXPECT_TRUE(List(dir / "missing", true).empty());
  EXPECT_TRUE(List(dir / "a.mp3", true).empty());
  EXPECT_EQ(FindFirstFileWithExtension(dir / "missing", true, ".mp3"), "");
}

// Root reads every folder, so the check drops to an ordinary user in a child process.
TEST(ListFilesWithExtension, UnreadableSubfolderIsSkipped) {
  TempDir dir;
  Touch(dir / "ok/a.mp3");
  Touch(dir / "locked/b.mp3");
  std::string d = dir.path().string();
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "ok", fs::perms::all);
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        std::vector<std::string> got = List(d, true);
        std::_Exit(got == std::vector<std::string>{d + "/ok/a.mp3"} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

TEST(ProgressPercent, IsIndexTimesHundredDivCount) {
  struct Case {
    long long index, count;
    int percent;
  } cases[] = {{0, 4, 0},
               {1, 4, 25},
               {3, 4, 75},
               {2, 3, 66},
               {5, 0, 0},
               {0, 0, 0},
               {99'999'999'999LL, 100'000'000'000LL, 99}};
  for (const auto& c : cases)
    EXPECT_EQ(ProgressPercent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

TEST(FormatText, FillsPlaceholdersInOrderAndNeverRescansValues) {
  struct Case {
    const char* templ;
    std::initializer_list<std::string> values;
    const char* out;
  } cases[] = {
      {"Would you like to rename file %s to %s ?",
       {"a.mp3", "b.mp3"},
       "Would you like to rename file a.mp3 to b.mp3 ?"},
      {"%d files of %d", {"3", "7"}, "3 files of 7"},
      {"Could not read the file %s .", {"%s%d.mp3"}, "Could not read the file %s%d.mp3 ."},
      {"%s and %s", {"one"}, "one and %s"},  // too few values: the rest stays
      {"no placeholder", {"x"}, "no placeholder"},
      {"100%% of %s", {"x"}, "100%% of x"},
      {"trailing %", {"x"}, "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.templ, c.values), c.out) << c.templ;
}

TEST(VisibleControls, ShowsWhatATerminalWouldActOn) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain Caf\xc3\xa9 \\ text", "plain Caf\xc3\xa9 \\ text"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("a\0b\n\t\x1f", 6), "a\\x00b\\x0a\\x09\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x80 \xc2\x9b \xc2\x9f", "c1 \\u0080 \\u009b \\u009f"},
      {"not c1 \xc2\xa0 \xc3\x80", "not c1 \xc2\xa0 \xc3\x80"},  // NBSP, A grave
      {"lone \xc2", "lone \\xc2"},
      // Latin-1 bytes, a lone C1 byte, an overlong slash, a surrogate: no UTF-8 characters
      {"caf\xe9 \x9b \xc0\xaf \xed\xa0\x80", "caf\\xe9 \\x9b \\xc0\\xaf \\xed\\xa0\\x80"},
      // they reorder or break the line shown
      {"a\xe2\x80\xae"
       "b\xe2\x80\xa8"
       "c\xe2\x81\xa6"
       "d",
       "a\\u202eb\\u2028c\\u2066d"},
      {"\xe2\x82\xac \xf0\x9f\x8e\xb5", "\xe2\x82\xac \xf0\x9f\x8e\xb5"},  // euro sign, a note
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleControls(c.in), c.out) << c.in;
}

TEST(Trim, RemovesControlCharactersAndBlanksOnly) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");  // UTF-8 bytes above 127 are not blanks
}

namespace {

TRunSummary Summary(std::size_t changed, std::size_t unchanged, std::size_t skipped,
                    std::size_t failed, std::size_t files = 0, bool stopped = false) {
  TRunSummary s;
  s.changed = changed;
  s.unchanged = unchanged;
  s.skipped = skipped;
  s.failed = failed;
  s.files = files != 0 ? files : s.Reached();
  s.stopped = stopped;
  return s;
}

}  // namespace

TEST(FormatRunSummary, CountsStopsAndEmptyRuns) {
  struct TCase {
    TRunSummary summary;
    TRunKind kind;
    const char* line;
  } cases[] = {
      {Summary(5, 0, 3, 0), TRunKind::Written, "8 files: 5 written, 3 skipped, 0 failed"},
      {Summary(5, 1, 2, 0), TRunKind::Renamed,
       "8 files: 5 renamed, 1 unchanged, 2 skipped, 0 failed"},
      {Summary(5, 0, 3, 0), TRunKind::Renamed,
       "8 files: 5 renamed, 0 unchanged, 3 skipped, 0 failed"},
      // unchanged files are named for other runs too when there are any
      {Summary(1, 2, 0, 1), TRunKind::Written,
       "4 files: 1 written, 2 unchanged, 0 skipped, 1 failed"},
      {Summary(2, 0, 0, 0), TRunKind::Removed, "2 files: 2 removed, 0 skipped, 0 failed"},
      {Summary(0, 0, 0, 1), TRunKind::Changed, "1 file: 0 changed, 0 skipped, 1 failed"},
      {Summary(2, 0, 1, 0, 8, true), TRunKind::Written,
       "Stopped after 3 of 8 files: 2 written, 1 skipped, 0 failed"},
      {Summary(0, 0, 0, 0, 8, true), TRunKind::Renamed,
       "Stopped after 0 of 8 files: 0 renamed, 0 unchanged, 0 skipped, 0 failed"},
      {Summary(0, 0, 0, 0, 1, true), TRunKind::Written,
       "Stopped after 0 of 1 file: 0 written, 0 skipped, 0 failed"},
      {Summary(0, 0, 0, 0, 1), TRunKind::Written,
       "Ended early after 0 of 1 file: 0 written, 0 skipped, 0 failed"},
      // an error outside the per-file set ended the run
      {Summary(1, 0, 0, 1, 5), TRunKind::Written,
       "Ended early after 2 of 5 files: 1 written, 0 skipped, 1 failed"},
      {Summary(0, 0, 0, 0), TRunKind::Written, "No MP3 files in this folder"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRunSummary(c.summary, c.kind), c.line);
}

// The folder step is counted apart from the files, one folder in the singular.
TEST(FormatRunSummary, FoldersAreCountedApart) {
  TRunSummary s = Summary(2, 0, 0, 0);
  EXPECT_EQ(FormatFolderSummary(s, TRunKind::Renamed), "");
  s.folders.skipped = 1;
  EXPECT_EQ(FormatFolderSummary(s, TRunKind::Renamed),
            "1 folder: 0 renamed, 0 unchanged, 1 skipped, 0 failed");
  s.folders.renamed = 2;
  EXPECT_EQ(FormatFolderSummary(s, TRunKind::Restored),
            "3 folders: 2 restored, 0 unchanged, 1 skipped, 0 failed");
  EXPECT_EQ(FormatRunSummary(s, TRunKind::Renamed),
            "2 files: 2 renamed, 0 unchanged, 0 skipped, 0 failed");
}

// A run whose counts would not say what it did gives its own line, stopped or not.
TEST(FormatRunSummary, ARunsOwnLineStandsForTheCounts) {
  for (TRunSummary s : {Summary(0, 5, 0, 0), Summary(0, 1, 0, 0, 4, true), Summary(0, 0, 0, 0)}) {
    s.report = "Playlist: 5 entries, 0 files left out, written to a.m3u";
    EXPECT_EQ(FormatRunSummary(s, TRunKind::Changed), s.report);
  }
}

TEST(FormatRunSummary, WordsComeFromTheLanguageFile) {
  TempDir dir;
  fixture::WriteFile(dir / "xx.xml",
                     fixture::B(R"(<l app="Roriroz"><Summary><Files value="Souborů: %d – %s"/>)"
                                R"(<Written value="zapsáno: %d"/><Failed value="chyby: %d"/>)"
                                R"(<Stopped value="Zastaveno po %d z %d: %s"/></Summary></l>)"));
  fixture::WriteFile(dir / "none.xml", fixture::B("<l/>"));
  Translator.LoadLanguageFile(dir / "xx.xml");
  std::string line = FormatRunSummary(Summary(5, 0, 3, 1), TRunKind::Written);
  std::string stopped = FormatRunSummary(Summary(1, 0, 0, 0, 4, true), TRunKind::Written);
  Translator.LoadLanguageFile(dir / "none.xml");  // the defaults again for later tests
  EXPECT_EQ(line, "Souborů: 9 – zapsáno: 5, 3 skipped, chyby: 1");
  EXPECT_EQ(stopped, "Zastaveno po 1 z 4: zapsáno: 1, 0 skipped, chyby: 0");
}
