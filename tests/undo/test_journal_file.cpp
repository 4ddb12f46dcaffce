// The journal file and folder: what survives damage to a file's end, and which runs the
// folder keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "UndoFiles.h"
#include "core/ByteReader.h"
#include "tags/MPEGaudio.h"
#include "undo/JournalFormat.h"
#include "undo/TagRegions.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

std::vector<std::string> Ids(const TJournalStore& store) {
  std::vector<std::string> ids;
  for (const auto& run : store.ListRuns()) ids.push_back(run.id);
  return ids;
}

// A journal of three tag entries over three files, to damage.
struct TThreeEntries {
  TJournalFolder j;
  fixture::TempDir work;
  std::vector<std::string> paths;
  std::map<std::string, Bytes> before;
  std::string id;

  TThreeEntries() {
    for (int i = 0; i < 3; ++i) {
      paths.push_back(work / ("s" + std::to_string(i) + ".mp3"));
      fixture::WriteFile(paths.back(), Song({.fill = static_cast<std::uint8_t>(i + 1)}));
    }
    before = Snapshot(work.path().string());
    TJournalHost host;
    id = j.Journaled(host, "write", [&] {
      TagFieldValues values{};
      values[tfTitle] = "New";
      StartWorker<Tth_WritingBasic>(host, nullptr, work.path().string(), false, std::uint8_t{3},
                                    false, false, values, TagFieldBit(tfTitle));
    });
  }
  std::string File() { return j.Run(id).path; }
};

// Where the records of a journal file end, one offset per record.
std::vector<std::size_t> RecordEnds(const Bytes& file) {
  std::vector<std::size_t> ends;
  ByteReader r(file);
  r.skip(journal::kHeaderSize);
  while (!r.atEnd()) {
    const std::uint32_t n = r.u32be();
    r.skip(std::size_t{n} + 4);
    if (!r.ok()) break;
    ends.push_back(r.position());
  }
  return ends;
}

// A kill during an append leaves a record cut short, or bytes that are none: the records
// before it still undo their files, and nothing past it is read.
TEST(JournalFile, ADamagedTailIsIgnoredAndTheRecordsBeforeItStillUndo) {
  struct TDamage {
    const char* name;
    std::function<void(Bytes&, const std::vector<std::size_t>&)> apply;
    std::size_t filesRestored;
  };
  // Records: header, run, then before/after per file, then the end of the run.
  const TDamage damages[] = {
      {"last record cut short", [](Bytes& f, auto&) { f.resize(f.size() - 3); }, 3},
      {"garbage appended",
       [](Bytes& f, auto&) {
         f.insert(f.end(), {0x00, 0x00, 0x01, 0x00, 9});
       },
       3},
      {"huge length appended",
       [](Bytes& f, auto&) {
         f.insert(f.end(), {0xFF, 0xFF, 0xFF, 0xF0});
       },
       3},
      {"third file's after cut",
       [](Bytes& f, const std::vector<std::size_t>& ends) { f.resize(ends[6] - 5); }, 3},
      {"third file's after cut, zeros after it",
       [](Bytes& f, const std::vector<std::size_t>& ends) {
         f.resize(ends[6] - 5);
         f.resize(f.size() + 4096, 0);
       },
       3},
      {"the run's end damaged",
       [](Bytes& f, const std::vector<std::size_t>& ends) { f[ends[6] + 6] ^= 0x40; }, 3},
      {"second file's before cut",
       [](Bytes& f, const std::vector<std::size_t>& ends) { f.resize(ends[2] + 7); }, 1},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(d.name);
    TThreeEntries t;
    Bytes file = fixture::ReadFile(t.File());
    const auto ends = RecordEnds(file);
    ASSERT_EQ(ends.size(), 8u);
    d.apply(file, ends);
    fixture::WriteFile(t.File(), file);

    auto parsed = journal::Parse(file);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->damagedTail);
    EXPECT_FALSE(parsed->damaged) << "a cut tail is no damage";
    TJournalHost host;
    t.j.Undo(host, t.id);
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, d.filesRestored);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    for (std::size_t i = 0; i < d.filesRestored; ++i)
      EXPECT_EQ(fixture::ReadFile(t.paths[i]), t.before.at(ExtractFileName(t.paths[i])));
    // The mark goes where the damage was, so it is read.
    EXPECT_TRUE(t.j.Run(t.id).undone);
  }
}

