// WriteTags writes both tags through one descriptor, the load's own when it kept one; each
// outcome must be the one the two tags' own WriteTag calls give, in the order a worker
// makes them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;
using fixture::TempDir;

Bytes Song(std::size_t padding) {
  using namespace fixture;
  Bytes frames = Frame(3, "TIT2", TextBody(0, B("Old Title"))) +
                 Frame(3, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + Repeat(0x42, 300));
  return Id3v2(3, frames, padding) + Frames(FrameSpec{}, 8, 0x5A) +
         Lyrics3({{"IND", "00"}, {"LYR", "la la"}}) +
         Id3v1({"V1 Title", "V1 Artist", "V1 Album", "1998", "c", 5, 17});
}

struct TOutcome {
  bool v1Ok = false, v2Ok = false;
  Bytes bytes;
  mode_t mode = 0;
};

using Edit = std::function<void(TMPEGaudio&)>;
using Write = std::function<void(TMPEGaudio&, const std::string&, TOutcome&)>;

TOutcome WriteCopy(const std::string& path, const Bytes& song, mode_t mode, const Edit& edit,
                   const Write& write, TOpenMode load = TOpenMode::ReadOnly) {
  fixture::WriteFile(path, song);
  chmod(path.c_str(), mode);
  TMPEGaudio audio;
  EXPECT_TRUE(audio.LoadFile(path, load));
  edit(audio);
  TOutcome o;
  write(audio, path, o);
  o.bytes = fixture::ReadFile(path);
  struct stat st {};
  stat(path.c_str(), &st);
  o.mode = st.st_mode & 07777;
  return o;
}

