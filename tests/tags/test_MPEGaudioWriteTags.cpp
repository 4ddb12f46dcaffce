// WriteTags writes both tags through one descriptor, the load's own when it kept one. A
// write that succeeds gives the file the two tags' own WriteTag calls give; one that fails
// leaves the file as it was, both tags old, whatever step failed.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>

#include "core/FailureCause.h"
#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;
using fixture::TempDir;

Bytes Song(std::size_t padding, bool v1 = true) {
  using namespace fixture;
  Bytes frames = Frame(3, "TIT2", TextBody(0, B("Old Title"))) +
                 Frame(3, "APIC", Bytes{0} + B("image/png") + Bytes{0, 3, 0} + Repeat(0x42, 300));
  Bytes song = Id3v2(3, frames, padding) + Frames(FrameSpec{}, 8, 0x5A);
  if (!v1) return song;
  return song + Lyrics3({{"IND", "00"}, {"LYR", "la la"}}) +
         Id3v1({"V1 Title", "V1 Artist", "V1 Album", "1998", "c", 5, 17});
}

// Caps the size of files this process may write, for one scope: a full disk that starts at
// a given length of any file.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

struct TOutcome {
  bool v1Ok = false, v2Ok = false;
  Bytes bytes;
  mode_t mode = 0;
};

using Edit = std::function<void(TMPEGaudio&)>;
using Write = std::function<void(TMPEGaudio&, const std::string&, TOutcome&)>;

TOutcome WriteCopy(const std::string& path, const Bytes& song, mode_t mode, const Edit& edit,
                   const Write& write, TOpenMode load = TOpenMode::ReadOnly, bool full = false,
                   TLoadParts parts = {}) {
  fixture::WriteFile(path, song);
  chmod(path.c_str(), mode);
  TMPEGaudio audio;
  EXPECT_TRUE(audio.LoadFile(path, load, parts));
  edit(audio);
  TOutcome o;
  {
    std::optional<TFileSizeLimit> limit;
    if (full) limit.emplace(song.size());
    write(audio, path, o);
  }
  o.bytes = fixture::ReadFile(path);
  struct stat st {};
  stat(path.c_str(), &st);
  o.mode = st.st_mode & 07777;
  return o;
}

const Edit kTitle = [](TMPEGaudio& a) {
  a.ID3v2().SetTitle("New Title");
  a.ID3v1().SetTitle("New Title");
};
// No room in the tag: the file is rebuilt.
const Edit kLongTitle = [](TMPEGaudio& a) {
  a.ID3v2().SetTitle(std::string(3000, 'T'));
  a.ID3v1().SetTitle("New Title");
};
// Past the Lyrics3 length field: the ID3v1 write is refused.
const Edit kLyricsTooLong = [](TMPEGaudio& a) {
  a.ID3v2().SetTitle("New Title");
  a.ID3v1().SetLyrics(std::string(100000, 'l'));
};
const Edit kLongTitleLyricsTooLong = [](TMPEGaudio& a) {
  kLongTitle(a);
  a.ID3v1().SetLyrics(std::string(100000, 'l'));
};
// The ID3v1 tag needs more room than the file has: it grows the file.
const Edit kLongLyrics = [](TMPEGaudio& a) {
  a.ID3v2().SetTitle("New Title");
  a.ID3v1().SetLyrics(std::string(5000, 'l'));
};

