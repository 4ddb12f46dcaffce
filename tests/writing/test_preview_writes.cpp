// Previews of the tag writers: each row's fields are what the real run then writes on an
// identical copy of the folder; a refused write is a failing row; the preview asks
// nothing and changes no byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "WorkerTestUtil.h"
#include "core/RunPlan.h"
#include "support/TestHost.h"
#include "writing/thReplacingCharsW.h"
#include "writing/thTagFromFilename.h"
#include "writing/thTagRemoval.h"
#include "writing/thTagSynchonizing.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace songs;
using fixture::operator+;
using fixture::B;
using fixture::TempDir;

using TPlanHost = TPlanRowsHost<TTestHost>;

// Starts the operation on `dir`, with Confirm on: a preview must not ask.
using TStart = std::function<void(IOperationHost&, const std::string& dir)>;

struct TCase {
  const char* name;
  TStart start;
  // The status key of the rows of a.mp3 (a full song), b.mp3 (no tags), c.mp3 (a damaged
  // ID3v2 tag) and d.mp3 (a frame with no ID3v2.3 form), in walk order.
  std::vector<std::string> statuses;
  std::vector<std::string> reasons = {};
};

TagFieldValues Values(int field, std::string text) {
  TagFieldValues v;
  v[field] = std::move(text);
  return v;
}

const TCase kCases[] = {
    {"Write",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_WritingBasic>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                     Values(tfArtist, "New Artist"), TagFieldBit(tfArtist));
     },
     {"changes", "changes", "fails", "fails"},
     {"", "", "damaged at byte", "cannot be written as ID3v2.3 (PHC)"}},
    {"WriteWhatIsThere",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_WritingBasic>(h, nullptr, d, false, std::uint8_t{1}, true, false,
                                     Values(tfArtist, "V1 Artist"), TagFieldBit(tfArtist));
     },
     {"unchanged", "changes", "changes", "unchanged"}},
    {"TitleFromFile",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_Writing_TitleFromFile>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                              TagFieldValues{}, TagFieldMask{0},
                                              std::string("One\nTwo\nThree\nFour\n"));
     },
     {"changes", "changes", "fails", "fails"}},
    {"TitleFromFileWithTooFewLines",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_Writing_TitleFromFile>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                              TagFieldValues{}, TagFieldMask{0},
                                              std::string("One\n"));
     },
     {"fails", "fails", "fails", "fails"},
     {"Row count", "Row count", "Row count", "Row count"}},
    {"TrackOrder",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_Writing_TrackFromFileOrder>(h, nullptr, d, false, std::uint8_t{3}, true,
                                                   false, TagFieldValues{}, TagFieldMask{0});
     },
     {"changes", "changes", "fails", "fails"}},
    {"TagFromFilename",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_TagFromFilename>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                        std::string("^([ab])$"), std::vector<int>{tfTitle}, true,
                                        false);
     },
     {"changes", "changes", "skipped", "skipped"},
     {"", "", "no match", "no match"}},
    {"RemoveTags",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_TagRemoval>(h, nullptr, d, false, std::uint8_t{3}, true, false);
     },
     {"changes", "unchanged", "fails", "changes"},
     {"", "", "damaged at byte", ""}},
    {"SyncV2IntoV1",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_TagSynchonizing>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                        Tth_TagSynchonizing::kV2ToV1);
     },
     {"changes", "skipped", "changes", "changes"},
     {"", "no tag", "", ""}},
    {"TagChars",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_ReplacingCharsW>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                        TagFieldBit(tfTitle), std::string("l"), std::string("L"));
     },
     {"changes", "unchanged", "fails", "fails"}},
};

// a.mp3 a full song, b.mp3 audio alone, c.mp3 a damaged tag, d.mp3 a frame no ID3v2.3
// holds: each writer meets a file it changes, one with nothing to change and two refusals.
void Build(const TempDir& dir) {
  WriteSong(dir, "a.mp3");
  TSong bare;
  bare.v2 = bare.v1 = bare.lyrics3 = false;
  WriteSong(dir, "b.mp3", bare);
  const Bytes tit2 = fixture::Frame(3, "TIT2", fixture::TextBody(0, B("Old Title")));
  const Bytes overrun = B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0} + Bytes{0} + B("Bo");
  fixture::WriteFile(dir / "c.mp3", fixture::Id3v2(3, tit2 + overrun, 100) + Audio());
  const Bytes tt2 = fixture::Frame(2, "TT2", fixture::TextBody(0, B("Old Title")));
  fixture::WriteFile(dir / "d.mp3", fixture::Id3v2(2, tt2 + fixture::Frame(2, "PHC", B("p")), 20) +
                                        Audio() +
                                        fixture::Id3v1({"V1", "V1 Artist", "", "", "", -1, 255}));
}

