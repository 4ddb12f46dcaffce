#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a loader opens a file: ForWriting asks for a read-write descriptor, which a write
// right after the load can take over (see TUpdateFile::Adopt); it falls back to read-only
// when refused.
enum class TOpenMode { ReadOnly, ForWriting };

// What a write through a loader's descriptor may take from the load (see TUpdateFile::Adopt).
enum class TLoadBasis {
  // Time may have passed since the load (a question was open, say): the path must still
  // name the loaded file, and its size, mode and bytes are read afresh.
  Recheck,
  // The write follows the load at once, in the same pass: the size, mode and cached ends
  // the load read stand for the file, as the bytes a fresh read would give moments later.
  AsLoaded,
};

// An open file for reading, closed on destruction. Reads are positional, so one open file
// can serve several readers (the two tags and the frame scan of one load).
class TReadFile {
 public:
  TReadFile() = default;
  explicit TReadFile(const std::string& path) { Open(path); }
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  bool Open(const std::string& path, TOpenMode mode = TOpenMode::ReadOnly);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // True when the open descriptor is read-write.
  bool IsWritable() const { return fd_ >= 0 && writable_; }
  // Size at the time of opening; regular files only (a folder does not open).
  std::int64_t Size() const { return size_; }
  // Reads up to out.size() bytes at offset; the count read, or nullopt on an I/O error.
  std::optional<std::size_t> ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
  // Reads exactly n bytes at offset, or nothing.
  std::optional<std::vector<std::uint8_t>> ReadExact(std::int64_t offset, std::size_t n) const;
  // The bytes ReadAt would give for n bytes at offset, without a copy when they lie in a
  // cached end: the span then points into the cache (valid until the next Open, Close or
  // CacheEnds), else into `storage`, which it resizes.
  std::optional<std::span<const std::uint8_t>> ReadSpan(std::int64_t offset, std::size_t n,
                                                        std::vector<std::uint8_t>& storage) const;
  int fd() const { return fd_; }
  // The open file's device and inode.
  std::uint64_t Device() const { return device_; }
  std::uint64_t Inode() const { return inode_; }
  // Tells one successful Open from every other of the process; 0 after Close, or once a
  // write adopted AsLoaded from it has changed the file (see TUpdateFile::LoadId).
  std::uint64_t LoadId() const { return loadId_; }
  // Call after Open. Reads that lie wholly inside the first `head` or the last `tail` bytes
  // are then served from one read of that end, made when first needed, so the many small
  // reads of one load cost two system calls. The copies do not see later changes to the
  // file: meant for one load, and for a write that follows it at once (TLoadBasis::AsLoaded).
  // Not for concurrent use.
  void CacheEnds(std::size_t head, std::size_t tail);

 private:
  // The bytes of n at offset when a cached end already read holds every one of them;
  // never reads the file.
  std::optional<std::span<const std::uint8_t>> LoadedBytes(std::int64_t offset,
                                                           std::size_t n) const;
  // Forgets the cached bytes that a write of n bytes at offset replaces, and that the file
  // is as the load read it.
  void NoteWritten(std::int64_t offset, std::size_t n);
  // After `data` was written at offset: cached bytes it replaced take the new ones, so the
  // cache still holds what the file holds; a range the write reaches past is forgotten.
  void NoteWritten(std::int64_t offset, std::span<const std::uint8_t> data);

  struct TCachedRange {
    std::int64_t start = 0;
    std::size_t length = 0;  // 0: no cache
    bool loaded = false;
    std::size_t size = 0;  // what the one read of the range returned
    // Kept across Open and Close, so a reused object does not allocate again.
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t capacity = 0;
    void Reset() {
      start = 0;
      length = 0;
      loaded = false;
      size = 0;
    }
  };
  std::optional<std::size_t> ReadDirect(std::int64_t offset, std::span<std::uint8_t> out) const;
  // The cached range that answers a read of n bytes at offset; nullptr when none does.
  TCachedRange* RangeFor(std::int64_t offset, std::size_t n) const;
  // The bytes of a read at offset inside `range`, read from the file on first use.
  std::optional<std::span<const std::uint8_t>> CachedBytes(TCachedRange& range, std::int64_t offset,
                                                           std::size_t n) const;

  friend class TUpdateFile;
  int fd_ = -1;
  std::int64_t size_ = 0;
  bool writable_ = false;
  unsigned mode_ = 0;                     // permission bits at opening
  std::uint64_t device_ = 0, inode_ = 0;  // of the open file, to know it again by its path
  std::uint64_t loadId_ = 0;
  mutable TCachedRange head_, tail_;
};

