// Formula renaming on real folders: targets that exist, overwriting, questions, failures,
// the folder step and folders made from the formula.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RenamingFiles.h"
#include "core/functions.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "support/TestHost.h"

namespace {

using namespace rename_test;
namespace fs = std::filesystem;

struct TRun {
  std::string formula = "%Artist - (%Track) - %Title";
  bool subDir = false;
  bool confirm = false;
  bool noWarning = false;
  bool overwrite = false;
  bool sameLength = true;
  std::string folderFormula = "%Artist - %Album (%Year)";
  bool renameFolder = false;
  bool createDirs = false;
  bool ignoreBlank = true;
};

class RenameExecutor : public ::testing::Test {
 protected:
  // Everything happens in music/ inside the temporary folder, so a renamed folder stays
  // inside it too.
  std::string Music(const std::string& rel = "") const {
    return rel.empty() ? dir_ / "music" : dir_ / ("music/" + rel);
  }
  std::string Put(const std::string& rel, const TSong& song) const {
    return rename_test::Put(Music(rel), song);
  }
  std::vector<std::string> MusicTree() const { return Tree(Music()); }

  void Run(const TRun& r) {
    if (r.createDirs)
      StartWorker<Tth_Renaming_WithSystemCharsInFormula>(
          host_, owner_, r.formula, Music(), r.subDir, std::uint8_t{3}, r.confirm, r.noWarning,
          r.overwrite, r.sameLength, r.ignoreBlank, true, std::uint16_t{1}, r.folderFormula,
          r.renameFolder, FolderLevels(), "ISO-8859-1");
    else
      StartWorker<Tth_RenamingBasic>(host_, owner_, r.formula, Music(), r.subDir, std::uint8_t{3},
                                     r.confirm, r.noWarning, r.overwrite, r.sameLength,
                                     r.ignoreBlank, true, std::uint16_t{1}, r.folderFormula,
                                     r.renameFolder, kUnderscores, "ISO-8859-1");
    ASSERT_TRUE(host_.Closed());
  }

  fixture::TempDir dir_;
  TSummaryHost host_;
  TWindowHandle owner_ = reinterpret_cast<TWindowHandle>(0x77);
};

TEST_F(RenameExecutor, RenamesEveryFileByItsTagsAndKeepsTheBytes) {
  Put("one.MP3", V2Song("ABBA", "Waterloo", "1"));
  Put("two.mp3", V2Song("AC/DC", "T.N.T.", "02"));
  fixture::Bytes before = fixture::ReadFile(Music("one.MP3"));
  Run({});
  EXPECT_EQ(MusicTree(),
            (std::vector<std::string>{"ABBA - (1) - Waterloo.mp3", "AC_DC - (2) - T.N.T..mp3"}));
  EXPECT_EQ(fixture::ReadFile(Music("ABBA - (1) - Waterloo.mp3")), before);
  EXPECT_EQ(host_.Progress(),
            (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{0, 2}, {1, 2}}));
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_EQ(host_.summary.changed, 2u);
}

TEST_F(RenameExecutor, AnEmptyFolderAsksAndReportsNothing) {
  fs::create_directories(Music("sub"));
  fixture::WriteFile(Music("notes.txt"), fixture::B("x"));
  Run({.subDir = true, .confirm = true, .renameFolder = true});
  EXPECT_TRUE(host_.questions.empty());
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_TRUE(host_.Progress().empty());
  EXPECT_TRUE(host_.RenamedFolders().empty());
}