// The field as the file holds it now, in the form the rows show it.
std::string FieldNow(const TMPEGaudio& audio, const TTagChange& c) {
  const bool v2 = c.tag == "ID3v2";
  if (c.fieldNumber < 0)
    return v2 ? (audio.ID3v2().Exists() ? "present" : "removed")
              : (audio.ID3v1().Exists() ? "present" : "removed");
  if (v2)
    return c.fieldNumber == tfTrack ? audio.ID3v2().TrackText()
                                    : GetID3v2Field(audio.ID3v2(), c.fieldNumber);
  if (c.fieldNumber == tfTrack)
    return audio.ID3v1().Track() == 0 ? "" : std::to_string(audio.ID3v1().Track());
  return GetID3v1Field(audio.ID3v1(), c.fieldNumber);
}

// Runs the case's preview on one copy of the folder `build` makes and its real run on
// another, and holds each row against what the run did.
void ExpectRowsTellWhatTheRunWrites(const TCase& c, void (*build)(const TempDir&)) {
  TempDir a, b;
  build(a);
  build(b);
  std::map<std::string, std::uint64_t> before;
  for (const std::string& path : ListedFiles(a)) before[ExtractFileName(path)] = FileDigest(path);

  TPlanHost plan;
  c.start(plan, a.path().string());
  for (const std::string& path : ListedFiles(a))
    EXPECT_EQ(FileDigest(path), before[ExtractFileName(path)]) << path << " changed";
  ExpectNoBoxes(plan);
  EXPECT_TRUE(plan.failedFiles.empty());  // every file could be read
  ASSERT_EQ(plan.rows.size(), c.statuses.size());

  TPlanHost real;
  real.previewing = false;
  c.start(real, b.path().string());
  ASSERT_EQ(plan.summaries.size(), 1u);
  ASSERT_EQ(real.summaries.size(), 1u);
  EXPECT_EQ(plan.summaries[0].changed, real.summaries[0].changed);
  EXPECT_EQ(plan.summaries[0].unchanged, real.summaries[0].unchanged);
  EXPECT_EQ(plan.summaries[0].skipped, real.summaries[0].skipped);
  EXPECT_EQ(plan.summaries[0].failed, real.summaries[0].failed);

  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const TPlanRow& row = plan.rows[i];
    const std::string name = ExtractFileName(row.path);
    SCOPED_TRACE(name + ": " + row.reason);
    EXPECT_EQ(PlanStatusKey(row.status), c.statuses[i]);
    if (i < c.reasons.size()) {
      EXPECT_NE(row.reason.find(c.reasons[i]), std::string::npos);
    }
    const std::string copy = b / name;
    if (row.status != TPlanStatus::Changes) {
      // A failing row still shows what the write was to change.
      EXPECT_EQ(row.fields.empty(),
                row.status != TPlanStatus::Fails || row.reason.find("Row") == 0);
      EXPECT_EQ(FileDigest(copy), before[name]) << "the run changed a file the plan left";
      continue;
    }
    EXPECT_NE(FileDigest(copy), before[name]) << "the run left a file the plan changes";
    ASSERT_FALSE(row.fields.empty());
    auto now = Load(copy);
    for (const TTagChange& f : row.fields) {
      EXPECT_NE(f.oldValue, f.newValue) << f.field;
      EXPECT_EQ(FieldNow(*now, f), f.newValue) << f.field;
    }
  }
  // The real run's per-file messages are the preview's reasons.
  std::vector<std::string> reasons;
  for (const TPlanRow& row : plan.rows)
    if (row.status == TPlanStatus::Fails) reasons.push_back(row.reason);
  if (c.name != std::string("TitleFromFileWithTooFewLines")) {
    EXPECT_EQ(real.errors, reasons);
  }

  // A real run that keeps its rows, on the preview's own folder, gives the preview's rows.
  TPlanHost checked;
  checked.previewing = false;
  checked.keepsRows = true;
  c.start(checked, a.path().string());
  EXPECT_EQ(checked.rows.size(), plan.rows.size());
  for (const TPlanDifference& d : ComparePlanRows(plan.rows, checked.rows, true))
    ADD_FAILURE() << d.path << ": " << (d.previewed ? PlanStatusKey(d.previewed->status) : "-")
                  << " -> " << (d.done ? PlanStatusKey(d.done->status) : "-");
}