TEST(MPEGaudioWriteTags, BothTagsAreWrittenOrNeither) {
  struct TCase {
    const char* name;
    std::size_t padding;
    bool hasV1;
    mode_t mode;
    bool v1, v2;
    Edit edit;
    bool full;  // a full disk at the file's present length
    bool ok;
  };
  const TCase cases[] = {
      {"both-in-place", 2048, true, 0644, true, true, kTitle, false, true},
      {"both-in-place-tag-past-the-cached-head", 16384, true, 0644, true, true, kTitle, false,
       true},
      {"both-read-only-file", 2048, true, 0444, true, true, kTitle, false, true},
      {"v2-rebuilt-with-v1", 0, true, 0644, true, true, kLongTitle, false, true},
      {"v2-rebuilt-read-only-file", 0, true, 0444, true, true, kLongTitle, false, true},
      {"v2-only", 2048, true, 0644, false, true, kTitle, false, true},
      {"v1-only", 2048, true, 0644, true, false, kTitle, false, true},
      {"v1-appended-to-a-file-without", 2048, false, 0644, true, true, kTitle, false, true},
      {"rebuild-fails-on-a-full-disk", 0, true, 0644, true, true, kLongTitle, true, false},
      {"v1-refused-after-v2-in-place", 2048, true, 0644, true, true, kLyricsTooLong, false, false},
      {"v1-refused-in-the-rebuild", 0, true, 0644, true, true, kLongTitleLyricsTooLong, false,
       false},
      {"v1-grows-past-a-full-disk", 2048, true, 0644, true, true, kLongLyrics, true, false},
      {"v1-appended-on-a-full-disk", 2048, false, 0444, true, true, kTitle, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes song = Song(c.padding, c.hasV1);
    const auto writeTags = [&](TLoadBasis basis) -> Write {
      return [&c, basis](TMPEGaudio& a, const std::string& p, TOutcome& o) {
        const bool all = a.WriteTags(p, c.v1, c.v2, o.v1Ok, o.v2Ok, basis);
        EXPECT_EQ(all, o.v1Ok == c.v1 && o.v2Ok == c.v2);
      };
    };
    const TOutcome each = WriteCopy(dir / "each.mp3", song, c.mode, c.edit,
                                    [&](TMPEGaudio& a, const std::string& p, TOutcome& o) {
                                      o.v2Ok = c.v2 && a.ID3v2().WriteTag(p);
                                      if (c.v1 && (!c.v2 || o.v2Ok)) o.v1Ok = a.ID3v1().WriteTag(p);
                                    });
    const struct {
      const char* how;
      TOutcome outcome;
    } ways[] = {
        {"by-name", WriteCopy(dir / "one.mp3", song, c.mode, c.edit, writeTags(TLoadBasis::Recheck),
                              TOpenMode::ReadOnly, c.full)},
        {"kept-descriptor",
         WriteCopy(dir / "kept.mp3", song, c.mode, c.edit, writeTags(TLoadBasis::Recheck),
                   TOpenMode::ForWriting, c.full)},
        // Straight after the load: the bytes it read stand for the file.
        {"as-loaded", WriteCopy(dir / "loaded.mp3", song, c.mode, c.edit,
                                writeTags(TLoadBasis::AsLoaded), TOpenMode::ForWriting, c.full)},
        // A load of the written tags alone (no audio, the other tag not read) writes the same.
        {"tags-only", WriteCopy(dir / "tags.mp3", song, c.mode, c.edit,
                                writeTags(TLoadBasis::AsLoaded), TOpenMode::ForWriting, c.full,
                                TLoadParts{.id3v1 = c.v1, .id3v2 = c.v2, .audio = false})},
    };
    for (const auto& w : ways) {
      SCOPED_TRACE(w.how);
      EXPECT_EQ(w.outcome.v1Ok, c.v1 && c.ok);
      EXPECT_EQ(w.outcome.v2Ok, c.v2 && c.ok);
      EXPECT_EQ(w.outcome.mode, c.mode);
      if (c.ok) {
        EXPECT_TRUE(w.outcome.bytes == each.bytes) << "the file the two writes give";
        EXPECT_FALSE(w.outcome.bytes == song);
      } else {
        EXPECT_TRUE(w.outcome.bytes == song) << "both tags old";
      }
    }
    const auto names = fixture::Names(dir.path().string());
    EXPECT_EQ(names, (std::vector<std::string>{"each.mp3", "kept.mp3", "loaded.mp3", "one.mp3",
                                               "tags.mp3"}))
        << "nothing left beside the files";
  }
}

TEST(MPEGaudioWriteTags, FullDiskTellsItsCause) {
  TempDir dir;
  const std::string path = dir / "song.mp3";
  const Bytes song = Song(0);
  fixture::WriteFile(path, song);
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(path, TOpenMode::ForWriting));
  kLongTitle(audio);
  bool v1Ok = true, v2Ok = true;
  ClearFailureCause();
  {
    TFileSizeLimit full(song.size());
    EXPECT_FALSE(audio.WriteTags(path, true, true, v1Ok, v2Ok));
  }
  // The size limit stands in for a full disk, and says so in its own words.
  EXPECT_EQ(TakeFailureCause(), "File too large");
  EXPECT_TRUE(fixture::ReadFile(path) == song);
}

