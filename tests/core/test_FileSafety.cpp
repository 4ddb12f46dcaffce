// The file helpers' part in never losing a byte: other users' files, special files that
// must not block, the undo of a step, and the new file that replaces an old one.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "support/Fixture.h"

namespace {

using fixture::B;
using fixture::Bytes;
using fixture::operator+;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A Unix socket bound at `path`; closed (the name stays) on destruction.
class TSocketAt {
 public:
  explicit TSocketAt(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TSocketAt() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Opens of a FIFO without a writer block for ever unless made non-blocking; none of them
// may open, and every way of opening tells what the path is instead of a file.
TEST(SpecialFiles, NoOpenBlocksOrSucceeds) {
  fixture::TempDir dir;
  const std::string fifo = dir / "fifo.mp3", socket = dir / "socket.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  TSocketAt bound(socket);
  ASSERT_TRUE(bound.bound());
  const std::pair<std::string, std::string> cases[] = {{fifo, "not a regular file"},
                                                       {socket, "not a regular file"},
                                                       {"/dev/null", "not a regular file"},
                                                       {dir.path().string(), "Is a directory"}};
  for (const auto& [path, cause] : cases) {
    SCOPED_TRACE(path);
    TReadFile read;
    TUpdateFile update;
    const std::function<bool()> opens[] = {
        [&] { return read.Open(path); }, [&] { return read.Open(path, TOpenMode::ForWriting); },
        [&] { return update.Open(path); }, [&] { return update.OpenWritable(path); }};
    for (const auto& open : opens) {
      ClearFailureCause();
      EXPECT_FALSE(open());
      EXPECT_EQ(TakeFailureCause(), cause);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST(TUpdateFile, OpenWritableAsAnotherUserWritesOnlyWhatThatUserMay) {
  struct TCase {
    const char* name;
    bool ownFile;  // owned by the other user, else by root
    mode_t mode;
    bool written;
  };
  const TCase cases[] = {
      {"own-read-only-file", true, 0444, true},
      {"own-writable-file", true, 0644, true},
      {"roots-file", false, 0644, false},
      {"roots-read-only-file", false, 0444, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir / "song.mp3";
    fixture::WriteFile(path, B("old"));
    if (c.ownFile) {
      ASSERT_EQ(::chown(path.c_str(), fixture::kOtherUser, fixture::kOtherUser), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const auto status = fixture::RunAsOtherUser([&] {
      TUpdateFile file;
      ClearFailureCause();
      if (!file.OpenWritable(path)) return TakeFailureCause() == "Permission denied" ? 2 : 3;
      return file.WriteAt(0, B("new")) && file.Close() ? 0 : 4;
    });
    if (!status) GTEST_SKIP() << "needs root to run a child as another user";
    EXPECT_EQ(*status, c.written ? 0 : 2);
    EXPECT_EQ(fixture::ReadFile(path), c.written ? B("new") : B("old"));
    EXPECT_EQ(ModeOf(path), c.mode);
  }
}

// Every step of a change, undone, gives the file back byte for byte and at its length.
TEST(TUpdateFile, UndoPutsBackEveryStepSinceKeepUndo) {
  using TStep = std::function<bool(TUpdateFile&)>;
  const TStep overwrite = [](TUpdateFile& f) { return f.WriteAt(10, B("XXXX")); };
  const TStep grow = [](TUpdateFile& f) { return f.WriteAt(95, Bytes(300, 'G')); };
  const TStep cut = [](TUpdateFile& f) { return f.Truncate(40); };
  const TStep pastEnd = [](TUpdateFile& f) { return f.WriteAt(500, B("far")); };
  // Only its middle byte differs: an adopted descriptor writes (and keeps) that one alone.
  const TStep mostlySame = [](TUpdateFile& f) { return f.WriteAt(45, B("aaaaaXbbbb")); };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
  };
  const TCase cases[] = {
      {"overwrite", {overwrite}},
      {"grow", {grow}},
      {"cut", {cut}},
      {"write-past-the-end", {pastEnd}},
      {"cut-then-grow-then-overwrite", {cut, grow, overwrite}},
      {"same-bytes-twice", {overwrite, overwrite, grow, grow}},
      {"mostly-the-same-bytes", {mostlySame, overwrite, mostlySame}},
      {"overwrite-then-cut-then-overwrite", {overwrite, cut, overwrite, mostlySame}},
  };
  const Bytes data = Bytes(50, 'a') + Bytes(50, 'b');
  // Opened, or adopted straight after a load: then only the bytes that differ from what the
  // load read (and its cache, as writes change it) are written and kept.
  for (const bool adopted : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(adopted ? "adopted as loaded" : "opened");
      fixture::TempDir dir;
      const std::string path = dir / "song.mp3";
      fixture::WriteFile(path, data);
      TReadFile load;
      ASSERT_TRUE(load.Open(path, TOpenMode::ForWriting));
      load.CacheEnds(4096, 0);
      std::uint8_t first = 0;
      ASSERT_TRUE(load.ReadAt(0, std::span(&first, 1)));
      TUpdateFile file;
      ASSERT_TRUE(adopted ? file.Adopt(load, path, TLoadBasis::AsLoaded) : file.Open(path));
      ASSERT_TRUE(file.KeepUndo());
      for (const TStep& step : c.steps) ASSERT_TRUE(step(file));
      EXPECT_NE(fixture::ReadFile(path), data);
      EXPECT_TRUE(file.Undo());
      EXPECT_EQ(fixture::ReadFile(path), data);
      // Undone once: later writes stay.
      ASSERT_TRUE(overwrite(file));
      EXPECT_TRUE(file.Undo());
      EXPECT_TRUE(file.Close());
      EXPECT_EQ(fixture::ReadFile(path)[10], 'X');
    }
}

TEST(TReplacementFile, CommitReplacesTheFileAndNothingElseIsLeft) {
  for (const auto kind : {TReplacementFile::TKind::Unnamed, TReplacementFile::TKind::Named}) {
    const bool named = kind == TReplacementFile::TKind::Named;
    SCOPED_TRACE(named ? "named" : "unnamed");
    fixture::TempDir dir;
    const std::string path = dir / "song.mp3";
    fixture::WriteFile(path, B("old"));
    // Editors and backups keep files so; they are the user's and never touched.
    fixture::WriteFile(path + "~", B("backup"));
    const std::vector<std::string> before = fixture::Names(dir.path().string());
    {
      TReplacementFile discarded;
      ASSERT_TRUE(discarded.Create(path, kind));
      ASSERT_EQ(::write(discarded.fd(), "x", 1), 1);
      EXPECT_EQ(fixture::Names(dir.path().string()).size(), before.size() + (named ? 1 : 0));
    }
    EXPECT_EQ(fixture::Names(dir.path().string()), before) << "a discarded file leaves nothing";
    TReplacementFile file;
    ASSERT_TRUE(file.Create(path, kind));
    EXPECT_EQ(file.Kind(), kind);
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    EXPECT_EQ(fixture::ReadFile(path), B("old")) << "nobody sees it before the commit";
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(fixture::ReadFile(path), B("new"));
    EXPECT_EQ(fixture::ReadFile(path + "~"), B("backup"));
    EXPECT_EQ(fixture::Names(dir.path().string()), before);
  }
}

// A file that comes back: it takes a free name, and a taken one stays as it is, whatever
// took it (a file or a folder), with no hidden name left behind.
TEST(TReplacementFile, CommitNewNeverReplaces) {
  for (const auto kind : {TReplacementFile::TKind::Unnamed, TReplacementFile::TKind::Named}) {
    SCOPED_TRACE(kind == TReplacementFile::TKind::Named ? "named" : "unnamed");
    fixture::TempDir dir;
    const std::string path = dir / "song.mp3";
    TReplacementFile file;
    ASSERT_TRUE(file.Create(path, kind));
    ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    ASSERT_TRUE(file.CommitNew());
    EXPECT_EQ(fixture::ReadFile(path), B("new"));
    EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});

    const std::string folder = dir / "folder.mp3";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const std::string& taken : {path, folder}) {
      ASSERT_TRUE(file.Create(taken, kind));
      ASSERT_EQ(::write(file.fd(), "other", 5), 5);
      ClearFailureCause();
      EXPECT_FALSE(file.CommitNew());
      EXPECT_EQ(errno, EEXIST);
      EXPECT_EQ(TakeFailureCause(), "File exists");
    }
    EXPECT_EQ(fixture::ReadFile(path), B("new"));
    EXPECT_EQ(fixture::Names(dir.path().string()),
              (std::vector<std::string>{"folder.mp3", "song.mp3"}));
  }
}

TEST(TReplacementFile, FailureTellsWhyAndLeavesTheFolderAsItWas) {
  fixture::TempDir dir;
  const std::string missing = dir / "no-folder/song.mp3";
  TReplacementFile file;
  ClearFailureCause();
  EXPECT_FALSE(file.Create(missing));
  EXPECT_EQ(TakeFailureCause(), "No such file or directory");
  // The target is a folder: the rename fails and the new file is gone with it.
  const std::string folder = dir / "song.mp3";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  for (const auto kind : {TReplacementFile::TKind::Unnamed, TReplacementFile::TKind::Named}) {
    ASSERT_TRUE(file.Create(folder, kind));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(TakeFailureCause().empty());
    EXPECT_EQ(fixture::Names(dir.path().string()), std::vector<std::string>{"song.mp3"});
  }
}

// Another program (a rename run beside the write) may give the name to another file, or take
// it away, between the read and the commit: the new file then takes no name, and every file
// keeps its bytes under the name it has now. With the names swapped in one step and with the
// plain rename of a file system that cannot swap them.
TEST(TReplacementFile, CommitOverTakesTheNameOnlyWhileItIsTheFileRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& song, const std::string& other)> meanwhile;
    std::map<std::string, Bytes> after;  // by name; the folder holds nothing else
  };
  const std::string renamed = "renamed.mp3";
  const Case cases[] = {
      {"the name still the file", {}, {{"other.mp3", B("other")}, {"song.mp3", B("new")}}},
      {"another file moved onto the name",
       [&](const std::string& song, const std::string& other) {
         ASSERT_EQ(::rename(song.c_str(), (ExtractFileDir(song) + "/" + renamed).c_str()), 0);
         ASSERT_EQ(::rename(other.c_str(), song.c_str()), 0);
       },
       {{renamed, B("old")}, {"song.mp3", B("other")}}},
      {"the file moved away",
       [&](const std::string& song, const std::string&) {
         ASSERT_EQ(::rename(song.c_str(), (ExtractFileDir(song) + "/" + renamed).c_str()), 0);
       },
       {{"other.mp3", B("other")}, {renamed, B("old")}}},
      {"a copy of the file in its place",
       [&](const std::string& song, const std::string&) {
         ASSERT_EQ(::rename(song.c_str(), (ExtractFileDir(song) + "/" + renamed).c_str()), 0);
         fixture::WriteFile(song, B("old"));
       },
       {{"other.mp3", B("other")}, {renamed, B("old")}, {"song.mp3", B("old")}}},
  };
  for (const bool exchange : {true, false})
    for (const auto kind : {TReplacementFile::TKind::Unnamed, TReplacementFile::TKind::Named})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (exchange ? "" : ", no exchange") +
                     (kind == TReplacementFile::TKind::Named ? ", named" : ""));
        fixture::TempDir dir;
        const std::string song = dir / "song.mp3", other = dir / "other.mp3";
        fixture::WriteFile(song, B("old"));
        fixture::WriteFile(other, B("other"));
        SetRenameExchangeForTests(exchange);
        SetBeforeCommitForTests([&] {
          if (c.meanwhile) c.meanwhile(song, other);
        });
        TUpdateFile original;
        TReplacementFile file;
        ASSERT_TRUE(original.OpenWritable(song));
        ASSERT_TRUE(file.Create(song, kind));
        ASSERT_TRUE(WriteAll(file.fd(), B("new")));
        ClearFailureCause();
        const bool ok = file.CommitOver(original);
        SetBeforeCommitForTests({});
        SetRenameExchangeForTests(true);
        EXPECT_EQ(ok, !c.meanwhile);
        EXPECT_EQ(TakeFailureCause(),
                  ok ? "" : "the file was renamed or replaced during the write");
        EXPECT_TRUE(original.Close());
        std::map<std::string, Bytes> after;
        for (const std::string& name : fixture::Names(dir.path().string()))
          after[name] = fixture::ReadFile(dir / name);
        EXPECT_EQ(after, c.after);
      }
}

// --- A file that keeps its inode: its new bytes go over the old through a pending copy ---

// Bytes that tell every position apart, so a piece put at the wrong place shows.
Bytes Counting(std::size_t n, std::uint8_t salt) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i / 251) ^ i ^ salt);
  return out;
}

