// Several runs over the same files, undone newest first: each undo leaves the files as the
// run before it left them, and the restore's new time (and identity) does not make them
// read as changed since to the older run; a file touched after the restore still does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

#include "UndoFiles.h"
#include "renaming/thRenamingBasic.h"
#include "writing/TagFields.h"
#include "writing/thTagRemoval.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

using TStep = std::function<void(TJournalHost&, const std::string& root)>;

TStep Write(std::string text, TTagField field = tfArtist, std::uint8_t versions = 3) {
  return [text = std::move(text), field, versions](TJournalHost& host, const std::string& root) {
    TagFieldValues values{};
    values[field] = text;
    StartWorker<Tth_WritingBasic>(host, nullptr, root, true, versions, false, false, values,
                                  TagFieldBit(field));
  };
}

TStep Remove(std::uint8_t versions) {
  return [versions](TJournalHost& host, const std::string& root) {
    StartWorker<Tth_TagRemoval>(host, nullptr, root, true, versions, false, false);
  };
}

TStep RenameByTitle(std::string folderFormula) {
  return [folderFormula = std::move(folderFormula)](TJournalHost& host, const std::string& root) {
    const TSpecialCharReplacements underscores = {"_", "_", "_", "_", "_", "_", "_", "_", "_"};
    StartWorker<Tth_RenamingBasic>(host, nullptr, "%Title", root, true, std::uint8_t{3}, false,
                                   false, false, false, true, true, std::uint16_t{1}, folderFormula,
                                   !folderFormula.empty(), underscores);
  };
}

const std::string kLong = "An artist far longer than the old one, " + std::string(150, 'y');

struct TRunsCase {
  const char* name;
  TSong song;
  std::vector<TStep> runs;  // each one run of its own, on the folder holding `cd`
};

// Runs `runs` one after the other on two songs like `song`, then undoes them newest first:
// each undo must give back the tree as the run before left it. A run that changes nothing
// keeps no journal; unless `everyRunChanges` asks otherwise, it is left out of the undos.
void UndoNewestFirst(const TSong& like, const std::vector<TStep>& runs, bool everyRunChanges) {
  TJournalFolder j;
  fixture::TempDir work;
  const std::string root = work.path().string();
  std::filesystem::create_directories(work / "cd");
  for (const char* name : {"a.mp3", "b.mp3"}) {
    TSong song = like;
    song.title = std::string("Song ") + name[0];
    song.v1Title = std::string("V1 Song ") + name[0];
    song.fill = static_cast<std::uint8_t>(name[0]);
    fixture::WriteFile(work / "cd" + "/" + name, Song(song));
  }
  std::vector<std::map<std::string, Bytes>> states{Snapshot(root)};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    TJournalHost host;
    const std::string id =
        j.Journaled(host, "run " + std::to_string(i), [&] { runs[i](host, root); });
    ASSERT_TRUE(host.errors.empty()) << "run " << i << ": " << host.errors.front();
    auto now = Snapshot(root);
    if (now == states.back()) {
      ASSERT_FALSE(everyRunChanges) << "run " << i << " changed nothing";
      EXPECT_TRUE(id.empty()) << "run " << i << " changed nothing and kept a journal";
      continue;
    }
    ids.push_back(id);
    states.push_back(std::move(now));
  }
  for (std::size_t i = ids.size(); i-- > 0;) {
    SCOPED_TRACE("undo of run " + std::to_string(i));
    TJournalHost undoHost;
    j.Undo(undoHost, ids[i]);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    ASSERT_EQ(undoHost.summaries.size(), 1u);
    EXPECT_EQ(undoHost.summaries[0].failed, 0u);
    EXPECT_TRUE(j.Run(ids[i]).undone);
    const auto now = Snapshot(root);
    EXPECT_TRUE(now == states[i]) << "now:\n"
                                  << Listing(now) << "expected:\n"
                                  << Listing(states[i]);
  }
}

