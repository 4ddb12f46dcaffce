// The state a tag write hands the journal (so that it need not read the file again) against
// what the journal reads from the file itself, for every way a write reaches the file; and
// the undo of a run journaled that way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>

#include "UndoFiles.h"
#include "core/FileClock.h"
#include "core/FileUtils.h"
#include "core/WrittenState.h"
#include "tags/MPEGaudio.h"
#include "undo/TagRegions.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

struct TWriteCase {
  const char* name;
  TSong song;
  bool v1, v2;
  const char* v1Title;  // longer than 30 characters: the rest goes to the Lyrics3 block
  bool linked = false;  // a second name: a rebuild is copied over the file's own bytes
};

const TWriteCase kWrites[] = {
    {"ID3v2 in place", {.padding = 4096}, false, true, "New"},
    {"ID3v2 rebuilt for room", {.padding = 0}, false, true, "New"},
    {"both rebuilt, a file with a second name", {.padding = 0}, true, true, "New", true},
    {"both in place, with Lyrics3", {}, true, true, "New"},
    {"both rebuilt for room", {.padding = 0}, true, true, "New"},
    {"ID3v1 only, with Lyrics3", {}, true, false, "New"},
    {"ID3v1 only, the Lyrics3 block grows",
     {},
     true,
     false,
     "A Title Much Longer Than Thirty Characters"},
    {"ID3v1 added to a file without one", {.v1 = false, .lyrics3 = false}, true, false, "New"},
    {"both, no ID3v2 before", {.v2 = false, .lyrics3 = false}, true, true, "New"},
    {"ID3v1 only, no ID3v2", {.v2 = false}, true, false, "New"},
};

// The regions and time of the file as the journal reads them.
struct TOnDisk {
  TTagRegions regions;
  std::int64_t mtimeNs = 0;
  std::vector<std::uint8_t> leading, trailing;
};

TOnDisk ReadOnDisk(const std::string& path) {
  TOnDisk out;
  TReadFile file;
  struct stat st {};
  EXPECT_TRUE(file.Open(path));
  EXPECT_EQ(::fstat(file.fd(), &st), 0);
  out.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  auto regions = FindTagRegions(file);
  EXPECT_TRUE(regions);
  if (regions) {
    out.regions = *regions;
    EXPECT_TRUE(ReadTagRegions(file, *regions, out.leading, out.trailing));
  }
  return out;
}

class WrittenStateTest : public ::testing::TestWithParam<TWriteCase> {
 protected:
  // Writes the case's tags into `path` through the load's descriptor, as a run does; journal
  // `handed` takes the writer's state, `read` (when given) looks at the file. The ids of the
  // two runs.
  std::pair<std::string, std::string> JournaledWrite(const std::string& path, bool withRead) {
    const TWriteCase& c = GetParam();
    if (c.linked) std::filesystem::create_hard_link(path, path + ".link");
    auto handed = j.store.StartRun("handed", {});
    auto read = withRead ? j.store.StartRun("read", {}) : nullptr;
    TMPEGaudio audio;
    EXPECT_TRUE(audio.LoadFile(path, TOpenMode::ForWriting,
                               TLoadParts{.id3v1 = c.v1, .id3v2 = c.v2, .audio = false}));
    if (c.v2) audio.ID3v2().SetTitle("New Title");
    if (c.v1) audio.ID3v1().SetTitle(c.v1Title);
    EXPECT_NE(audio.LoadedFile(), nullptr);
    const TTagEnds ends{.leading = c.v2, .trailing = c.v1};
    EXPECT_TRUE(handed->BeforeTagWrite(path, ends, audio.LoadedFile()));
    if (read) {
      EXPECT_TRUE(read->BeforeTagWrite(path, ends, nullptr));
    }
    bool v1Ok = false, v2Ok = false;
    EXPECT_TRUE(audio.WriteTags(path, c.v1, c.v2, v1Ok, v2Ok, TLoadBasis::AsLoaded, &state));
    EXPECT_TRUE(state.known);
    handed->AfterTagChangeWritten(path, state);
    if (read) read->AfterTagChange(path, true);
    handed->Finish();
    if (read) read->Finish();
    return {handed->Id(), read ? read->Id() : std::string()};
  }

