// The moves behind renaming never delete a file to make room.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FailureCause.h"
#include "renaming/FileMove.h"
#include "support/Fixture.h"

namespace {

namespace fs = std::filesystem;

class FileMove : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& text) {
    fixture::WriteFile(dir_ / name, fixture::B(text));
    return dir_ / name;
  }
  std::string Text(const std::string& name) { return fixture::ReadText(dir_ / name); }
  fixture::TempDir dir_;
};

TEST_F(FileMove, NoReplaceLeavesAnExistingTarget) {
  std::string a = Make("a", "A"), b = Make("b", "B");
  ClearFailureCause();
  EXPECT_FALSE(MoveNoReplace(a, b));
  EXPECT_EQ(TakeFailureCause(), "File exists");
  EXPECT_EQ(Text("a"), "A");
  EXPECT_EQ(Text("b"), "B");
  EXPECT_TRUE(MoveNoReplace(a, dir_ / "c"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(Text("c"), "A");
}

TEST_F(FileMove, ReplacingSwapsTheTargetInOneStep) {
  std::string a = Make("a", "A"), b = Make("b", "B");
  EXPECT_TRUE(MoveReplacing(a, b));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(Text("b"), "A");
  // a folder is no file to replace
  fs::create_directories(dir_ / "folder");
  std::string c = Make("c", "C");
  EXPECT_FALSE(MoveReplacing(c, dir_ / "folder"));
  EXPECT_EQ(TakeFailureCause(), "Is a directory");
  EXPECT_EQ(Text("c"), "C");
}

// folder-cannot-replace-file: a plain rename refuses to put a folder where a file is.
TEST_F(FileMove, FolderTakesThePlaceOfAFile) {
  fs::create_directories(dir_ / "album");
  Make("album/song", "S");
  Make("Artist", "in the way");
  EXPECT_TRUE(MoveReplacing(dir_ / "album", dir_ / "Artist"));
  EXPECT_FALSE(fs::exists(dir_ / "album"));
  EXPECT_EQ(Text("Artist/song"), "S");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(FileMove, SecondHardLinkIsNeitherReplacedNorGivenUp) {
  std::string a = Make("a", "A");
  ASSERT_EQ(link(a.c_str(), (dir_ / "b").c_str()), 0);
  EXPECT_TRUE(IsSameFile(a, dir_ / "b"));
  EXPECT_FALSE(MoveNoReplace(a, dir_ / "b"));
  EXPECT_FALSE(MoveReplacing(a, dir_ / "b"));
  EXPECT_EQ(Text("a"), "A");
  EXPECT_EQ(Text("b"), "A");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(FileMove, FoldersMoveAndAreCreatedAllLevelsDeep) {
  fs::create_directories(dir_ / "x/inner");
  fs::create_directories(dir_ / "y");
  EXPECT_FALSE(MoveNoReplace(dir_ / "x", dir_ / "y"));
  EXPECT_TRUE(MoveNoReplace(dir_ / "x", dir_ / "z"));
  EXPECT_TRUE(fs::is_directory(dir_ / "z/inner"));
}

// The folders a step made are known, so a failed step can take back what it made and
// nothing else.
TEST_F(FileMove, MissingFoldersAreCreatedAndTakenBackInnermostFirst) {
  fs::create_directories(dir_ / "p");
  std::vector<std::string> created;
  EXPECT_TRUE(CreateMissingFolders(dir_ / "p/q//r/", created));
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q/r"));
  EXPECT_EQ(created, (std::vector<std::string>{dir_ / "p/q", dir_ / "p/q//r"}));
  Make("p/q/kept", "K");
  RemoveCreatedFolders(created);  // q is not empty: it stays, r goes
  EXPECT_FALSE(fs::exists(dir_ / "p/q/r"));
  EXPECT_EQ(Text("p/q/kept"), "K");

  Make("file", "F");
  created.clear();
  ClearFailureCause();
  EXPECT_TRUE(CreateMissingFolders(dir_ / "p", created));
  EXPECT_FALSE(CreateMissingFolders(dir_ / "file/sub", created));
  EXPECT_EQ(TakeFailureCause(), "Not a directory");
  EXPECT_EQ(created, std::vector<std::string>{});
}

}  // namespace