class UndoOfSeveralRuns : public ::testing::TestWithParam<TRunsCase> {};

TEST_P(UndoOfSeveralRuns, NewestFirstStepsBackEveryRun) {
  UndoNewestFirst(GetParam().song, GetParam().runs, true);
}

const TRunsCase kRunsCases[] = {
    {"TwoWritesInPlace", TSong{}, {Write("A"), Write("B")}},
    {"ThreeWritesTheMiddleOneRebuilding", TSong{}, {Write("A"), Write(kLong), Write("C")}},
    {"TwoWritesThatRebuild", TSong{.padding = 0}, {Write(kLong), Write(kLong + " too")}},
    {"WriteRenameWithTheFolderWrite",
     TSong{.padding = 0},
     {Write(kLong), RenameByTitle("%Artist"), Write("C", tfAlbum)}},
    {"RenameWithTheFolderThenARebuild",
     TSong{.padding = 0},
     {RenameByTitle("%Artist"), Write(kLong, tfAlbum)}},
};

INSTANTIATE_TEST_SUITE_P(Runs, UndoOfSeveralRuns, ::testing::ValuesIn(kRunsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pair of runs on files with and without an ID3v1 tag (and room in the ID3v2 tag), the
// newer undone first. Runs of one tag and of both see the file's ends apart: what is the
// ID3v1 tag to one is part of the middle to the other, and the newer run's undo, recorded
// over both ends, must still hand the older run's undo the files as that run left them.
struct TRunKind {
  const char* name;
  std::function<TStep(char)> make;  // the run, its values told apart by the letter
  std::uint8_t removes = 0;         // the tags it takes away
  bool renames = false;
};

void PrintTo(const TRunKind& kind, std::ostream* os) {
  *os << kind.name;
}

const TRunKind kRunKinds[] = {
    {"WriteV1", [](char c) { return Write(std::string(1, c) + "1", tfArtist, 1); }},
    {"WriteV2", [](char c) { return Write(std::string(1, c) + "2", tfArtist, 2); }},
    {"WriteBoth", [](char c) { return Write(std::string(1, c) + "3", tfAlbum, 3); }},
    // Past any padding: the file is built anew.
    {"LongV2", [](char c) { return Write(std::string(6000, c), tfComment, 2); }},
    {"RemoveV1", [](char) { return Remove(1); }, 1},
    {"RemoveV2", [](char) { return Remove(2); }, 2},
    {"Rename", [](char) { return RenameByTitle(""); }, 0, true},
};

struct TFileKind {
  const char* name;
  TSong song;
};

void PrintTo(const TFileKind& kind, std::ostream* os) {
  *os << kind.name;
}

const TFileKind kFileKinds[] = {
    {"V1Padded", TSong{}},
    {"V1Tight", TSong{.padding = 0, .lyrics3 = false}},
    {"NoV1Padded", TSong{.v1 = false, .lyrics3 = false}},
    {"NoV1Tight", TSong{.padding = 0, .v1 = false, .lyrics3 = false}},
    {"V1Only", TSong{.v2 = false, .lyrics3 = false}},
};

using TPair = std::tuple<TFileKind, TRunKind, TRunKind>;

// Every file with every older and newer run, but a rename after a removal that left no tag
// to name the files by.
std::vector<TPair> Pairs() {
  std::vector<TPair> pairs;
  for (const TFileKind& file : kFileKinds) {
    const std::uint8_t tags = (file.song.v1 ? 1 : 0) | (file.song.v2 ? 2 : 0);
    for (const TRunKind& older : kRunKinds)
      for (const TRunKind& newer : kRunKinds)
        if (!newer.renames || (tags & ~older.removes) != 0) pairs.emplace_back(file, older, newer);
  }
  return pairs;
}

class UndoOfTwoRuns : public ::testing::TestWithParam<TPair> {};

TEST_P(UndoOfTwoRuns, NewestFirstGivesBackTheTree) {
  const auto& [file, older, newer] = GetParam();
  UndoNewestFirst(file.song, {older.make('a'), newer.make('b')}, false);
}

INSTANTIATE_TEST_SUITE_P(Pairs, UndoOfTwoRuns, ::testing::ValuesIn(Pairs()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_Then" +
         std::get<2>(info.param).name;
});

// The older run's undo takes the later undo's restore for its run's state only while the
// file is as that restore left it.
TEST(UndoOfSeveralRunsTouched, AFileTouchedAfterTheLaterUndoIsChangedSince) {
  TJournalFolder j;
  fixture::TempDir work;
  const std::string root = work.path().string();
  fixture::WriteFile(work / "a.mp3", Song(TSong{}));
  TJournalHost host;
  const std::string first = j.Journaled(host, "A", [&] { Write("A")(host, root); });
  const std::string second = j.Journaled(host, "B", [&] { Write("B")(host, root); });
  j.Undo(host, second);
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (work / "a.mp3").c_str(), times, 0), 0);
  const auto touched = fixture::ReadFile(work / "a.mp3");
  TJournalHost undoHost;
  j.Undo(undoHost, first);
  ASSERT_EQ(undoHost.errors.size(), 1u);
  EXPECT_NE(undoHost.errors[0].find("changed since the run"), std::string::npos)
      << undoHost.errors[0];
  EXPECT_EQ(fixture::ReadFile(work / "a.mp3"), touched);
}

