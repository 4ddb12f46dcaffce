#include <gtest/gtest.h>

#include <filesystem>

#include "WorkerTestUtil.h"
#include "writing/thTagFromFilename.h"

namespace {

using namespace songs;
using fixture::TempDir;

struct TRun {
  std::string expression;
  std::vector<int> map;
  bool excludeExtension = true;
  bool useFullPath = false;
  std::uint8_t versions = 3;
  bool confirm = false;
  std::string codePage = "ISO-8859-1";
};

void RunTagFromFilename(TTestHost& host, const TempDir& dir, const TRun& r) {
  StartWorker<Tth_TagFromFilename>(host, nullptr, dir.path().string(), false, r.versions, r.confirm,
                                   false, r.expression, r.map, r.excludeExtension, r.useFullPath,
                                   r.codePage);
}

TEST(TagFromFilename, GroupsFillTheirMappedFieldsInBothTags) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "01 - Song.mp3", song);
  TTestHost host;
  RunTagFromFilename(host, dir, {"(..) - (.*)", {tfTrack, tfTitle}});
  ExpectNoBoxes(host);
  auto audio = Load(path);
  EXPECT_EQ(audio->ID3v2().Track(), 1);
  EXPECT_EQ(audio->ID3v2().Title(), "Song");
  EXPECT_EQ(audio->ID3v2().Artist(), "Old Artist") << "not mapped";
  EXPECT_EQ(audio->ID3v1().Track(), 1);
  EXPECT_EQ(audio->ID3v1().Title(), "Song");
  EXPECT_EQ(audio->ID3v1().Artist(), "V1 Artist") << "not mapped";
  ExpectNothingElseLost(path, song);
}

TEST(TagFromFilename, MappingRules) {
  struct TCase {
    const char* name;
    std::string file;
    TRun run;
    int field;
    std::string v2Text;
  };
  const TCase cases[] = {
      {"two groups on one field are joined",
       "Foo - Bar.mp3",
       {"(.*) - (.*)", {tfArtist, tfArtist}},
       tfArtist,
       "FooBar"},
      {"extension kept when not excluded",
       "01 - Song.mp3",
       {"(.*)", {tfTitle}, false},
       tfTitle,
       "01 - Song.mp3"},
      {"group beyond the map is ignored",
       "01 - Song [live].mp3",
       {"(..) - (.*?)(?: \\[(.*)\\])?$", {tfTrack, tfTitle}},
       tfTitle,
       "Song"},
      {"field numbers outside 0 to 12 are ignored",
       "01 - Song.mp3",
       {"(..) - (.*)", {13, tfTitle}},
       tfTitle,
       "Song"},
      {"mapped group that took no part clears its field",
       "Song.mp3",
       {"^(?:(\\d+) - )?(.*)$", {tfArtist, tfTitle}},
       tfArtist,
       ""},
      {"track that is no number becomes no track",
       "Song - x.mp3",
       {"(.*) - (.*)", {tfTrack, tfAlbum}},
       tfTrack,
       ""},
      {"full path",
       "Song.mp3",
       {"([^/]*)/([^/]*)$", {tfAlbum, tfTitle}, true, true},
       tfTitle,
       "Song"},
      {"name in the code page of an old collection gives its letters",
       "01 - P\xedse\xf2 o l\xe1sce.mp3",
       {"(..) - (.*)", {tfTrack, tfTitle}, true, false, 3, false, "windows-1250"},
       tfTitle,
       "P\xc3\xadse\xc5\x88 o l\xc3\xa1sce"},
      {"UTF-8 name as it stands",
       "01 - P\xc3\xadse\xc5\x88.mp3",
       {"(..) - (.*)", {tfTrack, tfTitle}, true, false, 3, false, "windows-1250"},
       tfTitle,
       "P\xc3\xadse\xc5\x88"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = WriteSong(dir, c.file);
    TTestHost host;
    RunTagFromFilename(host, dir, c.run);
    ExpectNoBoxes(host);
    auto audio = Load(path, c.run.codePage);
    std::string text = c.field == tfTrack
                           ? (audio->ID3v2().Track() ? audio->ID3v2().TrackText() : "")
                           : GetID3v2Field(audio->ID3v2(), c.field);
    EXPECT_EQ(text, c.v2Text);
    if (c.run.useFullPath) {
      EXPECT_EQ(audio->ID3v2().Album(), dir.path().filename().string());
    }
  }
}

TEST(TagFromFilename, OnlyID3v1SelectedWritesNothingForID3v2OnlyFields) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "Bach - Writer.mp3", song);
  const auto v2Before = ID3v2Digest(path);
  TTestHost host;
  RunTagFromFilename(host, dir, {"(.*) - (.*)", {tfArtist, tfComposer}, true, false, 1});
  ExpectNoBoxes(host);
  auto audio = Load(path);
  EXPECT_EQ(audio->ID3v1().Artist(), "Bach");
  EXPECT_EQ(ID3v2Digest(path), v2Before);
  ExpectNothingElseLost(path, song);
}

TEST(TagFromFilename, NameThatDoesNotMatchIsSkippedUntouched) {
  TempDir dir;
  const TSong song;
  const std::string path = WriteSong(dir, "no dash here.mp3", song);
  const auto before = FileDigest(path);
  TTestHost host;
  RunTagFromFilename(host, dir, {"(..) - (.*)", {tfTrack, tfTitle}, true, false, 3, true});
  ExpectNoBoxes(host);
  EXPECT_EQ(FileDigest(path), before);
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_EQ(host.summaries[0].skipped, 1u);
}

TEST(TagFromFilename, ExpressionThatDoesNotCompileTouchesNoFile) {
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "(.?)";
  for (const std::string& bad : {fifteen, std::string("(..")}) {
    TempDir dir;
    const std::string path = WriteSong(dir, "01 - Song.mp3");
    const auto before = FileDigest(path);
    TTestHost host;
    RunTagFromFilename(host, dir, {bad, std::vector<int>(15, tfTitle), true, false, 3, true});
    ExpectNoBoxes(host);
    EXPECT_TRUE(host.Closed());
    EXPECT_EQ(FileDigest(path), before);
  }
}

TEST(TagFromFilename, SubjectDropsFolderAndExtensionAsAsked) {
  struct TCase {
    bool fullPath, excludeExtension;
    std::string subject;
  };
  for (const TCase& c :
       {TCase{false, true, "01 - Song"}, TCase{false, false, "01 - Song.mp3"},
        TCase{true, true, "/music/a/01 - Song"}, TCase{true, false, "/music/a/01 - Song.mp3"}})
    EXPECT_EQ(
        Tth_TagFromFilename::Subject("/music/a/01 - Song.mp3", c.fullPath, c.excludeExtension),
        c.subject);
  EXPECT_EQ(Tth_TagFromFilename::Subject("/x/ab", false, true), "");
}

}  // namespace
