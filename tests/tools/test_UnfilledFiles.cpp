// The unfilled-files finder's core: the records, the filter, the shown paths and the loader.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ToolsFiles.h"
#include "support/TestHost.h"
#include "tags/MPEGaudio.h"
#include "tools/thUnfilledFiles_Loading.h"

namespace {

namespace fs = std::filesystem;
using namespace tools_test;
using L = std::vector<std::string>;
using Info = TUnfilledFiles_FileInfo;

constexpr TagFieldMask kArtist = 0x1, kAlbum = 0x2, kTitle = 0x4, kYear = 0x8, kTrack = 0x10,
                       kGenre = 0x20, kComment = 0x40, kComposer = 0x80, kCopyright = 0x100,
                       kLanguage = 0x400, kEncoder = 0x800, kDisc = 0x1000;

TEST(UnfilledFileInfo, FilledFieldsOfRealFiles) {
  fixture::TempDir dir;
  const struct {
    const char* name;
    TFile file;
    bool hasV1, hasV2;
    std::uint8_t v1;
    std::uint16_t v2;
  } cases[] = {
      {"no tags", {}, false, false, 0, 0},
      // Blanks only, track 0 (ID3v1.0) and a genre index outside the list count as empty.
      {"v1 edge cases",
       {{}, true, {"T", "   ", "", "1999", "", -1, 200}, 0},
       true,
       false,
       kTitle | kYear,
       0},
      {"v1 full",
       {{}, true, {"T", "A", "B", "1999", "c", 5, 17}, 0},
       true,
       false,
       kArtist | kAlbum | kTitle | kYear | kTrack | kGenre | kComment,
       0},
      {"v2 fields",
       {{{"TPE1", " \t "},
         {"TRCK", "3/12"},
         {"TCON", "Rock"},
         {"COMM", std::string("eng\0hi", 6)},
         {"TCOM", "C"},
         {"TCOP", "(c)"},
         {"TLAN", "cze"},
         {"TENC", "lame"},
         {"TPOS", "1/2"}},
        false,
        {},
        0},
       false,
       true,
       0,
       kTrack | kGenre | kComment | kComposer | kCopyright | kLanguage | kEncoder | kDisc},
  };
  TMPEGaudio audio;
  for (const auto& c : cases) {
    const std::string path = Put(dir.path(), std::string(c.name) + ".mp3", c.file);
    ASSERT_TRUE(audio.LoadFile(path)) << c.name;
    const Info info = MakeUnfilledFileInfo(path, audio);
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.HasV1, c.hasV1) << c.name;
    EXPECT_EQ(info.HasV2, c.hasV2) << c.name;
    EXPECT_EQ(info.FilledV1, c.v1) << c.name;
    EXPECT_EQ(info.FilledV2, c.v2) << c.name;
  }
  EXPECT_FALSE(IsFieldFilled(" \t\r\n\x01"));
  EXPECT_TRUE(IsFieldFilled(" \xC3\xA9 "));
}

// Records: 0 no tag, 1 only ID3v1 (artist), 2 only ID3v2 (artist, disc), 3 both with
// ID3v1 artist+title and ID3v2 title, 4 both, ID3v1 empty, ID3v2 all but the disc.
const std::vector<Info> kRecords = {
    {"/m/0.mp3", 0, 0, false, false},
    {"/m/1.mp3", kArtist, 0, true, false},
    {"/m/2.mp3", 0, kArtist | kDisc, false, true},
    {"/m/3.mp3", kArtist | kTitle, kTitle, true, true},
    {"/m/4.mp3", 0, 0x0FFF, true, true},
};