// A file retagged between the preview and the run: its row holds other old values, so it
// differs; a file the user declines at its question does not.
TEST(WriteCheckedRun, ARetaggedFileDiffersAndADeclinedOneDoesNot) {
  TempDir dir;
  WriteSong(dir, "a.mp3");
  WriteSong(dir, "b.mp3");
  WriteSong(dir, "c.mp3");
  auto run = [&](TPlanHost& host) {
    StartWorker<Tth_WritingBasic>(host, nullptr, dir.path().string(), false, std::uint8_t{3}, true,
                                  false, Values(tfArtist, "New Artist"), TagFieldBit(tfArtist));
  };
  TPlanHost plan;
  run(plan);
  ASSERT_EQ(plan.rows.size(), 3u);
  TSong retagged;
  retagged.artist = "Someone Else";
  WriteSong(dir, "b.mp3", retagged);

  TPlanHost checked;
  checked.previewing = false;
  checked.keepsRows = true;
  checked.ScriptAnswers({true, true, false});  // c.mp3 declined
  run(checked);
  ASSERT_EQ(checked.rows.size(), 3u);
  EXPECT_TRUE(checked.rows[2].declined);
  const auto differences = ComparePlanRows(plan.rows, checked.rows, true);
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(ExtractFileName(differences[0].path), "b.mp3");
  ASSERT_TRUE(differences[0].previewed && differences[0].done);
  EXPECT_NE(differences[0].previewed->fields, differences[0].done->fields);
}

class WritePreview : public ::testing::TestWithParam<TCase> {};

TEST_P(WritePreview, RowsTellWhatTheRunThenWrites) {
  ExpectRowsTellWhatTheRunWrites(GetParam(), Build);
}

INSTANTIATE_TEST_SUITE_P(Operations, WritePreview, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files too short for any audio: an empty one, three bytes, and an ID3v2 header alone whose
// size runs past the file's end.
void BuildTiny(const TempDir& dir) {
  fixture::WriteFile(dir / "empty.mp3", {});
  fixture::WriteFile(dir / "three.mp3", B("xyz"));
  fixture::WriteFile(dir / "only header.mp3", B("ID3") + Bytes{3, 0, 0, 0, 0, 0, 16});
}

// A file shorter than a tag header has no tag, and takes one; a tag whose end is not known
// cannot be removed, and the row says why.
const TCase kTinyCases[] = {
    {"WriteV2",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_WritingBasic>(h, nullptr, d, false, std::uint8_t{2}, true, false,
                                     Values(tfArtist, "New Artist"), TagFieldBit(tfArtist));
     },
     {"changes", "changes", "changes"}},
    {"WriteBoth",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_WritingBasic>(h, nullptr, d, false, std::uint8_t{3}, true, false,
                                     Values(tfArtist, "New Artist"), TagFieldBit(tfArtist));
     },
     {"changes", "changes", "changes"}},
    {"RemoveTags",
     [](IOperationHost& h, const std::string& d) {
       StartWorker<Tth_TagRemoval>(h, nullptr, d, false, std::uint8_t{3}, true, false);
     },
     {"unchanged", "fails", "unchanged"},
     {"", "the end of the ID3v2 tag is not known", ""}},
};

class TinyFilePreview : public ::testing::TestWithParam<TCase> {};

TEST_P(TinyFilePreview, RowsTellWhatTheRunThenWrites) {
  ExpectRowsTellWhatTheRunWrites(GetParam(), BuildTiny);
}

INSTANTIATE_TEST_SUITE_P(Operations, TinyFilePreview, ::testing::ValuesIn(kTinyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that needs a new file in the folder: another user who may write the file but
// not the folder fails, in the preview as in the real run, for the same reason.
TEST(WritePreview, RebuildNeedsAFolderThatTakesANewFile) {
  TempDir dir;
  TSong song;
  song.padding = 0;
  const std::string path = WriteSong(dir, "a.mp3", song);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(path.c_str(), 0666);
  const auto digest = FileDigest(path);
  auto result = fixture::RunAsOtherUser([&] {
    auto run = [&](TPlanHost& host) {
      StartWorker<Tth_WritingBasic>(host, nullptr, dir.path().string(), false, std::uint8_t{2},
                                    false, false, Values(tfComment, std::string(6000, 'c')),
                                    TagFieldBit(tfComment));
    };
    TPlanHost plan, real;
    real.previewing = false;
    run(plan);
    run(real);
    const bool same = plan.rows.size() == 1 && plan.rows[0].status == TPlanStatus::Fails &&
                      real.errors.size() == 1 && plan.rows[0].reason == real.errors[0] &&
                      plan.rows[0].reason.find("Permission denied") != std::string::npos;
    return same ? 0 : 1;
  });
  if (!result) GTEST_SKIP() << "needs root to run as another user";
  EXPECT_EQ(*result, 0);
  EXPECT_EQ(FileDigest(path), digest);
}

}  // namespace