// A regular file open for reading and for changing bytes in place, closed on destruction.
// Opening changes nothing, not even the mode; one open serves the read of the old bytes
// and the write of the new ones.
class TUpdateFile {
 public:
  TUpdateFile() = default;
  ~TUpdateFile();
  TUpdateFile(const TUpdateFile&) = delete;
  TUpdateFile& operator=(const TUpdateFile&) = delete;

  // Read-write, regular files only; false when refused.
  bool Open(const std::string& path);
  // Open, and when the file refuses for want of its owner's write permission (a read-only
  // file), that permission added for the write: the old mode comes back at Close. A file
  // that still may not be written (another user's) fails, and stays as it was.
  bool OpenWritable(const std::string& path);
  // The same result as Open, through the read-write descriptor `from` holds, which it then
  // no longer does. Recheck: only while `path` still names the file `from` opened, with size
  // and mode taken afresh. AsLoaded: with the load's size and mode, and reads served from the
  // ends `from` has cached until a write or a cut changes them, so `from` must outlive this
  // object's use (its Close then drops the cache). False, leaving `from` as it is, when that
  // descriptor is read-only or (Recheck) the path now names another file or none.
  bool Adopt(TReadFile& from, const std::string& path, TLoadBasis basis = TLoadBasis::Recheck);
  // Takes over `fd`, a regular file open read-write (a new file being built, say).
  bool Attach(int fd);
  // True while open: a read-write descriptor may write whatever the mode says now, so
  // nothing needs to change (kept for callers that clear the read-only state first).
  bool MakeOwnerWritable() const { return fd_ >= 0; }
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Size at the time of opening.
  std::int64_t Size() const { return size_; }
  // The permission bits the file had before OpenWritable changed them.
  unsigned OriginalMode() const { return restoreMode_ >= 0 ? unsigned(restoreMode_) : mode_; }
  // Adopted AsLoaded and not written to since: the LoadId of that load, whose reads of the
  // file still hold. Otherwise 0.
  std::uint64_t LoadId() const { return loaded_ != nullptr ? loaded_->LoadId() : 0; }
  std::optional<std::size_t> ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
  // Exactly out.size() bytes inside the size at opening, or false.
  bool ReadExactAt(std::int64_t offset, std::span<std::uint8_t> out) const;
  // Same contract as TReadFile::ReadSpan; always reads into `storage`.
  std::optional<std::span<const std::uint8_t>> ReadSpan(std::int64_t offset, std::size_t n,
                                                        std::vector<std::uint8_t>& storage) const;
  // Adopted AsLoaded, only the bytes that differ from what the load read are written (and
  // kept for Undo): the file ends the same, and nothing is written when none differ.
  bool WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) const;
  // As WriteAt, for a change too long to risk one write a kill can cut where no new file
  // may be made beside this one: the changed bytes first go past the file's end, marked in
  // an extended attribute as its new bytes, then over the old ones, and the file is cut back
  // to its size. A kill leaves the file whole past its end, and the next open for writing
  // (or undo's look) puts them in place (FinishInterruptedWrite). Refused, with the cause
  // and nothing changed, where the file system keeps no extended attributes or the disk
  // has no room for the bytes past the end.
  bool WriteAtThroughOwnEnd(std::int64_t offset, std::span<const std::uint8_t> data) const;
  // How many bytes WriteAt(offset, data) would write: from the first byte that differs from
  // what the load read to the last, or all of them where that is not known.
  std::size_t ChangedLength(std::int64_t offset, std::span<const std::uint8_t> data) const;
  bool Truncate(std::int64_t length) const;
  // From now on every write and cut first keeps the bytes it replaces, so that Undo can put
  // the file back as it is now: a step of a two-step change is taken back when the other
  // fails. Call before the first write or cut; false when the file is not open.
  bool KeepUndo();
  // Puts back every byte changed since KeepUndo, and the size; stops keeping. True when there
  // was nothing to undo or all of it was undone.
  bool Undo();
  // Closes now, putting back a mode OpenWritable changed; false when the close reports an
  // error (some file systems report a failed write only here).
  bool Close();

 private:
  struct TUndoStep {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;  // what stood there before
  };
  // Narrows `data` (at `offset`) to the bytes that differ from what the load read; false
  // when none do.
  bool ChangedPart(std::int64_t& offset, std::span<const std::uint8_t>& data) const;
  // Keeps the bytes [offset, offset + n) hold now, for Undo.
  bool KeepForUndo(std::int64_t offset, std::size_t n) const;
  // Open without noting a cause: `error` tells why not (see OpenWritable).
  bool OpenReadWrite(const std::string& path, int& error);

  int fd_ = -1;
  std::int64_t size_ = 0;
  unsigned mode_ = 0;            // permission bits at opening
  long restoreMode_ = -1;        // the mode to put back at Close; -1: none
  TReadFile* loaded_ = nullptr;  // whose cached ends answer reads (AsLoaded)
  bool keepUndo_ = false;
  std::int64_t undoSize_ = 0;  // the size when keeping began
  mutable std::vector<TUndoStep> undo_;
  std::optional<std::span<const std::uint8_t>> LoadedBytes(std::int64_t offset,
                                                           std::size_t n) const {
    return loaded_ != nullptr ? loaded_->LoadedBytes(offset, n) : std::nullopt;
  }
};

