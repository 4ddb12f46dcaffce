// A file whose tags would come out as they are on disk is not written by any writer: no
// question, no byte, no new tag, not even a new time stamp; it counts as unchanged.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "WorkerTestUtil.h"
#include "renaming/thReplacingCharsR.h"
#include "writing/thReplacingCharsW.h"
#include "writing/thTagFromFilename.h"
#include "writing/thTagRemoval.h"
#include "writing/thTagSynchonizing.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace songs;
using fixture::TempDir;

using TRunner = std::function<void(TTestHost&, const std::string& folder)>;

// Modification and change times: a write, a chmod or a rename shows in one of them.
struct TStamp {
  timespec mtime{}, ctime{};
  bool operator==(const TStamp& o) const {
    return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

TStamp StampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {st.st_mtim, st.st_ctim};
}

TRunner Basic(TTyped typed, std::uint8_t versions = 3) {
  return [=](TTestHost& host, const std::string& folder) {
    StartWorker<Tth_WritingBasic>(host, nullptr, folder, false, versions, true, false, typed.values,
                                  typed.mask);
  };
}

TRunner TagChars(TagFieldMask mask, std::vector<std::string> pairs) {
  return [=](TTestHost& host, const std::string& folder) {
    StartWorker<Tth_ReplacingCharsW>(host, nullptr, folder, false, 3, true, false, mask, pairs);
  };
}

TRunner Sync(std::uint8_t direction) {
  return [=](TTestHost& host, const std::string& folder) {
    StartWorker<Tth_TagSynchonizing>(host, nullptr, folder, false, 3, true, false, direction);
  };
}

TEST(UnchangedFiles, NoWriterWritesAFileItWouldNotChange) {
  TSong untagged;
  untagged.v2 = untagged.v1 = untagged.lyrics3 = false;
  TSong plain;  // nothing for the character transforms to change
  TSong same;   // both versions hold the same seven fields
  same.v1spec = {"Old Title", "Old Artist", "Old Album", "1999", "", 3, 17};
  same.lyrics3 = false;
  TSong full;  // an ID3v1 title of all its 30 bytes, no Lyrics3 block for a longer one
  full.v1spec.title = std::string(30, 'x');
  full.lyrics3 = false;
  TSong folded;  // what ID3v1 holds of "\xc5\xbdlu\xc5\xa5" in Latin-1
  folded.v1spec.title = "Zlut";
  folded.lyrics3 = false;
  const TagFieldMask all = 0x1fff;
  struct TCase {
    const char* name;
    TSong song;
    TRunner run;
    bool skipped = false;  // no tag to read from: skipped rather than unchanged
  };
  const TCase cases[] = {
      {"no-field-ticked", plain, Basic({})},
      {"no-field-ticked-untagged", untagged, Basic({})},
      {"ticked-empty-field-on-an-untagged-file", untagged, Basic(TTyped{}.Set(tfTitle, ""))},
      {"the-values-the-file-has", plain,
       Basic(TTyped{}.Set(tfArtist, "V1 Artist").Set(tfTrack, "5"), 1)},
      // values ID3v1 cannot hold are no change once it holds what it can of them
      {"id3v1-title-past-its-bytes", full,
       Basic(TTyped{}.Set(tfTitle, std::string(30, 'x') + "yyyy"), 1)},
      {"id3v1-letters-its-code-page-folds", folded,
       Basic(TTyped{}.Set(tfTitle, "\xc5\xbdlu\xc5\xa5"), 1)},
      {"tag-chars-untagged", untagged, TagChars(all, DiacriticsPairs())},
      {"tag-chars-nothing-to-replace", plain, TagChars(all, DiacriticsPairs())},
      {"tag-chars-substitution-absent", plain, TagChars(all, {"_", " "})},
      {"sync-v1-to-v2-untagged", untagged, Sync(Tth_TagSynchonizing::kV1ToV2), true},
      {"sync-v2-to-v1-untagged", untagged, Sync(Tth_TagSynchonizing::kV2ToV1), true},
      {"sync-already-in-step", same, Sync(Tth_TagSynchonizing::kV2ToV1)},
      {"remove-from-an-untagged-file", untagged,
       [](TTestHost& host, const std::string& folder) {
         StartWorker<Tth_TagRemoval>(host, nullptr, folder, false, 3, true, false);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = WriteSong(dir, "a.mp3", c.song);
    const auto bytes = fixture::ReadFile(path);
    const TStamp stamp = StampOf(path);
    TTestHost host;
    c.run(host, dir.path().string());
    ExpectNoBoxes(host);
    EXPECT_TRUE(host.questions.empty()) << "nothing to ask about";
    EXPECT_TRUE(fixture::ReadFile(path) == bytes);
    EXPECT_TRUE(StampOf(path) == stamp) << "not even rewritten as it was";
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].unchanged, c.skipped ? 0u : 1u);
    EXPECT_EQ(host.summaries[0].skipped, c.skipped ? 1u : 0u);
  }
}

// Only the tag version whose fields change is written: a field ID3v1 does not have creates
// no ID3v1 tag, and one the ID3v2 tag already holds does not rewrite it.
TEST(UnchangedFiles, OnlyTheVersionThatChangesIsWritten) {
  struct TCase {
    const char* name;
    bool v1;  // the file has an ID3v1 tag (and a Lyrics3 block)
    TTyped typed;
    bool v2Written, v1Written;
  };
  const TCase cases[] = {
      {"composer-on-a-file-without-id3v1", false, TTyped{}.Set(tfComposer, "New"), true, false},
      {"title-id3v2-already-has", true, TTyped{}.Set(tfTitle, "Old Title"), false, true},
      {"title-id3v1-already-has", true, TTyped{}.Set(tfTitle, "V1 Title"), true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TSong song;
    song.v1 = song.lyrics3 = c.v1;
    const std::string path = WriteSong(dir, "a.mp3", song);
    const auto v2Before = ID3v2Digest(path);
    const auto fileBefore = fixture::ReadFile(path);
    const auto trailing = Layout(fileBefore).trailing;
    TTestHost host;
    Basic(c.typed)(host, dir.path().string());
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(ID3v2Digest(path) != v2Before, c.v2Written);
    const auto after = fixture::ReadFile(path);
    EXPECT_EQ(Layout(after).hasV1, c.v1);
    if (!c.v1Written) {
      EXPECT_EQ(TrailingDigest(path), fixture::Digest(fileBefore, fileBefore.size() - trailing));
    }
    ASSERT_EQ(host.summaries.size(), 1u);
    EXPECT_EQ(host.summaries[0].changed, 1u);
  }
}

TEST(UnchangedFiles, DeclinedQuestionCountsAsSkipped) {
  TempDir dir;
  const std::string path = WriteSong(dir, "a.mp3");
  const auto before = FileDigest(path);
  TTestHost host;
  host.defaultAnswer = false;
  Basic(TTyped{}.Set(tfTitle, "New"))(host, dir.path().string());
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(FileDigest(path), before);
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].skipped, 1u);
}

}  // namespace