// song.mp3 holding `old`, with a second name, so a write must keep its inode.
struct TLinkedSong {
  fixture::TempDir dir;
  std::string path = dir / "song.mp3";
  std::string other = dir / "elsewhere/other name.mp3";
  explicit TLinkedSong(const Bytes& old) {
    fixture::WriteFile(path, old);
    std::filesystem::create_directory(dir / "elsewhere");
    EXPECT_EQ(::link(path.c_str(), other.c_str()), 0);
  }
  std::vector<std::string> Names() const { return fixture::Names(dir.path().string()); }
  bool Pending() const {
    return ::getxattr(path.c_str(), "user.roriroz.pending-copy", nullptr, 0) >= 0;
  }
};

// The new bytes through CommitOver, as a rebuild of a file with other links puts them.
bool CopyOver(const std::string& path, const Bytes& bytes, TReplacementFile::TKind kind) {
  TUpdateFile original;
  TReplacementFile file;
  return original.OpenWritable(path) && file.Create(path, kind) && WriteAll(file.fd(), bytes) &&
         file.CommitOver(original) && original.Close();
}

// Stops every copy-over at the first piece that reaches `at` bytes, as a kill there would.
class TStopAt {
 public:
  explicit TStopAt(std::int64_t at) {
    SetCopyOverStopForTests([at](std::int64_t done) { return done >= at; });
  }
  ~TStopAt() { SetCopyOverStopForTests({}); }
};