// The size and modification time a write left a file with; size -1 when not known.
struct TFileStamp {
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
};

// A new file that is to replace `path` (a regular file, not a link) once it is complete: an
// unnamed file in the same folder (O_TMPFILE), or where the file system lacks those, one
// with a unique hidden name (".song.mp3.XXXXXX", made with O_EXCL). Until Commit nobody
// sees it; if it is never committed it is gone, named or not. Commit gives it a unique
// hidden name and renames that over `path`, so the folder always holds the old file or the
// new one under the name, and no name of the user's (such as "song.mp3~") is ever touched.
// Removes the complete hidden copies of `path` that a rebuild killed between naming and
// renaming them left, and the pending copies (see CommitOver) the file no longer names
// (what every later rebuild or load for writing of the file does first): for a file that
// is reached otherwise.
void RemoveLeftoverCopies(const std::string& path);

class TReplacementFile {
 public:
  enum class TKind { Unnamed, Named };
  TReplacementFile() = default;
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // Read-write, with `mode` less the umask until the caller sets one. Unnamed falls back to
  // Named where the file system refuses it; Named is for that case's tests. A complete copy
  // that a kill during an earlier run's Commit left under a hidden name is removed.
  bool Create(const std::string& path, TKind kind = TKind::Unnamed, unsigned mode = 0600);
  int fd() const { return fd_; }
  TKind Kind() const { return kind_; }
  // Flushes the file to disk and puts it in place of the path given to Create. The step
  // from the hidden name to the file's name is not cut by the program's own exit.
  bool Commit();
  // As Commit, but puts the file in only while nothing has the name, in one step: false,
  // with the cause and errno EEXIST, when something has. For a file that comes back.
  bool CommitNew();
  // Commit for a file that takes the place of `original`, the file at that path, open
  // read-write: the new file first gets its owner and group, extended attributes and mode
  // (the one it had before OpenWritable, if that changed it). A file with further hard
  // links, which a replacement would part from them, or one whose owner and group the new
  // file cannot be given (another user's file this user may write), is not replaced: the
  // new bytes are copied over its own instead, so it keeps its inode, and with it all of
  // that. The complete new file then first gets a hidden name beside it, marked as the
  // pending copy for that file, and the file names it until every byte is over (a file that
  // grows gets its new end first, so a full disk fails before any old byte changes). A kill
  // in between leaves the file damaged, but the next open for writing finishes the copy
  // (FinishInterruptedWrite). Refused, with the cause, where the file system keeps no
  // extended attributes for the marks. `written`, when given, gets the stamp of the file as
  // the last write left it. A replacement takes the name only while it still names
  // `original`'s file: when a rename (another program's) gave it to another file, or took it
  // away, every file is left as it is, with the cause. Nor while another program has the file
  // open for writing (what it wrote after the change would be lost with the old inode);
  // `original` is closed before the new file takes its name.
  bool CommitOver(TUpdateFile& original, TFileStamp* written = nullptr);
  // Closes and removes the file (a no-op after Commit).
  void Discard();