TEST(UnfilledFilter, TruthTable) {
  using C = TUnfilledCriteria;
  const struct {
    const char* name;
    C criteria;
    std::vector<std::size_t> shown;
  } cases[] = {
      {"defaults: neither tag", C{}, {0}},
      {"both tags, OR: lacking one", C{false, true, 0, true, 0}, {0, 1, 2}},
      {"v1 artist and title empty, AND", C{true, false, kArtist | kTitle, false, 0}, {0, 2, 4}},
      {"v1 artist or title empty, OR", C{false, false, kArtist | kTitle, false, 0}, {0, 1, 2, 4}},
      {"no criterion, AND: all", C{true, false, 0, false, 0}, {0, 1, 2, 3, 4}},
      {"no criterion, OR: none", C{false, false, 0, false, 0}, {}},
      {"v2 disc empty, AND", C{true, false, 0, false, kDisc}, {0, 1, 3, 4}},
      {"v2 disc empty, OR", C{false, false, 0, false, kDisc}, {0, 1, 3, 4}},
      {"v2 disc and artist empty, AND", C{true, false, 0, false, kDisc | kArtist}, {0, 1, 3}},
      // Field boxes of a version whose tag box is checked are not criteria.
      {"tag box disables fields", C{true, true, kArtist, true, kDisc}, {0}},
      // ID3v1 has seven fields; a higher bit in its boxes means nothing.
      {"no ID3v1 composer", C{false, false, kComposer, false, 0}, {}},
      {"no v1 tag, or v2 title empty", C{false, true, 0, false, kTitle}, {0, 1, 2}},
      {"no v1 tag and v2 title empty", C{true, true, 0, false, kTitle}, {0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterUnfilledFiles(kRecords, c.criteria), c.shown) << c.name;
    for (std::size_t i = 0; i < kRecords.size(); ++i) {
      const bool listed = std::count(c.shown.begin(), c.shown.end(), i) > 0;
      EXPECT_EQ(IsUnfilledShown(kRecords[i], c.criteria), listed) << c.name << " " << i;
    }
  }
}

TEST(UnfilledFilter, ShownPaths) {
  const struct {
    const char *path, *folder, *shown;
  } cases[] = {
      {"/m/x.mp3", "/m", "./x.mp3"},
      {"/m/sub/x.mp3", "/m", "./sub/x.mp3"},
      {"//x.mp3", "/", "./x.mp3"},  // the root's files carry a doubled separator
      {"/m/x.mp3", "/M", "/m/x.mp3"},
      {"/a/b/a/x.mp3", "/a", "./b/a/x.mp3"},  // the first occurrence only
      {"/m/x.mp3", "", "/m/x.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnfilledDisplayPath(c.path, c.folder), c.shown) << c.path;
}

L Paths(const std::vector<Info>& records) {
  L out;
  for (const auto& r : records) out.push_back(r.FileName);
  return out;
}

TEST(UnfilledLoading, OneRecordPerReadableFileInCollectionOrder) {
  fixture::TempDir dir;
  const std::string a =
      Put(dir.path(), "a.mp3", {{{"TIT2", "T"}}, true, {"x", "", "", "", "", -1, 255}, 0});
  const std::string b = Put(dir.path(), "sub/b.mp3", {});
  fs::create_symlink(dir / "gone.mp3", dir / "c.mp3");
  const std::string d = Put(dir.path(), "d.mp3", {{}, true, {}, 0});
  for (bool noWarnings : {false, true}) {
    auto list = std::make_shared<TUnfilledFilesList>();
    list->Append({"/stale.mp3", 0, 0, false, false});
    TTestHost host;
    StartWorker<Tth_UnfilledFiles_Loading>(host, nullptr, dir.path().string(), true, noWarnings,
                                           list);
    const TUnfilledCriteria all{true, false, 0, false, 0};
    const std::vector<Info> records = list->Shown(all);
    EXPECT_EQ(Paths(records), (L{a, d, b}));
    EXPECT_EQ(host.errors,
              noWarnings ? L{} : L{"Could not read the file c.mp3 . (No such file or directory)"});
    EXPECT_EQ(host.failedFiles, L{dir / "c.mp3"});
    EXPECT_EQ(host.Progress().size(), 4u);
    EXPECT_TRUE(host.Closed());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].HasV1 && records[0].HasV2);
    EXPECT_EQ(records[0].FilledV2, kTitle);
    EXPECT_FALSE(records[2].HasV1 || records[2].HasV2);
    EXPECT_EQ(Paths(list->Shown({})), L{b});  // defaults: the file with neither tag
  }
}

// The window may filter while the loader still appends: every pass must see whole records
// in list order, and the pass after the end sees them all.
TEST(UnfilledLoading, FilterRunsWhileTheLoaderAppends) {
  fixture::TempDir dir;
  std::set<std::string> paths;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".mp3";
    paths.insert(Put(dir.path(), name, {{{"TIT2", i % 2 ? "T" : ""}}, i % 3 == 0, {}, 0}));
  }
  auto list = std::make_shared<TUnfilledFilesList>();
  std::atomic<bool> done{false}, filtering{false};
  TTestHost host;
  std::thread loader([&] {
    // The loader waits for the first filter pass, so the two always overlap.
    while (!filtering) std::this_thread::yield();
    StartWorker<Tth_UnfilledFiles_Loading>(host, nullptr, dir.path().string(), false, false, list);
    done = true;
  });
  const TUnfilledCriteria all{true, false, 0, false, 0};
  std::size_t passes = 0, last = 0;
  bool ordered = true;
  do {
    const std::vector<Info> seen = list->Shown(all);
    ordered = ordered && seen.size() >= last;
    for (std::size_t i = 0; ordered && i < seen.size(); ++i)
      ordered =
          paths.count(seen[i].FileName) == 1 && (i == 0 || seen[i - 1].FileName < seen[i].FileName);
    last = seen.size();
    ++passes;
    filtering = true;
  } while (!done);
  loader.join();
  EXPECT_TRUE(ordered);
  EXPECT_GT(passes, 0u);
  EXPECT_EQ(list->Size(), paths.size());
  EXPECT_EQ(list->Shown(all).size(), paths.size());
  EXPECT_TRUE(host.errors.empty());
}

}  // namespace