// Damage with sound records after it is no cut tail: the run is listed as damaged, its undo
// restores what can be read, tells of the rest and leaves the run undoable.
TEST(JournalFile, DamageInTheMiddleIsToldAndTheRunIsNotMarkedUndone) {
  struct TDamage {
    const char* name;
    std::size_t record;  // the damaged one (its end's index, less one)
    std::size_t filesRestored;
  };
  const TDamage damages[] = {
      {"second file's before", 2, 1},
      {"third file's before", 4, 2},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(d.name);
    TThreeEntries t;
    Bytes file = fixture::ReadFile(t.File());
    const auto ends = RecordEnds(file);
    ASSERT_EQ(ends.size(), 8u);
    file[ends[d.record] + 20] ^= 0x40;
    fixture::WriteFile(t.File(), file);

    const TJournalRunInfo run = t.j.Run(t.id);
    EXPECT_TRUE(run.damaged);
    EXPECT_EQ(run.damagedAt, ends[d.record]);
    TJournalHost host;
    t.j.Undo(host, t.id);
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, d.filesRestored);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("damaged at byte " + std::to_string(ends[d.record])),
              std::string::npos)
        << host.errors[0];
    EXPECT_EQ(host.failedFiles, std::vector<std::string>{run.path});
    for (std::size_t i = 0; i < d.filesRestored; ++i)
      EXPECT_EQ(fixture::ReadFile(t.paths[i]), t.before.at(ExtractFileName(t.paths[i])));
    EXPECT_NE(fixture::ReadFile(t.paths[2]), t.before.at(ExtractFileName(t.paths[2])));
    EXPECT_FALSE(t.j.Run(t.id).undone);
  }
}

// A damaged header, or a journal of another format (an older version's after an upgrade),
// is listed with the cause, dated by its name; its undo says why it cannot be taken back.
TEST(JournalFile, AJournalThatCannotBeReadIsListedWithTheCause) {
  struct THeaderDamage {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* cause;
  };
  const THeaderDamage damages[] = {
      {"magic", 3, 'X', "damaged header"},
      {"version", 9, 9, "a journal of format 9; this version reads formats 2 to 3"},
  };
  for (const THeaderDamage& d : damages) {
    SCOPED_TRACE(d.name);
    TThreeEntries t;
    const TJournalRunInfo sound = t.j.Run(t.id);
    Bytes file = fixture::ReadFile(t.File());
    file[d.at] = d.value;
    fixture::WriteFile(t.File(), file);
    const auto written = Snapshot(t.work.path().string());

    const auto runs = t.j.store.ListRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, t.id);
    EXPECT_EQ(runs[0].unreadable, d.cause);
    EXPECT_LE(std::abs(runs[0].startedNs - sound.startedNs), std::int64_t{1000000000});
    ASSERT_TRUE(t.j.store.NewestUndoable());
    EXPECT_EQ(t.j.store.NewestUndoable()->id, t.id) << "not passed over";
    TJournalHost host;
    t.j.Undo(host, t.id);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find(d.cause), std::string::npos) << host.errors[0];
    EXPECT_EQ(Snapshot(t.work.path().string()), written);
  }
}

// A run that ends without its end (a kill; here a child that exits without a word) leaves
// the space its journal reserved ahead: zeros after the last record, read as the end and
// not as damage. Its files are undone all the same.
TEST(JournalFile, TheSpaceAKilledRunReservedReadsAsTheEnd) {
  TJournalFolder j;
  fixture::TempDir work;
  for (int i = 0; i < 3; ++i)
    fixture::WriteFile(work / ("s" + std::to_string(i) + ".mp3"),
                       Song({.fill = static_cast<std::uint8_t>(i + 1)}));
  const auto before = Snapshot(work.path().string());
  const pid_t pid = ::fork();
  if (pid == 0) {
    TJournalHost host;
    host.journal = j.store.StartRun("killed", {});
    TagFieldValues values{};
    values[tfTitle] = "New";
    StartWorker<Tth_WritingBasic>(host, nullptr, work.path().string(), false, std::uint8_t{3},
                                  false, false, values, TagFieldBit(tfTitle));
    ::_exit(host.errors.empty() ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto runs = j.store.ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].complete);
  EXPECT_EQ(runs[0].files, 3u);
  const Bytes file = fixture::ReadFile(runs[0].path);
  auto parsed = journal::Parse(file);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->damagedTail);
  ASSERT_LT(parsed->soundLength, file.size()) << "the space reserved ahead is left";
  EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(parsed->soundLength),
                          file.end(), [](std::uint8_t b) { return b == 0; }));
  for (const auto& e : parsed->entries) EXPECT_TRUE(e.tagAfter && e.tagAfter->done);

  TJournalHost host;
  const std::string undo = j.Undo(host, runs[0].id);
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(Snapshot(work.path().string()), before);
  // The mark replaced the zeros; an ended run gives its reserved space back.
  for (const auto& run : j.store.ListRuns()) {
    const Bytes bytes = fixture::ReadFile(run.path);
    auto again = journal::Parse(bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->soundLength, bytes.size()) << run.id;
  }
}

