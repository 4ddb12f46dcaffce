// Runs that change the same file more than once (a window run of several features, an undo
// of such a run, a write and a rename with folders): the undo takes back every step, the
// restore of a later one does not make the file read as changed since to an earlier one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "UndoFiles.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

void Write(TJournalHost& host, const std::string& folder, const std::string& text,
           TTagField field = tfTitle) {
  TagFieldValues values{};
  values[field] = text;
  StartWorker<Tth_WritingBasic>(host, nullptr, folder, true, std::uint8_t{3}, false, false, values,
                                TagFieldBit(field));
}

TSpecialCharReplacements Underscores() {
  return {"_", "_", "_", "_", "_", "_", "_", "_", "_"};
}

// The files by `formula`, the folder by `folderFormula` when there is one.
void Rename(TJournalHost& host, const std::string& folder, const std::string& formula,
            const std::string& folderFormula) {
  StartWorker<Tth_RenamingBasic>(host, nullptr, formula, folder, false, std::uint8_t{3}, false,
                                 false, false, false, true, true, std::uint16_t{1}, folderFormula,
                                 !folderFormula.empty(), Underscores());
}

// As --create-dirs: a backslash of `formula` makes a folder level.
void RenameIntoFolders(TJournalHost& host, const std::string& folder, const std::string& formula) {
  TSpecialCharReplacements levels = Underscores();
  levels[0] = "\\";
  StartWorker<Tth_Renaming_WithSystemCharsInFormula>(
      host, nullptr, formula, folder, false, std::uint8_t{3}, false, false, false, false, true,
      true, std::uint16_t{1}, std::string(), false, levels);
}

// A long title: the tag has no room for it, so the write builds each file anew.
const std::string kLong = "A title far longer than the old one, " + std::string(150, 'x');

struct TTwiceCase {
  const char* name;
  TSong song;
  // The steps of one run over the folder `music` (inside `root`).
  std::function<void(TJournalHost&, const std::string& root, const std::string& music)> run;
  // Other names of the files, made in `root` before the run; none when null.
  std::function<void(const std::string& root, const std::string& music)> names = nullptr;
};

using fixture::Links;

// Each name of a.mp3 and b.mp3 of `music` (in the folder "other" of `root`): a hard link of
// a.mp3, a symlink to b.mp3.
void OtherNames(const std::string& root, const std::string& music) {
  std::filesystem::create_directory(root + "/other");
  std::filesystem::create_hard_link(music + "/a.mp3", root + "/other/x.mp3");
  std::filesystem::create_symlink(music + "/b.mp3", root + "/other/y.mp3");
}

class UndoOfAFileChangedTwice : public ::testing::TestWithParam<TTwiceCase> {};

// The run, its undo, the undo of the undo, and its undo: each leaves the files as they were
// before the run it takes back, with no file reported.
TEST_P(UndoOfAFileChangedTwice, EveryStepIsTakenBack) {
  const TTwiceCase& c = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "cd";
  std::filesystem::create_directories(music);
  for (const char* name : {"a.mp3", "b.mp3"}) {
    TSong song = c.song;
    song.title = std::string("Song ") + name[0];
    song.fill = static_cast<std::uint8_t>(name[0]);
    fixture::WriteFile(music + "/" + name, Song(song));
  }
  const std::string root = work.path().string();
  if (c.names) c.names(root, music);
  const auto before = Snapshot(root);
  const auto links = Links(root);
  TJournalHost host;
  const std::string id = j.Journaled(host, c.name, [&] { c.run(host, root, music); });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const auto after = Snapshot(root);
  ASSERT_NE(after, before);
  const auto linksAfter = Links(root);

  std::string last = id;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round == 0 ? "undo" : round == 1 ? "undo of the undo" : "its undo");
    TJournalHost undoHost;
    last = j.Undo(undoHost, last);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    ASSERT_EQ(undoHost.summaries.size(), 1u);
    EXPECT_EQ(undoHost.summaries[0].failed, 0u);
    const auto now = Snapshot(root);
    const auto& expected = round % 2 == 0 ? before : after;
    EXPECT_TRUE(now == expected) << "now:\n" << Listing(now) << "expected:\n" << Listing(expected);
    EXPECT_EQ(Links(root), round % 2 == 0 ? links : linksAfter);
  }
}