// A second tag behind the one a removal takes (buggy taggers append a second ID3v1 tag, or
// put two ID3v2 tags in front): the undo goes by the ends the removal left, not by what a
// fresh look finds there now, and brings the file back byte for byte.
struct TTwoTagsCase {
  const char* name;
  Bytes file;
  std::uint8_t versions;  // the tags removed
};

Bytes Audio() {
  return fixture::Frames(fixture::FrameSpec{}, 12, 0x42);
}

class UndoOfARemovalBeforeASecondTag : public ::testing::TestWithParam<TTwoTagsCase> {};

TEST_P(UndoOfARemovalBeforeASecondTag, RestoresTheFile) {
  const TTwoTagsCase& c = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string root = work.path().string();
  fixture::WriteFile(work / "two.mp3", c.file);
  TJournalHost host;
  const std::string id = j.Journaled(host, "remove", [&] {
    StartWorker<Tth_TagRemoval>(host, nullptr, root, true, c.versions, false, false);
  });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  ASSERT_NE(fixture::ReadFile(work / "two.mp3"), c.file) << "the removal changed nothing";
  TJournalHost undoHost;
  j.Undo(undoHost, id);
  EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
  EXPECT_EQ(fixture::ReadFile(work / "two.mp3"), c.file);
}

const TTwoTagsCase kTwoTagsCases[] = {
    {"TwoId3v1TagsAtTheEnd",
     Audio() + fixture::Id3v1({"first title", "first artist", "alb", "2000", "c", 5, 12}) +
         fixture::Id3v1({"second title", "second artist", "alb", "2000", "c", 5, 12}),
     std::uint8_t{1}},
    {"TwoEqualId3v1TagsAtTheEnd",
     Audio() + fixture::Id3v1({"same", "same", "alb", "2000", "c", 5, 12}) +
         fixture::Id3v1({"same", "same", "alb", "2000", "c", 5, 12}),
     std::uint8_t{1}},
    {"TwoId3v2TagsInFront",
     fixture::Id3v2(3, fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::Latin1("first"))),
                    20) +
         fixture::Id3v2(
             3, fixture::Frame(3, "TPE1", fixture::TextBody(0, fixture::Latin1("second"))), 20) +
         Audio(),
     std::uint8_t{2}},
};

INSTANTIATE_TEST_SUITE_P(Files, UndoOfARemovalBeforeASecondTag, ::testing::ValuesIn(kTwoTagsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