// A journal of several steps of reserved space, some records across the end of a step and
// one larger than a step: every entry reads back and undoes its file, whether the run ended
// or was killed (a child that exits without ending it).
TEST(JournalFile, EntriesAcrossTheStepsOfReservedSpaceAllUndo) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    TJournalFolder j;
    fixture::TempDir work;
    std::vector<Bytes> tags;
    for (int i = 0; i < 24; ++i) {
      // Pictures of odd sizes put the records' ends anywhere; the eighth is 1.5 MiB.
      const std::size_t picture = i == 7 ? (std::size_t{3} << 19) : 40000 + 23456 * i;
      Bytes data = fixture::B("image/png") + Bytes{0, 3, 0} +
                   fixture::Repeat(static_cast<std::uint8_t>(i + 1), picture);
      tags.push_back(
          fixture::Id3v2(3,
                         fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::B("Old"))) +
                             fixture::Frame(3, "APIC", data),
                         4096));
      fixture::WriteFile(work / ("s" + std::to_string(i) + ".mp3"),
                         tags.back() + fixture::Frames(fixture::FrameSpec{}, 4, 0x22));
    }
    const auto before = Snapshot(work.path().string());
    auto write = [&](TJournalHost& host) {
      TagFieldValues values{};
      values[tfTitle] = "New";
      StartWorker<Tth_WritingBasic>(host, nullptr, work.path().string(), false, std::uint8_t{2},
                                    false, false, values, TagFieldBit(tfTitle));
    };
    std::string id;
    if (killed) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        TJournalHost host;
        host.journal = j.store.StartRun("killed", {});
        write(host);
        ::_exit(host.errors.empty() ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(j.store.ListRuns().size(), 1u);
      id = j.store.ListRuns()[0].id;
    } else {
      TJournalHost host;
      id = j.Journaled(host, "write", [&] { write(host); });
      ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    }
    const Bytes file = fixture::ReadFile(j.Run(id).path);
    ASSERT_GT(file.size(), std::size_t{4} << 20) << "the journal spans several steps";
    auto parsed = journal::Parse(file);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->damagedTail);
    EXPECT_FALSE(parsed->damaged);
    EXPECT_EQ(parsed->ended, !killed);
    ASSERT_EQ(parsed->entries.size(), tags.size());
    std::size_t matched = 0;
    for (const auto& e : parsed->entries) {
      ASSERT_TRUE(e.tagBefore && e.tagAfter && e.tagAfter->done);
      matched += std::count(tags.begin(), tags.end(), e.tagBefore->leading) == 1;
    }
    EXPECT_EQ(matched, tags.size()) << "each entry keeps its file's tag whole";
    EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(parsed->soundLength),
                            file.end(), [](std::uint8_t b) { return b == 0; }));

    TJournalHost host;
    j.Undo(host, id);
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    EXPECT_EQ(Snapshot(work.path().string()), before);
  }
}