// Wherever a copy-over stops, the file names its complete new copy beside it, and each way
// a later run reaches the file for writing (or undo's look) first puts that copy over it.
TEST(CopyOver, StoppedAnywhereItIsFinishedByTheNextOpenForWriting) {
  const std::size_t piece = std::size_t{256} << 10;
  struct Case {
    const char* name;
    std::size_t from, to;  // sizes
    std::int64_t stopAt;   // bytes put before the stop
  };
  const Case cases[] = {
      {"grows: within its new end", 3 * piece, 3 * piece + piece + 100, 10},
      {"grows: its new end put, nothing else", 3 * piece, 4 * piece + 100, piece + 100},
      {"grows: half way over the old bytes", 3 * piece + 7, 4 * piece, 2 * piece},
      {"grows: all put, not yet flushed", 2 * piece, 3 * piece + 1, 3 * piece + 1},
      {"shrinks: half way", 4 * piece, 2 * piece + 5, piece},
      {"shrinks: all put, not yet cut", 4 * piece, 2 * piece + 5, 2 * piece + 5},
  };
  using TOpen = std::function<bool(const std::string&)>;
  const std::pair<const char*, TOpen> opens[] = {
      {"FinishInterruptedWrite", [](const std::string& p) { return FinishInterruptedWrite(p); }},
      {"a load for writing",
       [](const std::string& p) {
         TReadFile f;
         return f.Open(p, TOpenMode::ForWriting) && f.IsWritable();
       }},
      {"an update",
       [](const std::string& p) {
         TUpdateFile f;
         return f.Open(p) && f.Close();
       }},
      {"through a symbolic link",
       [](const std::string& p) { return FinishInterruptedWrite(p + ".link"); }},
      {"through its other name, in another folder",
       [](const std::string& p) {
         TReadFile f;
         return f.Open(ExtractFileDir(p) + "/elsewhere/other name.mp3", TOpenMode::ForWriting);
       }},
  };
  for (const auto kind : {TReplacementFile::TKind::Unnamed, TReplacementFile::TKind::Named})
    for (const Case& c : cases)
      for (const auto& [how, open] : opens) {
        SCOPED_TRACE(std::string(c.name) + ", " + how +
                     (kind == TReplacementFile::TKind::Named ? ", named" : ""));
        const Bytes old = Counting(c.from, 1), now = Counting(c.to, 2);
        TLinkedSong song(old);
        ASSERT_EQ(::symlink(song.path.c_str(), (song.path + ".link").c_str()), 0);
        const auto names = song.Names();
        struct stat before {};
        ASSERT_EQ(::stat(song.path.c_str(), &before), 0);
        {
          TStopAt stop(c.stopAt);
          ClearFailureCause();
          EXPECT_FALSE(CopyOver(song.path, now, kind));
          EXPECT_EQ(TakeFailureCause(), "stopped part-way");
        }
        EXPECT_TRUE(song.Pending());
        EXPECT_EQ(song.Names().size(), names.size() + 1) << "the copy is beside it";
        ASSERT_TRUE(open(song.path)) << TakeFailureCause();
        EXPECT_EQ(fixture::ReadFile(song.path), now);
        EXPECT_EQ(fixture::ReadFile(song.other), now);
        struct stat after {};
        ASSERT_EQ(::stat(song.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(song.Pending());
        EXPECT_EQ(song.Names(), names);
        // Done once: the next open finds nothing to finish.
        EXPECT_TRUE(FinishInterruptedWrite(song.path));
        EXPECT_EQ(fixture::ReadFile(song.path), now);
      }
}

// Not stopped, the copy-over leaves the new bytes under both names and no mark or copy; a
// file that was read-only gets the mode back, which a finished copy also puts back.
TEST(CopyOver, WholeOrFinishedItLeavesNoMarkAndTheModeAsItWas) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped, then finished" : "whole");
    const Bytes now = Counting(700000, 3);
    TLinkedSong song(Counting(300000, 4));
    ASSERT_EQ(::chmod(song.path.c_str(), 0444), 0);
    {
      TStopAt stop(stopped ? 400000 : INT64_MAX);
      EXPECT_EQ(CopyOver(song.path, now, TReplacementFile::TKind::Unnamed), !stopped);
    }
    if (stopped) {
      EXPECT_TRUE(FinishInterruptedWrite(song.path)) << TakeFailureCause();
    }
    EXPECT_EQ(fixture::ReadFile(song.other), now);
    EXPECT_EQ(ModeOf(song.path), 0444u);
    EXPECT_FALSE(song.Pending());
    EXPECT_EQ(::getxattr(song.path.c_str(), "user.roriroz.pending", nullptr, 0), -1);
    EXPECT_EQ(song.Names(), (std::vector<std::string>{"elsewhere", "song.mp3"}));
  }
}

