#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(Trim, RemovesControlCharactersAndBlanksOnly) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");  // UTF-8 bytes above 127 are not blanks
}