// An ID3v2 write keeps the leading tag alone: the trailing tags it did not touch are not in
// its entry, and its undo leaves them as they are by then (here: retagged after a run that
// did not see its change end).
TEST(JournalFile, AnID3v2WriteKeepsNoTrailingTagsAndItsUndoLeavesThemAsTheyAre) {
  TJournalFolder j;
  fixture::TempDir work;
  const std::string path = work / "song.mp3";
  const Bytes original = Song({});
  fixture::WriteFile(path, original);
  auto regionsOf = [](const std::string& p) {
    TReadFile file;
    EXPECT_TRUE(file.Open(p));
    auto regions = FindTagRegions(file);
    EXPECT_TRUE(regions);
    return regions.value_or(TTagRegions{});
  };
  const TTagRegions old = regionsOf(path);
  ASSERT_GT(old.TrailingLength(), 128) << "Lyrics3 and ID3v1";

  TRunJournal journal(j.store.Folder(), "v2", {});
  ASSERT_TRUE(journal.BeforeTagWrite(path, {.leading = true, .trailing = false}, nullptr));
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(path));
  audio.ID3v2().SetTitle("New Title, " + std::string(5000, 'x'));  // a rebuild
  bool v1Ok = false, v2Ok = false;
  ASSERT_TRUE(audio.WriteTags(path, false, true, v1Ok, v2Ok));
  // Another program's change in place: the ID3v1 title.
  Bytes changed = fixture::ReadFile(path);
  const std::string title = "Retagged";
  std::copy(title.begin(), title.end(), changed.end() - 125);
  fixture::WriteFile(path, changed);
  journal.Finish();
  const Bytes retagged = fixture::ReadFile(path);
  const TTagRegions now = regionsOf(path);

  auto parsed = j.store.ReadRun(j.Run(journal.Id()));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), 1u);
  const auto& kept = *parsed->entries[0].tagBefore;
  EXPECT_FALSE(kept.ends.trailing);
  EXPECT_TRUE(kept.trailing.empty());
  EXPECT_EQ(kept.leading.size(), static_cast<std::size_t>(old.leading));

  TJournalHost host;
  j.Undo(host, journal.Id());
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  Bytes expected(original.begin(), original.begin() + old.leading);
  expected.insert(expected.end(), retagged.begin() + now.leading, retagged.end());
  EXPECT_EQ(fixture::ReadFile(path), expected);
}

TEST(JournalFile, BytesThatAreNoJournalAreNotListed) {
  TJournalFolder j;
  std::filesystem::create_directories(j.store.Folder());
  for (const Bytes& bytes : {Bytes{}, fixture::B("RZJOURNL"), fixture::B("not a journal at all")})
    fixture::WriteFile(
        j.store.Folder() + "/20200101-000000-000000-" + std::to_string(bytes.size()) + ".journal",
        bytes);
  EXPECT_TRUE(j.store.ListRuns().empty());
  std::string why;
  EXPECT_FALSE(j.store.FindRun("2020", why));
}

// Journal files of chosen sizes, oldest first, then the retention of a new run that ends
// having changed something, or nothing (its journal goes, and it costs no older run).
TEST(JournalFolder, KeepsTheNewestRunsWithinBothLimits) {
  struct TCase {
    const char* name;
    TJournalSettings settings;
    std::vector<std::size_t> sizesKB;  // oldest first
    std::vector<std::size_t> kept;     // indices into sizesKB
    bool changes = true;               // the new run
  };
  const TCase cases[] = {
      {"under both limits", {20, 500}, {10, 10, 10}, {0, 1, 2}},
      {"run count", {3, 500}, {10, 10, 10, 10, 10}, {3, 4}},
      {"one run: only the new one", {1, 500}, {10, 10}, {}},
      {"megabytes: oldest first", {20, 1}, {100, 600, 300, 300}, {2, 3}},
      {"a large old run does not let older small ones stay", {20, 1}, {1, 2000, 100}, {2}},
      {"run count, the new run changing nothing", {3, 500}, {10, 10, 10, 10}, {1, 2, 3}, false},
      {"one run, the new run changing nothing", {1, 500}, {10, 10}, {1}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJournalFolder j;
    std::filesystem::create_directories(j.store.Folder());
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < c.sizesKB.size(); ++i) {
      ids.push_back("20200101-000000-00000" + std::to_string(i) + "-1");
      fixture::WriteFile(j.store.Folder() + "/" + ids.back() + ".journal",
                         Bytes(c.sizesKB[i] * 1024, 0));
    }
    // The new run, made as a run makes it: a folder it made and left is a change.
    TJournalHost host;
    auto journal = j.store.StartRun("new", c.settings);
    if (c.changes) std::filesystem::create_directory(j.dir / "made");
    ASSERT_TRUE(journal->BeforeMakingFolders({j.dir / "made"}));
    journal->Finish();
    std::vector<std::string> expected;
    for (std::size_t k : c.kept) expected.push_back(ids[k]);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(j.store.Folder()))
      left.push_back(e.path().stem().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(std::find(left.begin(), left.end(), journal->Id()) != left.end(), c.changes);
    if (c.changes) left.erase(std::remove(left.begin(), left.end(), journal->Id()), left.end());
    EXPECT_EQ(left, expected);
  }
}