  journal::TTagAfter AfterOf(const std::string& id) {
    auto parsed = j.store.ReadRun(j.Run(id));
    EXPECT_TRUE(parsed);
    if (!parsed || parsed->entries.size() != 1 || !parsed->entries[0].tagAfter) {
      ADD_FAILURE() << "no after record in " << id;
      return {};
    }
    return *parsed->entries[0].tagAfter;
  }

  TJournalFolder j;
  fixture::TempDir work;
  TWrittenState state;
};

// What the writer hands over is what the file holds: size, time, both ends and their hash;
// the journal's record from it equals the one it makes by reading the file.
TEST_P(WrittenStateTest, EqualsWhatTheFileHolds) {
  const std::string path = work / "song.mp3";
  fixture::WriteFile(path, Song(GetParam().song));
  const auto [handedId, readId] = JournaledWrite(path, true);
  const TOnDisk disk = ReadOnDisk(path);

  EXPECT_EQ(state.size, disk.regions.size);
  // An ID3v2 tag written in place alone is not asked its time: the journal keeps the span of
  // the write instead, which holds the file's time.
  const bool inPlaceV2 = state.mtimeNs == 0;
  if (inPlaceV2) {
    EXPECT_TRUE(GetParam().v2 && !GetParam().v1) << "a write of ID3v1 asks its time";
  } else {
    EXPECT_EQ(state.mtimeNs, disk.mtimeNs);
  }
  EXPECT_EQ(state.leadingWritten, GetParam().v2);
  if (state.leadingWritten) {
    EXPECT_EQ(state.leading, disk.regions.leading);
    EXPECT_EQ(state.leadingHash, Hash64OfPadded(disk.leading));
  }
  EXPECT_EQ(state.trailingWritten, GetParam().v1);
  if (state.trailingWritten) {
    EXPECT_EQ(state.trailing, disk.trailing);
  }

  const journal::TTagAfter handed = AfterOf(handedId), read = AfterOf(readId);
  EXPECT_TRUE(handed.done);
  EXPECT_EQ(handed.size, read.size);
  EXPECT_EQ(handed.earliestNs != 0, inPlaceV2);
  EXPECT_TRUE(handed.TimeFits(read.mtimeNs)) << handed.earliestNs << " " << handed.mtimeNs;
  EXPECT_TRUE(handed.TimeFits(disk.mtimeNs));
  EXPECT_EQ(handed.leading, read.leading);
  EXPECT_EQ(handed.trailing, read.trailing);
  EXPECT_EQ(handed.hash, read.hash);
  // An end the write did not touch is neither kept nor hashed.
  const bool v1 = GetParam().v1, v2 = GetParam().v2;
  EXPECT_EQ(handed.leading, v2 ? disk.regions.leading : 0);
  EXPECT_EQ(handed.trailing, v1 ? disk.regions.TrailingLength() : 0);
  EXPECT_EQ(handed.hash, HashTagRegions(v2 ? std::span(disk.leading) : std::span<std::uint8_t>(),
                                        v1 ? std::span(disk.trailing) : std::span<std::uint8_t>()));
}