// Another user's file in a folder everyone may write: the folder would let a rebuild replace
// it, the file itself may not be written, so neither way of writing touches it.
TEST(MPEGaudioWriteTags, AnotherUsersFileIsNeverReplaced) {
  for (const Edit& edit : {kTitle, kLongTitle}) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir / "song.mp3";
    const Bytes song = Song(0);
    fixture::WriteFile(path, song);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto status = fixture::RunAsOtherUser([&] {
      TMPEGaudio audio;
      if (!audio.LoadFile(path, TOpenMode::ForWriting)) return 3;
      edit(audio);
      bool v1Ok = true, v2Ok = true;
      ClearFailureCause();
      if (audio.WriteTags(path, true, true, v1Ok, v2Ok) || v1Ok || v2Ok) return 4;
      return TakeFailureCause() == "Permission denied" ? 0 : 5;
    });
    if (!status) GTEST_SKIP() << "needs root to run a child as another user";
    EXPECT_EQ(*status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(fixture::ReadFile(path) == song);
    EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
  }
}

// Another user's file that this user may write, through its group or as its owner: a
// rebuild could not give a new file the old owner and group, so the file keeps its inode,
// and with it owner, group, mode and attributes, whether the tag fits or not.
TEST(MPEGaudioWriteTags, AFileWhoseOwnerTheUserCannotGiveKeepsItsIdentity) {
  struct TOwner {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  const TOwner owners[] = {
      {"root's file writable through the user's group", 0, fixture::kOtherUser, 0664},
      {"the user's own file in a group the user is not in", fixture::kOtherUser, 0, 0644},
  };
  const std::string note = "kept";
  for (const TOwner& owner : owners) {
    for (const auto& [how, edit, title] : {std::tuple{"in place", kTitle, std::string("New Title")},
                                           {"rebuilt", kLongTitle, std::string(3000, 'T')}}) {
      SCOPED_TRACE(std::string(owner.name) + ", " + how);
      TempDir dir;
      ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
      const std::string path = dir / "song.mp3";
      fixture::WriteFile(path, Song(0));
      if (::setxattr(path.c_str(), "user.note", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "the test folder takes no user attributes";
      if (::chown(path.c_str(), owner.uid, owner.gid) != 0)
        GTEST_SKIP() << "needs root to give the file away";
      ASSERT_EQ(::chmod(path.c_str(), owner.mode), 0);
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      const auto status = fixture::RunAsOtherUser([&] {
        TMPEGaudio audio;
        if (!audio.LoadFile(path, TOpenMode::ForWriting)) return 3;
        edit(audio);
        bool v1Ok = false, v2Ok = false;
        return audio.WriteTags(path, true, true, v1Ok, v2Ok) ? 0 : 4;
      });
      if (!status) GTEST_SKIP() << "needs root to run a child as another user";
      EXPECT_EQ(*status, 0);
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, owner.uid);
      EXPECT_EQ(after.st_gid, owner.gid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      std::string value(16, '\0');
      const ssize_t n = ::getxattr(path.c_str(), "user.note", value.data(), value.size());
      EXPECT_EQ(n > 0 ? value.substr(0, static_cast<std::size_t>(n)) : "", note);
      TMPEGaudio check;
      ASSERT_TRUE(check.LoadFile(path));
      EXPECT_EQ(check.ID3v2().Title(), title);
      EXPECT_EQ(check.ID3v1().Title(), "New Title");
      EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
    }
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