// A run still being written (another process's, which holds its file's lock) is neither
// dropped nor undone.
TEST(JournalFolder, ARunStillBeingWrittenIsKept) {
  TJournalFolder j;
  // Made, as a rename would: a run whose folders are gone again at its end changed nothing.
  std::filesystem::create_directory(j.dir / "made");
  std::filesystem::create_directory(j.dir / "made2");
  auto live = j.store.StartRun("live", {});
  ASSERT_TRUE(live->BeforeMakingFolders({j.dir / "made"}));
  auto runs = j.store.ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].inUse);
  EXPECT_FALSE(j.store.NewestUndoable());
  auto next = j.store.StartRun("next", {1, 500});
  ASSERT_TRUE(next->BeforeMakingFolders({j.dir / "made2"}));
  EXPECT_EQ(Ids(j.store).size(), 2u);
  // The end of `next` applies its limit again while `live` is still written.
  next->Finish();
  EXPECT_EQ(Ids(j.store).size(), 2u);
  live->Finish();
  ASSERT_EQ(j.store.ListRuns().size(), 2u);
  EXPECT_FALSE(j.store.ListRuns()[1].inUse);
  EXPECT_EQ(j.store.NewestUndoable()->id, next->Id());
}

TEST(JournalFolder, FollowsXdgStateHome) {
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string kept = old != nullptr ? old : "";
  setenv("XDG_STATE_HOME", "/some/state", 1);
  EXPECT_EQ(TJournalStore::DefaultFolder(), "/some/state/Roriroz/journal");
  unsetenv("XDG_STATE_HOME");
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  if (!home.empty()) {
    EXPECT_EQ(TJournalStore::DefaultFolder(), home + "/.local/state/Roriroz/journal");
  }
  setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
  if (!home.empty()) {
    EXPECT_EQ(TJournalStore::DefaultFolder(), home + "/.local/state/Roriroz/journal");
  }
  if (old != nullptr)
    setenv("XDG_STATE_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace

// The file an overwriting rename replaces is kept beside the journal: its record belongs to
// the rename it goes with, and one naming no rename is damage, as any record out of place.
TEST(JournalFile, KeptFilesGoWithTheirRename) {
  journal::TRenameBefore rename{.entry = 1, .replaces = true, .oldPath = "/m/a", .newPath = "/m/b"};
  journal::TKept kept{.entry = 1,
                      .linked = true,
                      .size = 5000000000,
                      .mode = 0640,
                      .mtimeNs = -5,
                      .device = 1ull << 40,
                      .inode = 77};
  journal::TRefilled refilled{.entry = 1, .device = 3, .inode = 1ull << 50};
  Bytes file = journal::FileHeader() + journal::Encode(journal::TRunRecord{1, 2, "rename"}) +
               journal::Encode(rename) + journal::Encode(kept) + journal::Encode(refilled);
  const std::size_t sound = file.size();
  file = file + journal::Encode(journal::TKept{.entry = 2});
  auto parsed = journal::Parse(file);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), 1u);
  const auto& e = parsed->entries[0];
  ASSERT_TRUE(e.kept);
  EXPECT_TRUE(e.kept->linked);
  EXPECT_EQ(e.kept->size, 5000000000);
  EXPECT_EQ(e.kept->mode, 0640u);
  EXPECT_EQ(e.kept->mtimeNs, -5);
  EXPECT_EQ(e.kept->device, 1ull << 40);
  EXPECT_EQ(e.kept->inode, 77u);
  ASSERT_TRUE(e.refilled);
  EXPECT_EQ(e.refilled->device, 3u);
  EXPECT_EQ(e.refilled->inode, 1ull << 50);
  EXPECT_TRUE(parsed->damagedTail);
  EXPECT_EQ(parsed->soundLength, sound);

  const std::pair<const char*, const char*> names[] = {
      {"20261225-101010-000001-42.3.kept", "20261225-101010-000001-42"},
      {"20261225-101010-000001-42-1.12.kept", "20261225-101010-000001-42-1"},
      {"20261225-101010-000001-42.journal", ""},
      {"20261225-101010-000001-42.x.kept", ""},
      {"20261225-101010-000001-42..kept", ""},
      {".3.kept", ""},
      {"kept", ""},
  };
  for (const auto& [name, run] : names) EXPECT_EQ(journal::KeptFileRun(name), run) << name;
  EXPECT_EQ(journal::KeptName("R", 12), "R.12.kept");
}