TEST(MPEGaudioWriteTags, EachTagFaresAsItsOwnWriteWouldInTheSameOrder) {
  const Edit title = [](TMPEGaudio& a) {
    a.ID3v2().SetTitle("New Title");
    a.ID3v1().SetTitle("New Title");
  };
  const Edit longTitle = [](TMPEGaudio& a) {
    a.ID3v2().SetTitle(std::string(3000, 'T'));  // no room in the tag: the file is rebuilt
    a.ID3v1().SetTitle("New Title");
  };
  const Edit lyricsTooLong = [](TMPEGaudio& a) {
    a.ID3v2().SetTitle("New Title");
    a.ID3v1().SetLyrics(std::string(100000, 'l'));  // past the Lyrics3 length field
  };
  struct TCase {
    const char* name;
    std::size_t padding;
    mode_t mode;
    bool v1, v2;
    Edit edit;
    bool blockRebuild;  // a folder takes the rebuild's temporary name
    bool v1Ok, v2Ok;
  };
  const TCase cases[] = {
      {"both-in-place", 2048, 0644, true, true, title, false, true, true},
      {"both-in-place-tag-past-the-cached-head", 16384, 0644, true, true, title, false, true, true},
      {"both-read-only-file", 2048, 0444, true, true, title, false, true, true},
      {"v2-rebuilt-then-v1", 0, 0644, true, true, longTitle, false, true, true},
      {"v2-only", 2048, 0644, false, true, title, false, false, true},
      {"v1-only", 2048, 0644, true, false, title, false, true, false},
      {"v2-fails-v1-not-written", 0, 0644, true, true, longTitle, true, false, false},
      {"v1-fails-after-v2", 2048, 0644, true, true, lyricsTooLong, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes song = Song(c.padding);
    auto prepare = [&](const std::string& path) {
      if (c.blockRebuild) std::filesystem::create_directory(path + "~");
      return path;
    };
    const Write writeTags = [&](TMPEGaudio& a, const std::string& p, TOutcome& o) {
      const bool all = a.WriteTags(p, c.v1, c.v2, o.v1Ok, o.v2Ok);
      EXPECT_EQ(all, o.v1Ok == c.v1 && o.v2Ok == c.v2);
    };
    const TOutcome one = WriteCopy(prepare(dir / "one.mp3"), song, c.mode, c.edit, writeTags);
    const TOutcome kept = WriteCopy(prepare(dir / "kept.mp3"), song, c.mode, c.edit, writeTags,
                                    TOpenMode::ForWriting);
    // Straight after the load: the bytes it read stand for the file.
    const TOutcome asLoaded = WriteCopy(
        prepare(dir / "loaded.mp3"), song, c.mode, c.edit,
        [&](TMPEGaudio& a, const std::string& p, TOutcome& o) {
          const bool all = a.WriteTags(p, c.v1, c.v2, o.v1Ok, o.v2Ok, TLoadBasis::AsLoaded);
          EXPECT_EQ(all, o.v1Ok == c.v1 && o.v2Ok == c.v2);
        },
        TOpenMode::ForWriting);
    const TOutcome each = WriteCopy(prepare(dir / "each.mp3"), song, c.mode, c.edit,
                                    [&](TMPEGaudio& a, const std::string& p, TOutcome& o) {
                                      o.v2Ok = c.v2 && a.ID3v2().WriteTag(p);
                                      if (c.v1 && (!c.v2 || o.v2Ok)) o.v1Ok = a.ID3v1().WriteTag(p);
                                    });
    EXPECT_EQ(one.v1Ok, c.v1Ok);
    EXPECT_EQ(one.v2Ok, c.v2Ok);
    EXPECT_EQ(each.v1Ok, c.v1Ok);
    EXPECT_EQ(each.v2Ok, c.v2Ok);
    EXPECT_EQ(one.bytes == song, !c.v1Ok && !c.v2Ok) << "written only when a tag was";
    EXPECT_TRUE(one.bytes == each.bytes) << "same file as the two writes give";
    EXPECT_EQ(one.mode, each.mode);
    EXPECT_EQ(kept.v1Ok, c.v1Ok);
    EXPECT_EQ(kept.v2Ok, c.v2Ok);
    EXPECT_TRUE(kept.bytes == each.bytes) << "the kept descriptor writes the same file";
    EXPECT_EQ(kept.mode, each.mode);
    EXPECT_EQ(asLoaded.v1Ok, c.v1Ok);
    EXPECT_EQ(asLoaded.v2Ok, c.v2Ok);
    EXPECT_TRUE(asLoaded.bytes == each.bytes) << "the load's bytes give the same file";
    EXPECT_EQ(asLoaded.mode, each.mode);
  }
}

// A file renamed over the loaded one between load and write: the kept descriptor points at
// the old file, which nobody sees any more, so the write must go to the file the path names.
TEST(MPEGaudioWriteTags, KeptDescriptorIsNotUsedOnceThePathNamesAnotherFile) {
  const Bytes song = Song(2048);
  const Bytes other = Song(1024);
  for (const bool v2 : {true, false}) {
    SCOPED_TRACE(v2 ? "v2 and v1" : "v1 only");
    TempDir dir;
    const std::string path = dir / "song.mp3", aside = dir / "aside.mp3", next = dir / "next.mp3";
    fixture::WriteFile(path, song);
    fixture::WriteFile(next, other);
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(path, TOpenMode::ForWriting));
    ASSERT_EQ(link(path.c_str(), aside.c_str()), 0);  // keeps the loaded file to look at
    ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
    audio.ID3v2().SetTitle("New Title");
    audio.ID3v1().SetTitle("New Title");
    bool v1Ok = false, v2Ok = false;
    EXPECT_TRUE(audio.WriteTags(path, true, v2, v1Ok, v2Ok));
    EXPECT_TRUE(fixture::ReadFile(aside) == song) << "the replaced file is left alone";
    TMPEGaudio check;
    ASSERT_TRUE(check.LoadFile(path));
    EXPECT_EQ(check.ID3v1().Title(), "New Title");
    if (v2) {
      EXPECT_EQ(check.ID3v2().Title(), "New Title");
    }
  }
}

}  // namespace