// An existing target: what stays and what is reported, for each overwrite setting. The
// target's own turn comes first, so it is no file of the run still to be renamed.
TEST_F(RenameExecutor, ExistingTargetIsReplacedOnlyAsTheOptionsAllow) {
  struct TCase {
    const char* what;
    bool overwrite, sameLength;
    int targetFrames;  // the source has 10
    bool replaced;
    std::string error;
  };
  const std::string renameError = "Error occured during renaming file zz-src.mp3 . (File exists)";
  const TCase cases[] = {
      {"overwrite off", false, true, 10, false, renameError},
      {"equal frame counts", true, true, 10, true, ""},
      {"frame counts differ", true, true, 12, false, renameError},
      {"any length", true, false, 12, true, ""},
      {"target without frames", true, true, 0, false,
       "Could not read the file zz-src.mp3 . (no audio frames to compare in X - (1) - T.mp3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    TSong source = V2Song("X", "T");
    source.fill = 1;
    TSong target = V2Song("X", "T");  // its own name already: left as it is
    target.frames = c.targetFrames;
    target.fill = 2;
    Put("zz-src.mp3", source);
    Put("X - (1) - T.mp3", target);
    fixture::Bytes sourceBytes = fixture::ReadFile(Music("zz-src.mp3"));
    fixture::Bytes targetBytes = fixture::ReadFile(Music("X - (1) - T.mp3"));
    Run({.overwrite = c.overwrite, .sameLength = c.sameLength});
    if (c.replaced) {
      EXPECT_EQ(MusicTree(), std::vector<std::string>{"X - (1) - T.mp3"});
      EXPECT_EQ(fixture::ReadFile(Music("X - (1) - T.mp3")), sourceBytes);
      EXPECT_TRUE(host_.errors.empty());
    } else {
      EXPECT_EQ(MusicTree(), (std::vector<std::string>{"X - (1) - T.mp3", "zz-src.mp3"}));
      EXPECT_EQ(fixture::ReadFile(Music("zz-src.mp3")), sourceBytes);
      EXPECT_EQ(fixture::ReadFile(Music("X - (1) - T.mp3")), targetBytes);
      EXPECT_EQ(host_.errors, std::vector<std::string>{c.error});
    }
  }
}

// The first file takes the name; the second would replace it, and two files would become
// one: a name this run gave a file is never a target, whatever the overwrite setting.
TEST_F(RenameExecutor, TwoFilesWithOneNameFirstWinsEvenOverwriting) {
  struct TCase {
    bool overwrite;
    bool createDirs;
    std::string formula, target;
  };
  const TCase cases[] = {
      {false, false, "fixed", "fixed.mp3"},
      {true, false, "fixed", "fixed.mp3"},
      {false, true, "%Artist\\%Title", "Same/Name.mp3"},
      {true, true, "%Artist\\%Title", "Same/Name.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.overwrite ? " overwrite" : " no overwrite"));
    fs::remove_all(Music());
    host_ = TSummaryHost();
    TSong a = V2Song("Same", "Name"), b = V2Song("Same", "Name");
    a.fill = 1;
    b.fill = 2;
    Put("a.mp3", a);
    Put("b.mp3", b);
    fixture::Bytes aBytes = fixture::ReadFile(Music("a.mp3"));
    fixture::Bytes bBytes = fixture::ReadFile(Music("b.mp3"));
    Run({.formula = c.formula,
         .overwrite = c.overwrite,
         .sameLength = false,
         .createDirs = c.createDirs});
    EXPECT_EQ(fixture::ReadFile(Music(c.target)), aBytes);
    EXPECT_EQ(fixture::ReadFile(Music("b.mp3")), bBytes);
    EXPECT_EQ(host_.errors,
              std::vector<std::string>{"Error occured during renaming file b.mp3 . (" +
                                       fs::path(c.target).filename().string() +
                                       " is a file this run renamed from a.mp3)"});
    EXPECT_EQ(host_.summary.changed, 1u);
    EXPECT_EQ(host_.summary.failed, 1u);
  }
}

// The folder step neither: a folder named like a file the loop renamed would replace it.
TEST_F(RenameExecutor, FolderStepNeverReplacesAFileTheRunRenamed) {
  for (bool createDirs : {false, true}) {
    SCOPED_TRACE(createDirs ? "creating folders" : "plain");
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put("a.mp3", V2Song("X", "Same"));
    Put("sub/b.mp3", V2Song("X", "Same"));
    Run({.formula = "%Title",
         .subDir = true,
         .overwrite = true,
         .sameLength = false,
         .folderFormula = "%Title.mp3",
         .renameFolder = true,
         .createDirs = createDirs});
    EXPECT_EQ(MusicTree(), (std::vector<std::string>{"Same.mp3", "sub/", "sub/Same.mp3"}));
    EXPECT_EQ(host_.errors,
              std::vector<std::string>{"Error occured during renaming folder sub . (Same.mp3 is a "
                                       "file this run renamed from a.mp3)"});
    EXPECT_EQ(host_.summary.changed, 2u);
    EXPECT_EQ(host_.summary.folders.failed, 1u);
  }
}

TEST_F(RenameExecutor, QuestionsComeFirstAndADeclinedOneChangesNothing) {
  Put("ABBA - (1) - Waterloo.mp3", V2Song("ABBA", "Waterloo"));  // already named so
  Put("old.mp3", V2Song("Queen", "Innuendo"));
  host_.defaultAnswer = false;
  Run({.confirm = true});
  EXPECT_EQ(MusicTree(), (std::vector<std::string>{"ABBA - (1) - Waterloo.mp3", "old.mp3"}));
  ASSERT_EQ(host_.questions.size(), 2u);
  EXPECT_TRUE(std::count(host_.questions.begin(), host_.questions.end(),
                         "Would you like to rename file old.mp3 to Queen - (1) - Innuendo.mp3 ?"));
  EXPECT_TRUE(std::count(host_.questions.begin(), host_.questions.end(),
                         "Would you like to rename file ABBA - (1) - Waterloo.mp3 to ABBA - (1) - "
                         "Waterloo.mp3 ?"));
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_EQ(host_.summary.skipped, 2u);
}

TEST_F(RenameExecutor, PerFileFailuresAreReportedAndTheRunGoesOn) {
  for (bool noWarning : {false, true}) {
    SCOPED_TRACE(noWarning ? "no warnings" : "warnings");
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put("notag.mp3", TSong{});
    Put("blank.mp3", V2Song("", "Title"));
    fs::create_directories(Music("folder.mp3"));  // listed like a file, cannot be read
    Put("good.mp3", V2Song("A", "B"));
    Run({.noWarning = noWarning});
    EXPECT_EQ(MusicTree(), (std::vector<std::string>{"A - (1) - B.mp3", "blank.mp3", "folder.mp3/",
                                                     "notag.mp3"}));
    std::vector<std::string> errors = host_.errors;
    std::sort(errors.begin(), errors.end());
    if (noWarning)
      EXPECT_TRUE(errors.empty());
    else
      EXPECT_EQ(errors,
                (std::vector<std::string>{"Could not read the file folder.mp3 . (Is a directory)",
                                          "No tag found in notag.mp3 ."}));
    EXPECT_EQ(host_.summary.changed, 1u);
    EXPECT_EQ(host_.summary.skipped, 1u);
    EXPECT_EQ(host_.summary.failed, 2u);
  }
}

// The folder step uses the last listed file, which may sit in a subfolder; every file stays
// in its own folder.
TEST_F(RenameExecutor, FolderOfTheLastListedFileIsRenamedByItsTags) {
  Put("one/a.mp3", V2Song("Alpha", "Song A", "1", "First", "1990"));
  Put("two/b.mp3", V2Song("Beta", "Song B", "2", "Second", "1991"));
  std::vector<std::string> listed;
  ListFilesWithExtension(Music(), true, listed, ".mp3");
  ASSERT_EQ(listed.size(), 2u);
  bool lastIsTwo = listed.back() == Music("two/b.mp3");
  Run({.subDir = true, .renameFolder = true});
  std::string newFolder = lastIsTwo ? "Beta - Second (1991)" : "Alpha - First (1990)";
  std::vector<std::string> expected =
      lastIsTwo ? std::vector<std::string>{"Beta - Second (1991)/",
                                           "Beta - Second (1991)/Beta - (2) - Song B.mp3", "one/",
                                           "one/Alpha - (1) - Song A.mp3"}
                : std::vector<std::string>{"Alpha - First (1990)/",
                                           "Alpha - First (1990)/Alpha - (1) - Song A.mp3", "two/",
                                           "two/Beta - (2) - Song B.mp3"};
  EXPECT_EQ(MusicTree(), expected);
  EXPECT_EQ(host_.RenamedFolders(), std::vector<std::string>{Music(newFolder)});
  EXPECT_EQ(host_.messages.back().msg, WM_PROCESSING_CLOSE);
  EXPECT_EQ(host_.summary.folders.renamed, 1u);
}

TEST_F(RenameExecutor, FolderStepCases) {
  struct TCase {
    const char* what;
    TSong song;
    std::string folderFormula;
    std::vector<bool> answers;  // empty: no questions
    std::string folderAfter;
    std::vector<std::string> renamedMessages;  // folder names under dir_
  };
  TSong dotDot = V2Song("A", "T", "1", "..");
  const TCase cases[] = {
      {"declined: the message still carries the new path",
       V2Song("A", "T"),
       "%Artist",
       {true, false},
       "music",
       {"A"}},
      {"the present name: nothing to do",
       V2Song("A", "T"),
       "%OriginalName",
       {},
       "music",
       {"music"}},
      {"blank last file: no folder step", V2Song("", "T"), "%Artist", {}, "music", {}},
      {"a tag value of \"..\" stays beside the folder", dotDot, "%Album", {}, "_", {"_"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.path() / "music");
    fs::remove_all(dir_.path() / "A");
    fs::remove_all(dir_.path() / "_");
    host_ = TSummaryHost();
    Put("song.mp3", c.song);
    for (bool a : c.answers) host_.ScriptAnswers({a});
    Run({.formula = "%OriginalName",
         .confirm = !c.answers.empty(),
         .folderFormula = c.folderFormula,
         .renameFolder = true});
    EXPECT_TRUE(fs::is_directory(dir_.path() / c.folderAfter));
    EXPECT_TRUE(fs::exists(dir_.path() / c.folderAfter / "song.mp3"));
    std::vector<std::string> expected;
    for (const auto& name : c.renamedMessages) expected.push_back(dir_ / name);
    EXPECT_EQ(host_.RenamedFolders(), expected);
    EXPECT_TRUE(host_.errors.empty());
  }
}

// With overwriting, a file in the way of the new folder name is replaced like any other
// target: at equal audio length only (a folder has none, so it is a reading error), or at
// any length.
TEST_F(RenameExecutor, FolderStepReplacesAFileOnlyAtAnyLength) {
  for (bool sameLength : {true, false}) {
    SCOPED_TRACE(sameLength ? "equal length only" : "any length");
    fs::remove_all(Music());
    fs::remove_all(dir_.path() / "A");
    host_ = TSummaryHost();
    Put("song.mp3", V2Song("A", "T"));
    fixture::WriteFile(dir_ / "A", fixture::B("a file of the folder's new name"));
    Run({.formula = "%OriginalName",
         .overwrite = true,
         .sameLength = sameLength,
         .folderFormula = "%Artist",
         .renameFolder = true});
    if (sameLength) {
      EXPECT_TRUE(fs::exists(Music("song.mp3")));
      EXPECT_TRUE(fs::is_regular_file(dir_.path() / "A"));
      // the folder, not the file, failed
      EXPECT_EQ(host_.errors, std::vector<std::string>{"Error occured during renaming folder music "
                                                       ". (no audio frames to compare in music)"});
      EXPECT_EQ(host_.summary.folders.failed, 1u);
      EXPECT_EQ(host_.summary.failed, 0u);
      EXPECT_TRUE(host_.RenamedFolders().empty());
    } else {
      EXPECT_FALSE(fs::exists(Music()));
      EXPECT_TRUE(fs::exists(dir_.path() / "A/song.mp3"));
      EXPECT_TRUE(host_.errors.empty());
      EXPECT_EQ(host_.RenamedFolders(), std::vector<std::string>{dir_ / "A"});
    }
  }
}

// "\" separates folder levels; "/" and the components "." and ".." never lead anywhere but
// below the file's folder.
TEST_F(RenameExecutor, FoldersFromTheFormulaStayBelowTheFilesFolder) {
  Put("1.mp3", V2Song("ABBA", "Waterloo"));
  Put("2.mp3", V2Song("AC\\DC", "Thunder"));
  Put("3.mp3", V2Song("..", "Up"));
  Put("4.mp3", V2Song("Evil", "..\\..\\..\\escape"));
  Put("5.mp3", V2Song("\\", "/etc/passwd"));
  Run({.formula = "%Artist\\%Title", .createDirs = true});
  EXPECT_EQ(MusicTree(), (std::vector<std::string>{
                             "ABBA/", "ABBA/Waterloo.mp3", "AC/", "AC/DC/", "AC/DC/Thunder.mp3",
                             "Evil/", "Evil/_/", "Evil/_/_/", "Evil/_/_/_/",
                             "Evil/_/_/_/escape.mp3", "_/", "_/Up.mp3", "_etc_passwd.mp3"}));
  EXPECT_EQ(Tree(dir_.path().string()).size(), MusicTree().size() + 1);  // nothing beside music/
  EXPECT_TRUE(host_.errors.empty());
}

TEST_F(RenameExecutor, FolderFormulaMayCreateLevelsBelowTheParent) {
  Put("song.mp3", V2Song("Artist", "T", "1", "Album"));
  Run({.formula = "%OriginalName",
       .folderFormula = "%Artist\\%Album",
       .renameFolder = true,
       .createDirs = true});
  EXPECT_TRUE(fs::exists(dir_.path() / "Artist/Album/song.mp3"));
  EXPECT_FALSE(fs::exists(Music()));
  EXPECT_EQ(host_.RenamedFolders(), std::vector<std::string>{dir_ / "Artist/Album"});
}

TEST_F(RenameExecutor, FolderThatCannotBeCreatedIsARenameError) {
  Put("song.mp3", V2Song("Taken", "T"));
  fixture::WriteFile(Music("Taken"), fixture::B("a file, not a folder"));
  Run({.formula = "%Artist\\%Title", .createDirs = true});
  EXPECT_TRUE(fs::exists(Music("song.mp3")));
  EXPECT_EQ(host_.errors, std::vector<std::string>{
                              "Error occured during renaming file song.mp3 . (Not a directory)"});
}

// A second name of the same file is not an "existing target" to replace, and the source is
// never given up for it.
TEST_F(RenameExecutor, HardLinkedTargetKeepsBothNames) {
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put("src.mp3", V2Song("X", "T"));
    ASSERT_EQ(link(Music("src.mp3").c_str(), Music("X - (1) - T.mp3").c_str()), 0);
    Run({.overwrite = overwrite, .sameLength = false});
    EXPECT_EQ(MusicTree(), (std::vector<std::string>{"X - (1) - T.mp3", "src.mp3"}));
    EXPECT_EQ(host_.errors,
              std::vector<std::string>{"Error occured during renaming file src.mp3 . (X - (1) - "
                                       "T.mp3 is another name of the same file)"});
  }
}

// a.mp3 would take the name of b.mp3, whose own turn is still to come: b.mp3 is no target
// to replace, whatever the overwrite setting; its own rename then goes ahead.
TEST_F(RenameExecutor, AFileOfTheRunNotYetRenamedIsNeverATarget) {
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
    fs::remove_all(Music());
    host_ = TSummaryHost();
    TSong a = V2Song("X", "b"), b = V2Song("X", "c");
    a.fill = 1;
    b.fill = 2;
    Put("a.mp3", a);
    Put("b.mp3", b);
    fixture::Bytes aBytes = fixture::ReadFile(Music("a.mp3"));
    fixture::Bytes bBytes = fixture::ReadFile(Music("b.mp3"));
    Run({.formula = "%Title", .overwrite = overwrite, .sameLength = false});
    EXPECT_EQ(MusicTree(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
    EXPECT_EQ(fixture::ReadFile(Music("a.mp3")), aBytes);
    EXPECT_EQ(fixture::ReadFile(Music("c.mp3")), bBytes);
    EXPECT_EQ(host_.errors, std::vector<std::string>{"Error occured during renaming file a.mp3 . "
                                                     "(b.mp3 is a file of this run not renamed "
                                                     "yet)"});
    EXPECT_EQ(host_.summary.changed, 1u);
    EXPECT_EQ(host_.summary.unchanged, 0u);
    EXPECT_EQ(host_.summary.failed, 1u);
  }
}

// A file whose own turn left it at its name (its rename failed, was declined, or had no name
// to go by) still waits for that rename: a later file of the run never replaces it, even
// overwriting at any length. The later rename fails as a collision; both files stay.
TEST_F(RenameExecutor, AFileOfTheRunLeftAtItsNameIsNeverATarget) {
  struct TCase {
    const char* what;
    TSong a;                    // a.mp3, whose turn comes first; b.mp3 has the title "a"
    std::vector<bool> answers;  // empty: no questions
    std::vector<std::string> errors;
    std::size_t skipped, failed;
  };
  const std::string collision =
      "Error occured during renaming file b.mp3 . (a.mp3 is a file of this run that was not "
      "renamed)";
  const TCase cases[] = {
      {"a swap: its rename met the other file still to come",
       V2Song("X", "b"),
       {},
       {"Error occured during renaming file a.mp3 . (b.mp3 is a file of this run not renamed "
        "yet)",
        collision},
       0,
       2},
      {"no tag to name it by", TSong{}, {}, {"No tag found in a.mp3 .", collision}, 0, 2},
      {"a blank field", V2Song("X", ""), {}, {collision}, 1, 1},
      {"its question declined", V2Song("X", "z"), {false, true}, {collision}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    TSong a = c.a, b = V2Song("X", "a");
    a.fill = 1;
    b.fill = 2;
    Put("a.mp3", a);
    Put("b.mp3", b);
    const fixture::Bytes aBytes = fixture::ReadFile(Music("a.mp3"));
    const fixture::Bytes bBytes = fixture::ReadFile(Music("b.mp3"));
    if (!c.answers.empty()) host_.ScriptAnswers({c.answers[0], c.answers[1]});
    Run({.formula = "%Title",
         .confirm = !c.answers.empty(),
         .overwrite = true,
         .sameLength = false});
    EXPECT_EQ(MusicTree(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_EQ(fixture::ReadFile(Music("a.mp3")), aBytes);
    EXPECT_EQ(fixture::ReadFile(Music("b.mp3")), bBytes);
    EXPECT_EQ(host_.errors, c.errors);
    EXPECT_EQ(host_.summary.changed, 0u);
    EXPECT_EQ(host_.summary.skipped, c.skipped);
    EXPECT_EQ(host_.summary.failed, c.failed);
  }
}

// ".mp3" and "..mp3" would be hidden files that later runs no longer see: such a name is
// not used, and the file is skipped like one with a blank field.
TEST_F(RenameExecutor, ANewNameEmptyOrBeginningWithADotIsNotUsed) {
  struct TCase {
    const char* what;
    TRun run;
    std::string title;
    std::string artist = "A";
  };
  const TCase cases[] = {
      {"empty, blanks kept", {.formula = "%Title", .ignoreBlank = false}, ""},
      {"a dot", {.formula = "%Title"}, "."},
      {"a hidden name", {.formula = "%Title"}, ".hidden"},
      {"an empty last level",
       {.formula = "%Artist\\%Title", .createDirs = true, .ignoreBlank = false},
       ""},
      {"a dot in the last level", {.formula = "%Artist\\%Title", .createDirs = true}, ".x"},
      {"a new folder level that begins with a dot",
       {.formula = "%Artist\\%Title", .createDirs = true},
       "T",
       ".x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put("song.mp3", V2Song(c.artist, c.title));
    Run(c.run);
    EXPECT_EQ(MusicTree(), std::vector<std::string>{"song.mp3"});
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_EQ(host_.summary.skipped, 1u);
  }
  // The folder formula alike: the folder keeps its name, the file is renamed.
  for (const char* album : {"", ".hidden"}) {
    SCOPED_TRACE(std::string("folder ") + album);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put("song.mp3", V2Song("A", "T", "1", album));
    Run({.formula = "%Title",
         .folderFormula = "%Album",
         .renameFolder = true,
         .ignoreBlank = false});
    EXPECT_EQ(MusicTree(), std::vector<std::string>{"T.mp3"});
    EXPECT_EQ(host_.summary.changed, 1u);
    EXPECT_EQ(host_.summary.folders.skipped, 1u);
    EXPECT_TRUE(host_.RenamedFolders().empty());
  }
}

// A tag value's control characters become "_" wherever it goes into a name: the file's
// name, a new folder level and the folder formula. The old name is the user's own and stays.
TEST_F(RenameExecutor, ControlCharactersOfTagValuesNeverReachANewName) {
  struct TCase {
    const char* what;
    TRun run;
    TSong song;
    std::vector<std::string> tree;  // below the temporary folder
    std::string oldName = "song.mp3";
  };
  const TCase cases[] = {
      {"terminal escapes in the title",
       {.formula = "%Title"},
       V2Song("A", "ti\x1b]0;pwned\x07tle\x1b[2J"),
       {"music/", "music/ti_]0;pwned_tle_[2J.mp3"}},
      {"a line break, a tab, DEL, SOH and a C1 CSI",
       {.formula = "%Artist - %Title"},
       V2Song("line one\nline two",
              "tab\there\x7f"
              "del\x01soh\xc2\x9b"
              "31m"),
       {"music/", "music/line one_line two - tab_here_del_soh_31m.mp3"}},
      {"a new folder level",
       {.formula = "%Artist\\%Title", .createDirs = true},
       V2Song("x\ty", "T"),
       {"music/", "music/x_y/", "music/x_y/T.mp3"}},
      {"the folder formula",
       {.formula = "%Title", .folderFormula = "%Album", .renameFolder = true},
       V2Song("A", "T", "1", "new\nalbum"),
       {"new_album/", "new_album/T.mp3"}},
      {"the old name is the user's",
       {.formula = "%OriginalName %Title"},
       V2Song("A", "T\x1bU"),
       {"music/", "music/old\x01 T_U.mp3"},
       "old\x01.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    host_ = TSummaryHost();
    Put(c.oldName, c.song);
    Run(c.run);
    EXPECT_EQ(Tree(dir_.path().string()), c.tree);
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_EQ(host_.summary.changed, 1u);
  }
}

// The folders made for a target go again when the move fails; folders that were there stay.
TEST_F(RenameExecutor, AFailedRenameIntoNewFoldersLeavesNoneBehind) {
  const std::string tooLong(300, 'x');  // no file system takes a name this long
  fs::create_directories(Music("Old"));
  Put("a.mp3", V2Song("New\\Deeper", tooLong));
  Put("b.mp3", V2Song("Old\\New", tooLong));
  Put("c.mp3", V2Song("Made", "Fine"));
  Run({.formula = "%Artist\\%Title", .createDirs = true});
  EXPECT_EQ(MusicTree(),
            (std::vector<std::string>{"Made/", "Made/Fine.mp3", "Old/", "a.mp3", "b.mp3"}));
  EXPECT_EQ(host_.errors, (std::vector<std::string>{
                              "Error occured during renaming file a.mp3 . (File name too long)",
                              "Error occured during renaming file b.mp3 . (File name too long)"}));
}

// A folder step that fails is the folder's failure, named so; the last file's own rename
// stays counted as it went.
TEST_F(RenameExecutor, AFailedFolderRenameIsReportedAsTheFolders) {
  for (bool createDirs : {false, true}) {
    SCOPED_TRACE(createDirs ? "creating folders" : "plain");
    fs::remove_all(Music());
    fs::remove_all(dir_.path() / "Level");
    host_ = TSummaryHost();
    Put("song.mp3", V2Song("A", "T", "1", std::string(300, 'y')));
    Run({.formula = "%Title",
         .folderFormula = createDirs ? "Level\\%Album" : "%Album",
         .renameFolder = true,
         .createDirs = createDirs});
    EXPECT_EQ(MusicTree(), std::vector<std::string>{"T.mp3"});
    EXPECT_FALSE(fs::exists(dir_.path() / "Level"));
    EXPECT_EQ(host_.errors,
              std::vector<std::string>{
                  "Error occured during renaming folder music . (File name too long)"});
    EXPECT_EQ(host_.failedFiles, std::vector<std::string>{Music()});
    EXPECT_EQ(host_.summary.changed, 1u);
    EXPECT_EQ(host_.summary.failed, 0u);
    EXPECT_EQ(host_.summary.folders.failed, 1u);
  }
}

// The system's reason comes with the message: here a folder the user may not write, the
// file's own or the target's. Root may write everywhere, so the child drops to an ordinary
// user first.
TEST_F(RenameExecutor, TheCauseOfAFailedRenameIsInItsMessage) {
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(dir_.path(), fs::perms::all);
  Put("own/a.mp3", V2Song("X", "T"));
  Put("target/b.mp3", V2Song("X", "T"));
  fs::create_directories(Music("target/Locked"));
  fs::permissions(Music(), fs::perms::all);
  fs::permissions(Music("own"), readOnly);
  fs::permissions(Music("target"), fs::perms::all);
  fs::permissions(Music("target/Locked"), readOnly);
  auto renameAsUser = [this] {
    Run({.formula = "Locked\\%Title", .subDir = true, .createDirs = true});
    std::vector<std::string> errors = host_.errors;
    std::sort(errors.begin(), errors.end());
    return errors ==
               std::vector<std::string>{
                   "Error occured during renaming file a.mp3 . (Permission denied)",
                   "Error occured during renaming file b.mp3 . (Permission denied)"} &&
           host_.summary.failed == 2;
  };
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        std::_Exit(renameAsUser() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::permissions(Music("own"), fs::perms::all);
  fs::permissions(Music("target/Locked"), fs::perms::all);
  EXPECT_EQ(MusicTree(), (std::vector<std::string>{"own/", "own/a.mp3", "target/", "target/Locked/",
                                                   "target/b.mp3"}));
}

// A stop ends the run after the file in hand, and the folder step does not run.
TEST_F(RenameExecutor, AStopEndsAfterTheFileInHandWithoutTheFolderStep) {
  for (int stopAfter : {1, 2}) {
    SCOPED_TRACE(stopAfter);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    host_.stopAfter = stopAfter;  // polled before each file and before the folder step
    Put("1.mp3", V2Song("A", "One"));
    Put("2.mp3", V2Song("A", "Two"));
    Run({.formula = "%Title", .renameFolder = true});
    std::vector<std::string> expected = stopAfter == 1
                                            ? std::vector<std::string>{"2.mp3", "One.mp3"}
                                            : std::vector<std::string>{"One.mp3", "Two.mp3"};
    EXPECT_EQ(MusicTree(), expected);
    EXPECT_TRUE(host_.RenamedFolders().empty());
    EXPECT_TRUE(host_.summary.stopped);
    EXPECT_EQ(host_.summary.files, 2u);
    EXPECT_EQ(host_.summary.changed, static_cast<std::size_t>(stopAfter));
    EXPECT_EQ(host_.summary.folders.Reached(), 0u);
  }
}

}  // namespace