const TTwiceCase kTwiceCases[] = {
    {"TwoWritesInPlace", TSong{},
     [](TJournalHost& h, const std::string&, const std::string& m) {
       Write(h, m, "First");
       Write(h, m, "Second");
     }},
    {"TwoWritesThatRebuild", TSong{.padding = 0},
     [](TJournalHost& h, const std::string&, const std::string& m) {
       Write(h, m, kLong);
       Write(h, m, kLong + " and more");
     }},
    {"WriteThenRenameWithTheFolder", TSong{.padding = 0},
     [](TJournalHost& h, const std::string&, const std::string& m) {
       Write(h, m, kLong, tfAlbum);
       Rename(h, m, "%Title", "%Artist");
     }},
    {"RenameWithTheFolderThenWrite", TSong{.padding = 0},
     [](TJournalHost& h, const std::string& root, const std::string& m) {
       Rename(h, m, "%Title", "%Artist");
       Write(h, root + "/Old Artist", kLong);
     }},
    // Each of two runs reached the files under a name of its own: the undo of the later one
    // went through the other name.
    {"TwoWritesInPlaceUnderTwoNames", TSong{},
     [](TJournalHost& h, const std::string& root, const std::string& m) {
       Write(h, m, "First");
       Write(h, root + "/other", "Second");
     },
     OtherNames},
    {"TwoWritesThatRebuildUnderTwoNames", TSong{.padding = 0},
     [](TJournalHost& h, const std::string& root, const std::string& m) {
       Write(h, m, kLong);
       Write(h, root + "/other", kLong + " and more");
     },
     OtherNames},
    {"RenameIntoNewFoldersThenWriteThenRenameWithTheFolder", TSong{.padding = 0},
     [](TJournalHost& h, const std::string&, const std::string& m) {
       RenameIntoFolders(h, m, "deep\\%Artist\\%Title");
       Write(h, m + "/deep/Old Artist", kLong, tfAlbum);
       Rename(h, m + "/deep/Old Artist", "%Title - %Artist", "%Album");
     }},
};

INSTANTIATE_TEST_SUITE_P(Runs, UndoOfAFileChangedTwice, ::testing::ValuesIn(kTwiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace undo_test;

// Two runs over the same files, each writing some tag versions; undone newest first, each undo
// takes its run back, and the older run's undo finds the files as that run left them.
struct TPairCase {
  const char* name;
  std::uint8_t first, second;  // tag versions: 1 ID3v1, 2 ID3v2, 3 both
};

class UndoOfTwoRunsNewestFirst : public ::testing::TestWithParam<TPairCase> {};

TEST_P(UndoOfTwoRunsNewestFirst, BringsBackEachState) {
  const TPairCase& c = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "cd";
  std::filesystem::create_directories(music);
  fixture::WriteFile(music + "/a.mp3", Song(TSong{.v1 = false, .lyrics3 = false}));
  const auto before = Snapshot(music);
  auto write = [&](std::uint8_t versions, TTagField field, const std::string& text) {
    TagFieldValues values{};
    values[field] = text;
    TJournalHost host;
    const std::string id = j.Journaled(host, "write", [&] {
      StartWorker<Tth_WritingBasic>(host, nullptr, music, false, versions, false, false, values,
                                    TagFieldBit(field));
    });
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    return id;
  };
  const std::string first = write(c.first, tfArtist, "A1");
  const auto afterFirst = Snapshot(music);
  const std::string second = write(c.second, tfAlbum, "B1");
  for (const auto& [id, expected] : {std::pair{second, afterFirst}, std::pair{first, before}}) {
    // The clock files are stamped with moves in ticks: the undo's write must fall after the
    // times the runs recorded, or any file would pass for untouched since.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TJournalHost host;
    j.Undo(host, id);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    EXPECT_TRUE(Snapshot(music) == expected) << (id == second ? "the newer" : "the older");
  }
}

const TPairCase kPairs[] = {
    {"V2ThenV1", 2, 1},
    {"BothThenV1", 3, 1},
    {"V2ThenV2", 2, 2},
    {"BothThenBoth", 3, 3},
};

INSTANTIATE_TEST_SUITE_P(Runs, UndoOfTwoRunsNewestFirst, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