// Undone at once, the file is back byte for byte; touched after the write, it is left as
// changed since the run.
TEST_P(WrittenStateTest, UndoRestoresOrLeavesAFileTouchedSince) {
  for (const bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "touched" : "untouched");
    const std::string path = work / (touched ? "touched.mp3" : "song.mp3");
    const Bytes original = Song(GetParam().song);
    fixture::WriteFile(path, original);
    const std::string id = JournaledWrite(path, false).first;
    ASSERT_NE(fixture::ReadFile(path), original);
    if (touched) {
      const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const Bytes written = fixture::ReadFile(path);
    TJournalHost host;
    j.Undo(host, id);
    if (!touched) {
      EXPECT_TRUE(host.errors.empty());
      EXPECT_EQ(fixture::ReadFile(path), original);
    } else {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_NE(host.errors[0].find("changed since the run"), std::string::npos) << host.errors[0];
      EXPECT_EQ(fixture::ReadFile(path), written);
    }
  }
}

// An ID3v2 tag written in place alone is not asked its time: the entry keeps the span of the
// write. A file touched after it, or whose time was set back to before the run, reads as
// changed since all the same; one left alone is restored.
TEST(WrittenStateSpan, AFileTouchedAfterTheWriteOrSetBackIsChangedSince) {
  struct TTouch {
    const char* name;
    std::int64_t shift;  // seconds from now; 0: not touched
    bool restored;
  };
  const TTouch touches[] = {
      {"untouched", 0, true},
      {"touched a minute later", 60, false},
      {"set back a minute", -60, false},
      {"set back to 1970", -2000000000, false},
  };
  for (const TTouch& t : touches) {
    SCOPED_TRACE(t.name);
    TJournalFolder j;
    fixture::TempDir work;
    const std::string path = work / "song.mp3";
    const Bytes original = Song({.padding = 512});
    fixture::WriteFile(path, original);
    {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      const bool local = fd >= 0 && ::fstat(fd, &st) == 0 && StampsWithThisClock(fd, st.st_dev);
      if (fd >= 0) ::close(fd);
      if (!local) GTEST_SKIP() << "the test folder's file system is asked the time";
    }
    TJournalHost host;
    const std::string id = j.Journaled(host, "write", [&] {
      TagFieldValues values{};
      values[tfTitle] = "New";
      StartWorker<Tth_WritingBasic>(host, nullptr, work.path().string(), false, std::uint8_t{2},
                                    false, false, values, TagFieldBit(tfTitle));
    });
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    auto parsed = j.store.ReadRun(j.Run(id));
    ASSERT_TRUE(parsed && parsed->entries.size() == 1 && parsed->entries[0].tagAfter);
    ASSERT_NE(parsed->entries[0].tagAfter->earliestNs, 0) << "written in place, not asked";
    if (t.shift != 0) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + t.shift, now.tv_nsec}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const Bytes written = fixture::ReadFile(path);
    TJournalHost undoHost;
    j.Undo(undoHost, id);
    if (t.restored) {
      EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
      EXPECT_EQ(fixture::ReadFile(path), original);
    } else {
      ASSERT_EQ(undoHost.errors.size(), 1u);
      EXPECT_NE(undoHost.errors[0].find("changed since the run"), std::string::npos)
          << undoHost.errors[0];
      EXPECT_EQ(fixture::ReadFile(path), written);
    }
  }
}

// The span stands for the time only where the file system stamps files with this machine's
// clock to the nanosecond; elsewhere (here /proc stands for FAT or a network file system)
// the writer asks the file.
TEST(WrittenStateSpan, OnlyALocalDiskFileSystemIsTakenAtItsClock) {
  fixture::TempDir work;
  const std::string path = work / "song.mp3";
  fixture::WriteFile(path, Song({}));
  struct TCase {
    const char* name;
    std::string path;
    bool local;
  };
  // The test folder on a disk file system of this machine, or in memory.
  const TCase cases[] = {{"the test folder", path, true}, {"/proc", "/proc/self/status", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(StampsWithThisClock(fd, st.st_dev), c.local);
    EXPECT_EQ(StampsWithThisClock(fd, st.st_dev), c.local) << "asked again, from what is known";
    EXPECT_FALSE(StampsWithThisClock(fd, 0)) << "a device not known";
    ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, WrittenStateTest, ::testing::ValuesIn(kWrites),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

}  // namespace
