// Character replacement and capitals on real file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RenamingFiles.h"
#include "renaming/thCapitalizeFirstLetter.h"
#include "renaming/thReplacingCharsR.h"
#include "support/TestHost.h"

namespace {

using namespace rename_test;
namespace fs = std::filesystem;

class NameTransforms : public ::testing::Test {
 protected:
  std::string Music(const std::string& rel = "") const {
    return rel.empty() ? dir_ / "music" : dir_ / ("music/" + rel);
  }
  void Replace(std::vector<std::string> pairs, bool confirm = false, bool renameFolder = false,
               bool overwrite = false) {
    StartWorker<Tth_ReplacingCharsR>(host_, nullptr, Music(), std::move(pairs), false, confirm,
                                     false, overwrite, true, renameFolder, kUnderscores,
                                     "ISO-8859-1");
  }
  void Capitalize(bool confirm = false, bool renameFolder = false) {
    StartWorker<Tth_CapitalizeFirstLetter>(host_, nullptr, Music(), false, confirm, false,
                                           renameFolder);
  }

  fixture::TempDir dir_;
  TSummaryHost host_;
};

TEST_F(NameTransforms, EachCommandOnOneName) {
  struct TCase {
    std::string before;
    std::vector<std::string> pairs;  // empty: capitals
    std::string after;
  };
  const TCase cases[] = {
      {"My Song.mp3", {" ", "_"}, "My_Song.mp3"},
      {"My_Song.mp3", {"_", " "}, "My Song.mp3"},
      {"Dvořák – Largo.mp3", DiacriticsPairs(), "Dvorak – Largo.mp3"},
      {"a.mp3", {".", "_"}, "a_mp3"},      // the extension takes part
      {"a b.mp3", {" ", "?"}, "a_b.mp3"},  // a special character is replaced after it
      {"a b.mp3", {" ", "/"}, "a_b.mp3"},
      {"the beatles - let it be.mp3", {}, "The Beatles - Let It Be.mp3"},
      {"don't stop.mp3", {}, "Don't Stop.mp3"},
      {"song.MP3", {}, "Song.mp3"},
      {"žluťoučký kůň.mp3", {}, "Žluťoučký Kůň.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove_all(Music());
    host_ = TSummaryHost();
    Put(Music(c.before), V2Song("A", "T"));
    fixture::Bytes bytes = fixture::ReadFile(Music(c.before));
    if (c.pairs.empty())
      Capitalize();
    else
      Replace(c.pairs);
    EXPECT_EQ(Tree(Music()), std::vector<std::string>{c.after});
    EXPECT_EQ(fixture::ReadFile(Music(c.after)), bytes);
    EXPECT_TRUE(host_.errors.empty());
  }
}

TEST_F(NameTransforms, NothingToReplaceIsStillAskedButNotRenamed) {
  Put(Music("plain.mp3"), V2Song("A", "T"));
  Replace({" ", "_"}, /*confirm=*/true);
  EXPECT_EQ(host_.questions,
            std::vector<std::string>{"Would you like to rename file plain.mp3 to plain.mp3 ?"});
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_EQ(host_.summary.unchanged, 1);
}

TEST_F(NameTransforms, CapitalsNeverReplaceAnExistingFile) {
  TSong lower = V2Song("A", "lower");
  lower.fill = 1;
  Put(Music("song.mp3"), lower);
  Put(Music("Song.mp3"), V2Song("A", "upper"));
  fixture::Bytes lowerBytes = fixture::ReadFile(Music("song.mp3"));
  Capitalize();
  EXPECT_EQ(Tree(Music()), (std::vector<std::string>{"Song.mp3", "song.mp3"}));
  EXPECT_EQ(fixture::ReadFile(Music("song.mp3")), lowerBytes);
  EXPECT_EQ(host_.errors, std::vector<std::string>{
                              "Error occured during renaming file song.mp3 . (File exists)"});
}

TEST_F(NameTransforms, FolderOfTheLastFileIsTransformedToo) {
  fs::create_directories(Music());
  Put(dir_ / "my music/a song.mp3", V2Song("A", "T"));
  StartWorker<Tth_ReplacingCharsR>(host_, nullptr, dir_ / "my music", std::string(" "),
                                   std::string("_"), false, false, false, false, true, true,
                                   kUnderscores);
  EXPECT_TRUE(fs::exists(dir_.path() / "my_music/a_song.mp3"));
  EXPECT_EQ(host_.RenamedFolders(), std::vector<std::string>{dir_ / "my_music"});

  host_ = TSummaryHost();
  Put(dir_ / "dark side/money.mp3", V2Song("A", "T"));
  StartWorker<Tth_CapitalizeFirstLetter>(host_, nullptr, dir_ / "dark side", false, false, false,
                                         true);
  EXPECT_TRUE(fs::exists(dir_.path() / "Dark Side/Money.mp3"));
  EXPECT_EQ(host_.RenamedFolders(), std::vector<std::string>{dir_ / "Dark Side"});
}

// A new name that is empty or begins with a dot would hide the file (or folder) from every
// later run: it is skipped as a blank field, and the folder step after it too.
TEST_F(NameTransforms, ANameThatWouldBeHiddenIsNotUsed) {
  struct TCase {
    std::string folder, file;
    std::vector<std::string> pairs;  // empty: capitals
    std::string fileAfter, folderAfter;
    std::size_t filesSkipped, foldersSkipped;
  };
  const TCase cases[] = {
      {"x", "ab.mp3", {"a", "."}, "ab.mp3", "x", 1, 0},   // ".b.mp3"
      {"x", "a.mp3", {"a.mp3", ""}, "a.mp3", "x", 1, 0},  // nothing left of the name
      {"ab", "c.mp3", {"a", "."}, "c.mp3", "ab", 0, 1},   // the folder would be ".b"
      {".m", "b.mp3", {}, "B.mp3", ".m", 0, 1},           // ".M"
      {"m", "b.mp3", {}, "B.mp3", "M", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.file);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    host_ = TSummaryHost();
    Put(dir_ / (c.folder + "/" + c.file), V2Song("A", "T"));
    if (c.pairs.empty())
      StartWorker<Tth_CapitalizeFirstLetter>(host_, nullptr, dir_ / c.folder, false, false, false,
                                             true);
    else
      StartWorker<Tth_ReplacingCharsR>(host_, nullptr, dir_ / c.folder, c.pairs, false, false,
                                       false, false, true, true, kUnderscores);
    EXPECT_EQ(Tree(dir_.path()),
              (std::vector<std::string>{c.folderAfter + "/", c.folderAfter + "/" + c.fileAfter}));
    EXPECT_TRUE(host_.errors.empty());
    EXPECT_EQ(host_.summary.skipped, c.filesSkipped);
    EXPECT_EQ(host_.summary.folders.skipped, c.foldersSkipped);
  }
}

// With overwriting at equal audio length, a target that cannot be analysed ends the run
// without a message; nothing is lost. (The target comes first in the list: a file whose
// turn is still to come is never a target.)
TEST_F(NameTransforms, UnreadableTargetEndsTheRunQuietly) {
  Put(Music("axb.mp3"), V2Song("A", "T"));
  TSong noFrames = V2Song("B", "T");
  noFrames.frames = 0;
  Put(Music("a_b.mp3"), noFrames);
  Replace({"x", "_"}, false, false, /*overwrite=*/true);
  EXPECT_EQ(Tree(Music()), (std::vector<std::string>{"a_b.mp3", "axb.mp3"}));
  EXPECT_TRUE(host_.errors.empty());
  EXPECT_TRUE(host_.Closed());
  EXPECT_EQ(host_.summary.unchanged, 1u);
  EXPECT_EQ(host_.summary.failed, 1u);  // the run ended with it
  EXPECT_EQ(host_.summary.files, 2u);
}

}  // namespace