 private:
  bool CreateNamed(unsigned mode);
  // Commit in place of the file open at `replaced`, only while the name still is that file;
  // -1: of whatever the name holds. `watch`: `replaced` is a read-only descriptor (closed
  // here), and the commit is made only while nobody has the file open for writing.
  bool CommitReplacing(int replaced, bool watch);
  // The last step of a commit: the file linked as `hidden` takes the name. `hidden` is gone
  // afterwards, unless a file that took the name meanwhile had to stay there (said in the
  // cause).
  bool PutInPlace(const std::string& hidden, int replaced) const;
  bool Flush();
  bool LinkUnnamedAs(const std::string& name) const;
  // `mark`: as a leftover a later rebuild may remove (a copy that is to be renamed).
  bool LinkUnnamed(std::string& hidden, bool mark = true) const;
  // CommitOver's way for a file that keeps its inode; `st` is the file's as it is now.
  bool CopyOverThroughPending(const TUpdateFile& original, const struct stat& st,
                              TFileStamp* written);

  int fd_ = -1;
  int dir_ = -1;  // the folder, which every name below is relative to
  TKind kind_ = TKind::Unnamed;
  std::string name_;    // the file's own name in it
  std::string folder_;  // the folder, as Create was given it
  std::string named_;   // the hidden name of a Named file, until Commit or Discard
};

// Whether a rebuild of the file at `path` can be written the way CommitOver must take for
// it: false, with the cause the rebuild itself fails with, for a file that keeps its inode
// (further hard links, another owner) on a file system without user extended attributes.
// For a plan, which writes nothing.
bool RebuildCanBeWritten(const std::string& path);

// A write of a file that keeps its inode (CommitOver) that a kill cut short leaves the file
// naming the complete new copy beside it: this puts that copy over it and removes it. Every
// open for writing (TReadFile ForWriting, TUpdateFile) does so first; for a look at a file
// that is not to be written, undo's say. True when nothing was pending or it is done now;
// false with the cause when the copy is missing, does not match the file or is in use.
bool FinishInterruptedWrite(const std::string& path);
// The lock a run that writes files holds on their folder (flock on the folder itself) from
// the load of its first file there to the write of its last, so that a second run over the
// same folder at the same time takes its turn after it and reads every file as the first
// left it, never writing over a change it did not see. One lock per folder, not per file:
// a lock per file would cost the write of a small tag several per cent of its time.
class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock() { Release(); }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Holds the lock on the folder of `path` (the part before its last '/'), letting go of
  // the one held on another folder. Waits a bounded time for another's (a run held on a
  // question, another program): false, with the cause, when that one still holds it, and
  // at once for every further file of that folder. A folder that cannot be opened, or whose
  // file system has no such locks, is written without.
  bool HoldFor(const std::string& path);
  void Release();

 private:
  std::string folder_;
  int fd_ = -1;
  bool refused_ = false;
};
// Tests: how long TFolderLock waits for another's lock (10 s).
void SetFolderLockWaitForTests(int milliseconds);

// Tests: `before` runs as a replacement is about to take its file's name (another program
// may rename files then); `exchange` false acts as a file system that cannot swap two names.
void SetBeforeCommitForTests(std::function<void()> before);
void SetRenameExchangeForTests(bool exchange);
// Tests: `stop` is asked after each piece of a copy-over with the bytes put so far; true
// stops it there, leaving everything as a kill would. Empty: never stops.
void SetCopyOverStopForTests(std::function<bool(std::int64_t)> stop);

// Writes `data` to a new file beside `path` (a link's target), flushed to disk, and puts it
// in place of `path` as CommitOver does: the file keeps its owner, extended attributes, mode
// and hard links. A file that is not there yet gets the usual mode less the umask. False,
// with `path` untouched, on any failure before the new bytes go over the old ones.
bool WriteFileReplacing(const std::string& path, std::string_view data);

// Writes all of `data` at the descriptor's position; false (with the cause) on an error.
bool WriteAll(int fd, std::span<const std::uint8_t> data);

// How many bytes at the start, or at the end, of `a` equal those of `b` (as long as `a`).
std::size_t SameLeading(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
std::size_t SameTrailing(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// Gives `to` every extended attribute `from` has: the user's own (user.*), access control
// lists (system.posix_acl_access), and the others the process may read. An attribute the
// file system does not support is left out; any other failure is false, with the cause.
bool CopyExtendedAttributes(int from, int to);
// The path with every link resolved, so a replacement goes to a link's target and the link
// stays; the path itself when it cannot be resolved.
std::string RealPathOf(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// The part after the last '/', or the whole text.
std::string ExtractFileName(const std::string& path);
// The part before the last '/', without it; empty when there is none.
std::string ExtractFileDir(const std::string& path);