// A copy the file names that is missing, does not match it, or that a live write holds is
// never put over the file: the write is refused with the cause, both stay as they are.
TEST(CopyOver, ACopyThatCannotBeTheFilesIsNeverPutOverIt) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file, const std::string& copy)> spoil;
    std::string cause;  // its end
  };
  const std::string cut = "an earlier write of this file was cut short, and its new copy ";
  const Case cases[] = {
      {"copy gone", [](const std::string&, const std::string& c) { ::unlink(c.c_str()); },
       " is missing"},
      {"copy grown",
       [](const std::string&, const std::string& c) {
         fixture::WriteFile(c, fixture::ReadFile(c) + B("more"));
       },
       " does not match it"},
      {"copy with a second name",
       [](const std::string&, const std::string& c) { ::link(c.c_str(), (c + "-second").c_str()); },
       " does not match it"},
      {"file changed size since",
       [](const std::string& f, const std::string&) { ::truncate(f.c_str(), 10); },
       " does not match it"},
      {"mark spoilt",
       [](const std::string&, const std::string& c) {
         ::setxattr(c.c_str(), "user.roriroz.pending", "1 2 3", 5, 0);
       },
       " does not match it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkedSong song(Counting(300000, 5));
    {
      TStopAt stop(100000);
      EXPECT_FALSE(CopyOver(song.path, Counting(600000, 6), TReplacementFile::TKind::Unnamed));
    }
    std::string hidden;
    for (const std::string& n : song.Names())
      if (n.starts_with(".song.mp3.")) hidden = n;
    ASSERT_FALSE(hidden.empty());
    c.spoil(song.path, song.dir / hidden);
    const Bytes file = fixture::ReadFile(song.path);
    const auto names = song.Names();
    ClearFailureCause();
    EXPECT_FALSE(FinishInterruptedWrite(song.path));
    EXPECT_EQ(TakeFailureCause(), cut + std::string(song.dir / hidden) + c.cause);
    TReadFile load;
    EXPECT_FALSE(load.Open(song.path, TOpenMode::ForWriting));
    EXPECT_EQ(fixture::ReadFile(song.path), file);
    EXPECT_EQ(song.Names(), names);
    EXPECT_TRUE(song.Pending());
  }
  // Held by a write under way (here the test's lock): left to it.
  TLinkedSong song(Counting(300000, 7));
  {
    TStopAt stop(100000);
    EXPECT_FALSE(CopyOver(song.path, Counting(600000, 8), TReplacementFile::TKind::Unnamed));
  }
  std::string hidden;
  for (const std::string& n : song.Names())
    if (n.starts_with(".song.mp3.")) hidden = n;
  const int held = ::open((song.dir / hidden).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ClearFailureCause();
  EXPECT_FALSE(FinishInterruptedWrite(song.path));
  EXPECT_EQ(TakeFailureCause(), "another run is writing this file");
  ::close(held);
  EXPECT_TRUE(FinishInterruptedWrite(song.path));
  EXPECT_EQ(fixture::ReadFile(song.other), Counting(600000, 8));
}



// A long change in place that a kill stopped while its new bytes went past the end, made by
// someone who could not set the sign on the file (a member of its group): the owner's next
// open for writing still finds the mark, cuts the file back to its old bytes and its old time
// (an undo then knows it as the run left it), or, once the bytes were whole, puts them in place.
TEST(OwnEndChange, StoppedWithoutTheSignItIsFinishedByTheOwnersNextOpenForWriting) {
  const Bytes old = Counting(300000, 9), fresh = Counting(200000, 10);
  struct Case {
    const char* name;
    bool complete;
    std::size_t past;  // bytes past the end when it stopped
    Bytes expected;
  };
  const Case cases[] = {
      {"half way past the end", false, 70000, old},
      {"all past the end, marked whole", true, fresh.size(),
       fresh + Bytes(old.begin() + std::ptrdiff_t(fresh.size()), old.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    const std::string path = dir / "song.mp3";
    fixture::WriteFile(path, old);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    const std::string mark = "2 " + std::to_string(was.st_dev) + " " + std::to_string(was.st_ino) +
                             " " + std::to_string(old.size()) + " 0 " +
                             std::to_string(fresh.size()) + " 436 " + (c.complete ? "1" : "0") +
                             " 1000000000 5";
    fixture::WriteFile(path, old + Bytes(fresh.begin(), fresh.begin() + std::ptrdiff_t(c.past)));
    ASSERT_EQ(::setxattr(path.c_str(), "user.roriroz.pending", mark.data(), mark.size(), 0), 0);
    TReadFile load;
    ASSERT_TRUE(load.Open(path, TOpenMode::ForWriting)) << TakeFailureCause();
    EXPECT_EQ(load.Size(), std::int64_t(old.size()));
    load.Close();
    EXPECT_EQ(fixture::ReadFile(path), c.expected);
    EXPECT_FALSE(fixture::AttributeOf(path, "user.roriroz.pending"));
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0664u);
    if (!c.complete) {
      EXPECT_EQ(now.st_mtim.tv_sec, 1000000000);
      EXPECT_EQ(now.st_mtim.tv_nsec, 5);
    }
  }
}

}  // namespace
