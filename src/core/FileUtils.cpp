#include "core/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/ExitGuard.h"
#include "core/FailureCause.h"

TReadFile::~TReadFile() {
  Close();
}

namespace {

struct TFileStat {
  std::int64_t size = 0;
  unsigned mode = 0;  // permission bits
  std::uint64_t device = 0, inode = 0;
  unsigned uid = 0;
};

// Type, size, mode and identity only: asking for the times would mark the change time as
// seen, and the kernel then gives the next write of the file a fine-grained time stamp,
// which costs an inode update even when the coarse time has not moved. `path` relative to
// `fd`; empty for the open file itself.
bool StatFile(int fd, const char* path, TFileStat& out) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_UID;
  const int flags = *path == '\0' ? AT_EMPTY_PATH : 0;
  struct statx sx {};
  if (::statx(fd, path, flags, kWanted, &sx) == 0 && (sx.stx_mask & kWanted) == kWanted) {
    out = {static_cast<std::int64_t>(sx.stx_size), sx.stx_mode & 07777u,
           makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, sx.stx_uid};
    return S_ISREG(sx.stx_mode);
  }
  // Some sandboxes refuse statx, and some file systems leave fields out: ask the old way.
  struct stat st {};
  if ((*path == '\0' ? ::fstat(fd, &st) : ::stat(path, &st)) != 0) return false;
  out = {st.st_size, st.st_mode & 07777u, st.st_dev, st.st_ino, st.st_uid};
  return S_ISREG(st.st_mode);
}

// What a file system without extended attributes (or without the kind asked) answers.
bool Unsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// What OpenRegular gives in `error` for a path that names no regular file.
constexpr int kNotRegular = -1;
// What an open for writing gives in `error` for a file an earlier write left half copied
// over, when that copy cannot be finished (the cause is noted).
constexpr int kUnfinished = -2;

int FinishPendingCopy(int fd, const std::string& path, const TFileStat& st);
void RemoveCopiesBeside(const std::string& path);

// Opens `path` when it names a regular file and fills `out`; -1 otherwise, with `error` an
// errno value or kNotRegular. A FIFO or a device must never block the open, so it is made
// non-blocking; the flag stays, since it has no effect on a regular file (open(2)).
int OpenRegular(const char* path, int flags, TFileStat& out, int& error) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (StatFile(fd, "", out)) return fd;
  struct stat st {};
  // A folder opens read-only; read-write it fails with EISDIR: both tell it alike.
  error = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
  ::close(fd);
  return -1;
}

// A path that names no file a tag can be in fails with what it is instead: a folder, or a
// FIFO, socket or device (ENXIO: a socket, or a FIFO opened for writing without a reader).
void NoteOpenFailure(int error) {
  if (error == kUnfinished) return;
  if (error == kNotRegular || error == ENXIO)
    SetFailureCause("not a regular file");
  else
    SetFailureCauseFromErrno(error);
}

// Writes all of `data` at `offset`; errno tells why not.
bool PwriteAll(int fd, std::span<const std::uint8_t> data, std::int64_t offset) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t put = ::pwrite(fd, data.data() + done, data.size() - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// What a cut at `length` replaces, for TReadFile::NoteWritten: everything from there on.
constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max() / 2;

std::optional<std::size_t> PreadAll(int fd, std::int64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetFailureCauseFromErrno(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

// Compared a block at a time: memcmp is far faster than a byte loop over a whole tag.
constexpr std::size_t kCompareBlock = 64;

std::size_t SameLeading(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::size_t i = 0;
  while (i + kCompareBlock <= a.size() && std::memcmp(&a[i], &b[i], kCompareBlock) == 0)
    i += kCompareBlock;
  while (i < a.size() && a[i] == b[i]) ++i;
  return i;
}

std::size_t SameTrailing(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::size_t n = a.size();
  while (n >= kCompareBlock &&
         std::memcmp(&a[n - kCompareBlock], &b[n - kCompareBlock], kCompareBlock) == 0)
    n -= kCompareBlock;
  while (n > 0 && a[n - 1] == b[n - 1]) --n;
  return a.size() - n;
}

bool TReadFile::Open(const std::string& path, TOpenMode mode) {
  Close();
  int fd = -1, error = 0;
  bool writable = false;
  TFileStat st;
  // Refused read-write (a read-only file, say): read-only, as a plain load does.
  if (mode == TOpenMode::ForWriting) {
    // A load for a write reads only to change the file: the access time is left alone,
    // which spares the inode an update per file. Only the owner may ask so (EPERM).
    fd = OpenRegular(path.c_str(), O_RDWR | O_NOATIME, st, error);
    if (fd < 0 && error == EPERM) fd = OpenRegular(path.c_str(), O_RDWR, st, error);
    writable = fd >= 0;
    // What a killed write left half done is finished before anything reads the file.
    if (writable) {
      const int finished = FinishPendingCopy(fd, path, st);
      if (finished < 0 || (finished > 0 && !StatFile(fd, "", st))) {
        ::close(fd);
        return false;
      }
      // And the copies a killed write left that nothing needs any more.
      RemoveCopiesBeside(path);
    }
  }
  if (fd < 0 && error != kNotRegular) fd = OpenRegular(path.c_str(), O_RDONLY, st, error);
  if (fd < 0) {
    NoteOpenFailure(error);
    return false;
  }
  fd_ = fd;
  size_ = st.size;
  writable_ = writable;
  mode_ = st.mode;
  device_ = st.device;
  inode_ = st.inode;
  static std::atomic<std::uint64_t> opened{0};
  loadId_ = ++opened;
  return true;
}

void TReadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  writable_ = false;
  mode_ = 0;
  device_ = inode_ = 0;
  loadId_ = 0;
  head_.Reset();
  tail_.Reset();
}

void TReadFile::CacheEnds(std::size_t head, std::size_t tail) {
  head_.Reset();
  tail_.Reset();
  if (fd_ < 0) return;
  const auto size = static_cast<std::uint64_t>(size_);
  head_.length = static_cast<std::size_t>(std::min<std::uint64_t>(head, size));
  tail_.length = static_cast<std::size_t>(std::min<std::uint64_t>(tail, size));
  tail_.start = size_ - static_cast<std::int64_t>(tail_.length);
  // A small file is all head: no second read for its end.
  if (tail_.start < static_cast<std::int64_t>(head_.length)) tail_.Reset();
}

TReadFile::TCachedRange* TReadFile::RangeFor(std::int64_t offset, std::size_t n) const {
  for (TCachedRange* range : {&head_, &tail_}) {
    if (range->length == 0 || offset < range->start) continue;
    const auto end = static_cast<std::uint64_t>(range->start) + range->length;
    // A range that reaches the end of the file also answers reads that run past it.
    const bool toEnd = end == static_cast<std::uint64_t>(size_);
    if (static_cast<std::uint64_t>(offset) < end &&
        (toEnd || static_cast<std::uint64_t>(offset) + n <= end))
      return range;
  }
  return nullptr;
}

std::optional<std::span<const std::uint8_t>> TReadFile::CachedBytes(TCachedRange& range,
                                                                    std::int64_t offset,
                                                                    std::size_t n) const {
  if (!range.loaded) {
    if (range.capacity < range.length) {
      // Not zero-filled: the read overwrites what it returns, and only that is used.
      range.data = std::make_unique_for_overwrite<std::uint8_t[]>(range.length);
      range.capacity = range.length;
    }
    auto got = ReadDirect(range.start, std::span(range.data.get(), range.length));
    if (!got) return std::nullopt;
    range.size = *got;  // less when the file has shrunk since it was opened
    range.loaded = true;
  }
  const auto at = static_cast<std::size_t>(offset - range.start);
  if (at >= range.size) return std::span<const std::uint8_t>();
  return std::span<const std::uint8_t>(range.data.get() + at, std::min(n, range.size - at));
}

std::optional<std::span<const std::uint8_t>> TReadFile::LoadedBytes(std::int64_t offset,
                                                                    std::size_t n) const {
  if (offset < 0) return std::nullopt;
  for (const TCachedRange* range : {&head_, &tail_}) {
    // Only what the one read returned, and only reads wholly inside it: the file may have
    // grown by a write since, so a short read at the old end is no longer the answer.
    if (!range->loaded || offset < range->start) continue;
    const auto at = static_cast<std::uint64_t>(offset - range->start);
    if (n <= range->size && at <= range->size - n)
      return std::span<const std::uint8_t>(range->data.get() + at, n);
  }
  return std::nullopt;
}

void TReadFile::NoteWritten(std::int64_t offset, std::span<const std::uint8_t> data) {
  loadId_ = 0;
  const auto from = static_cast<std::uint64_t>(offset);
  const std::uint64_t to = from + data.size();
  for (TCachedRange* range : {&head_, &tail_}) {
    if (range->length == 0) continue;
    const auto start = static_cast<std::uint64_t>(range->start);
    if (from >= start + range->length || to <= start) continue;
    if (range->loaded && from >= start && to <= start + range->size)
      std::copy(data.begin(), data.end(), range->data.get() + (from - start));
    else
      range->Reset();
  }
}

void TReadFile::NoteWritten(std::int64_t offset, std::size_t n) {
  loadId_ = 0;
  for (TCachedRange* range : {&head_, &tail_}) {
    if (range->length == 0) continue;
    const auto end = static_cast<std::uint64_t>(range->start) + range->length;
    if (static_cast<std::uint64_t>(offset) < end &&
        static_cast<std::uint64_t>(offset) + n > static_cast<std::uint64_t>(range->start))
      range->Reset();
  }
}

std::optional<std::size_t> TReadFile::ReadAt(std::int64_t offset,
                                             std::span<std::uint8_t> out) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  if (out.empty()) return 0;
  TCachedRange* range = RangeFor(offset, out.size());
  if (!range) return ReadDirect(offset, out);
  auto bytes = CachedBytes(*range, offset, out.size());
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return bytes->size();
}

std::optional<std::span<const std::uint8_t>> TReadFile::ReadSpan(
    std::int64_t offset, std::size_t n, std::vector<std::uint8_t>& storage) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  if (n == 0) return std::span<const std::uint8_t>();
  if (TCachedRange* range = RangeFor(offset, n)) return CachedBytes(*range, offset, n);
  storage.resize(n);
  auto got = ReadDirect(offset, storage);
  if (!got) return std::nullopt;
  return std::span<const std::uint8_t>(storage).first(*got);
}

std::optional<std::size_t> TReadFile::ReadDirect(std::int64_t offset,
                                                 std::span<std::uint8_t> out) const {
  return PreadAll(fd_, offset, out);
}

std::optional<std::vector<std::uint8_t>> TReadFile::ReadExact(std::int64_t offset,
                                                              std::size_t n) const {
  if (offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < n)
    return std::nullopt;
  std::vector<std::uint8_t> buf(n);
  auto got = ReadAt(offset, buf);
  if (!got || *got != n) return std::nullopt;
  return buf;
}

TUpdateFile::~TUpdateFile() {
  Close();
}

bool TUpdateFile::OpenReadWrite(const std::string& path, int& error) {
  Close();
  TFileStat st;
  const int fd = OpenRegular(path.c_str(), O_RDWR, st, error);
  if (fd < 0) return false;
  const int finished = FinishPendingCopy(fd, path, st);
  if (finished < 0 || (finished > 0 && !StatFile(fd, "", st))) {
    ::close(fd);
    error = kUnfinished;
    return false;
  }
  fd_ = fd;
  size_ = st.size;
  mode_ = st.mode;
  return true;
}

bool TUpdateFile::Open(const std::string& path) {
  int error = 0;
  if (OpenReadWrite(path, error)) return true;
  NoteOpenFailure(error);
  return false;
}

bool TUpdateFile::Adopt(TReadFile& from, const std::string& path, TLoadBasis basis) {
  Close();
  if (!from.IsWritable()) return false;
  if (basis == TLoadBasis::AsLoaded) {
    fd_ = std::exchange(from.fd_, -1);
    from.writable_ = false;
    size_ = from.size_;
    mode_ = from.mode_;
    loaded_ = &from;
    return true;
  }
  // The path, not the descriptor: a file renamed over it since the load is a different
  // file, and a write through the old descriptor would land in one nobody sees.
  TFileStat now;
  if (!StatFile(AT_FDCWD, path.c_str(), now) || now.device != from.device_ ||
      now.inode != from.inode_)
    return false;
  fd_ = std::exchange(from.fd_, -1);
  from.Close();
  size_ = now.size;
  mode_ = now.mode;
  return true;
}

bool TUpdateFile::OpenWritable(const std::string& path) {
  int refused = 0;
  if (OpenReadWrite(path, refused)) return true;
  // The read-only state is cleared only for the write, and only where it is what refused.
  TFileStat st;
  if (refused == EACCES && StatFile(AT_FDCWD, path.c_str(), st) && (st.mode & S_IWUSR) == 0 &&
      ::chmod(path.c_str(), st.mode | S_IWUSR) == 0) {
    int error = 0;
    if (OpenReadWrite(path, error)) {
      restoreMode_ = st.mode;
      return true;
    }
    if (error == kUnfinished) refused = error;
    if (::chmod(path.c_str(), st.mode) != 0) {
      // Left writable: the open failed anyway, and its cause is the one to tell.
    }
  }
  // A file whose mode may not be changed (another user's) is refused as the open was.
  NoteOpenFailure(refused);
  return false;
}

bool TUpdateFile::Attach(int fd) {
  Close();
  TFileStat st;
  if (fd < 0 || !StatFile(fd, "", st)) {
    if (fd >= 0) ::close(fd);
    NoteOpenFailure(kNotRegular);
    return false;
  }
  fd_ = fd;
  size_ = st.size;
  mode_ = st.mode;
  return true;
}

std::optional<std::size_t> TUpdateFile::ReadAt(std::int64_t offset,
                                               std::span<std::uint8_t> out) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  if (auto bytes = LoadedBytes(offset, out.size())) {
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return bytes->size();
  }
  return PreadAll(fd_, offset, out);
}

bool TUpdateFile::ReadExactAt(std::int64_t offset, std::span<std::uint8_t> out) const {
  if (offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < out.size())
    return false;
  auto got = ReadAt(offset, out);
  return got && *got == out.size();
}

std::optional<std::span<const std::uint8_t>> TUpdateFile::ReadSpan(
    std::int64_t offset, std::size_t n, std::vector<std::uint8_t>& storage) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  if (auto bytes = LoadedBytes(offset, n)) return bytes;
  storage.resize(n);
  auto got = PreadAll(fd_, offset, storage);
  if (!got) return std::nullopt;
  return std::span<const std::uint8_t>(storage).first(*got);
}

bool TUpdateFile::ChangedPart(std::int64_t& offset, std::span<const std::uint8_t>& data) const {
  auto old = LoadedBytes(offset, data.size());
  if (!old) return true;
  // What the file already holds needs no write, and no copy for Undo.
  const std::size_t skip = SameLeading(data, *old);
  if (skip == data.size()) return false;
  const std::size_t keep = data.size() - SameTrailing(data.subspan(skip), old->subspan(skip));
  data = data.subspan(skip, keep - skip);
  offset += static_cast<std::int64_t>(skip);
  return true;
}

bool TUpdateFile::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) const {
  if (fd_ < 0 || offset < 0) return false;
  if (!ChangedPart(offset, data)) return true;
  if (!KeepForUndo(offset, data.size())) return false;
  if (PwriteAll(fd_, data, offset)) {
    if (loaded_ != nullptr) loaded_->NoteWritten(offset, data);
    return true;
  }
  const int error = errno;
  // A failed write may still have changed some of the bytes.
  if (loaded_ != nullptr) loaded_->NoteWritten(offset, data.size());
  SetFailureCauseFromErrno(error);
  return false;
}

std::size_t TUpdateFile::ChangedLength(std::int64_t offset,
                                       std::span<const std::uint8_t> data) const {
  auto old = offset >= 0 ? LoadedBytes(offset, data.size()) : std::nullopt;
  if (!old) return data.size();
  const std::size_t skip = SameLeading(data, *old);
  if (skip == data.size()) return 0;
  return data.size() - skip - SameTrailing(data.subspan(skip), old->subspan(skip));
}

bool TUpdateFile::Truncate(std::int64_t length) const {
  if (fd_ < 0) return false;
  TFileStat now;
  if (keepUndo_ && StatFile(fd_, "", now) && now.size > length &&
      !KeepForUndo(length, static_cast<std::size_t>(now.size - length)))
    return false;
  if (loaded_ != nullptr) loaded_->NoteWritten(length, kToTheEnd);
  if (::ftruncate(fd_, length) == 0) return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

bool TUpdateFile::KeepForUndo(std::int64_t offset, std::size_t n) const {
  if (!keepUndo_ || n == 0) return true;
  TUndoStep step{offset, std::vector<std::uint8_t>(n)};
  auto got = ReadAt(offset, step.bytes);
  if (!got) return false;
  step.bytes.resize(*got);  // short at the end of the file: the rest is growth
  undo_.push_back(std::move(step));
  return true;
}

bool TUpdateFile::KeepUndo() {
  if (fd_ < 0) return false;
  // The size at opening is the size now: nothing was written since (a stat here would also
  // cost the write after it a fine-grained time stamp, see StatFile).
  undo_.clear();
  undoSize_ = size_;
  keepUndo_ = true;
  return true;
}

bool TUpdateFile::Undo() {
  if (!keepUndo_) return true;
  keepUndo_ = false;
  if (loaded_ != nullptr) loaded_->NoteWritten(0, kToTheEnd);
  // Newest first, so bytes changed twice end as they were before the first change. Causes
  // are not noted: the failure that made the undo due is the one to tell.
  bool ok = true;
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step)
    ok = PwriteAll(fd_, step->bytes, step->offset) && ok;
  ok = ::ftruncate(fd_, undoSize_) == 0 && ok;
  undo_.clear();
  return ok;
}

bool TUpdateFile::Close() {
  const int fd = fd_;
  bool ok = true;
  if (fd >= 0 && restoreMode_ >= 0 && ::fchmod(fd, static_cast<mode_t>(restoreMode_)) != 0) {
    SetFailureCauseFromErrno(errno);
    ok = false;
  }
  fd_ = -1;
  size_ = 0;
  mode_ = 0;
  restoreMode_ = -1;
  loaded_ = nullptr;
  keepUndo_ = false;
  undo_.clear();
  if (fd >= 0 && ::close(fd) != 0) {
    SetFailureCauseFromErrno(errno);
    ok = false;
  }
  return ok;
}

namespace {

// Tries for a free hidden name before giving up; each try is a fresh random suffix.
constexpr int kNameTries = 100;

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomChars = 6;

// The part of a file's name its hidden names keep: all of it, unless that would make them
// longer than a name may be (NAME_MAX): then its beginning.
std::string_view HiddenStem(std::string_view name) {
  return name.substr(0, NAME_MAX - kRandomChars - 2);
}

// ".song.mp3.XXXXXX" for "song.mp3", with six random letters or digits.
std::string HiddenNameFor(const std::string& name) {
  std::uint8_t random[kRandomChars] = {};
  if (::getrandom(random, sizeof random, 0) != sizeof random) {
    // No entropy source: a counter and the process still make a name no other run uses.
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = ++counter * 2654435761u ^ static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 6; ++i) random[i] = static_cast<std::uint8_t>(n >> (i * 5));
  }
  std::string hidden = "." + std::string(HiddenStem(name)) + ".";
  for (std::uint8_t r : random) hidden += kChars[r % (sizeof kChars - 1)];
  return hidden;
}

// The stem (HiddenStem) of the file whose hidden name HiddenNameFor may have made `hidden`;
// empty when it cannot have.
std::string_view HiddenNameOwner(std::string_view hidden) {
  const std::size_t n = hidden.size();
  if (n < kRandomChars + 3 || hidden[0] != '.' || hidden[n - kRandomChars - 1] != '.') return {};
  for (char c : hidden.substr(n - kRandomChars))
    if (std::string_view(kChars).find(c) == std::string_view::npos) return {};
  return hidden.substr(1, n - kRandomChars - 2);
}

const timespec gProcessStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

// A file under one of the hidden names carries this attribute, holding that very name, until
// it is renamed over its file: a later run removes only a copy it can tell is its own, never
// a file of the user's that happens to have such a name (".song.mp3.backup"). Where the file
// system keeps no user attributes the copy goes unmarked and a leftover of it stays.
constexpr char kCopyMark[] = "user.roriroz.copy";

void MarkCopy(int fd, const std::string& hidden) {
  static_cast<void>(::fsetxattr(fd, kCopyMark, hidden.data(), hidden.size(), 0));
}

void UnmarkCopy(int fd) {
  static_cast<void>(::fremovexattr(fd, kCopyMark));
}

bool MarkedAs(int fd, std::string_view hidden) {
  char value[NAME_MAX + 1];
  const ssize_t n = ::fgetxattr(fd, kCopyMark, value, sizeof value);
  return n >= 0 && std::string_view(value, static_cast<std::size_t>(n)) == hidden;
}

bool BeforeStart(const timespec& t) {
  return t.tv_sec < gProcessStart.tv_sec ||
         (t.tv_sec == gProcessStart.tv_sec && t.tv_nsec < gProcessStart.tv_nsec);
}

// A file with further hard links (or another owner) gets its new bytes over its own, which
// no order makes safe from a kill. So the complete new file first gets a hidden name beside
// it, marked with kPendingMark (the file it is for, the sizes it goes from and to, the mode
// to leave it with), and the file names that copy in kPendingCopy until every byte is over.
// A kill in between leaves the file damaged but naming its new bytes: the next open for
// writing, and undo, copy them over first (FinishPendingCopy). The writer holds a lock on the
// copy, so a write still under way is never finished by another.
constexpr char kPendingMark[] = "user.roriroz.pending";
// The sign a file shows while it names a copy, where its mode may be changed: the sticky
// bit, which Linux ignores on files. An open sees the mode anyway, the attribute it would
// have to ask for.
constexpr unsigned kCopyingOver = S_ISVTX;
// Those who may write a file without being able to change its mode find it writable so.
constexpr unsigned kOthersWrite = S_IWGRP | S_IWOTH;
constexpr char kPendingCopy[] = "user.roriroz.pending-copy";

struct TPendingMark {
  std::uint64_t device = 0, inode = 0;
  std::int64_t from = 0, to = 0;  // the file's size before and after
  unsigned mode = 0;
  // The file's name beside the copy when it was written: a load of another file of the
  // folder asks that name whether the file is still there and still names the copy. Empty
  // in marks of earlier versions.
  std::string name;
};

std::string PendingMarkText(const TPendingMark& m) {
  // 2 is the mark a file gets while it keeps its own new bytes past its end (TOwnCopy).
  return "3 " + std::to_string(m.device) + " " + std::to_string(m.inode) + " " +
         std::to_string(m.from) + " " + std::to_string(m.to) + " " + std::to_string(m.mode) + " " +
         m.name;
}

std::optional<TPendingMark> ReadPendingMark(int fd) {
  char value[128 + NAME_MAX];
  const ssize_t n = ::fgetxattr(fd, kPendingMark, value, sizeof value - 1);
  if (n <= 0) return std::nullopt;
  value[n] = '\0';
  unsigned version = 0;
  unsigned long long device = 0, inode = 0;
  long long from = 0, to = 0;
  unsigned mode = 0;
  int used = 0;
  if (std::sscanf(value, "%u %llu %llu %lld %lld %u%n", &version, &device, &inode, &from, &to,
                  &mode, &used) != 6 ||
      from < 0 || to < 0 || mode > 07777)
    return std::nullopt;
  const std::string_view rest(value + used, static_cast<std::size_t>(n - used));
  TPendingMark mark{device, inode, from, to, mode, {}};
  if (version == 1 && rest.empty()) return mark;
  // A name of the folder, nothing else: never a path that leads out of it.
  if (version != 3 || rest.size() < 2 || rest[0] != ' ') return std::nullopt;
  mark.name = rest.substr(1);
  if (mark.name == "." || mark.name == ".." ||
      mark.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return std::nullopt;
  return mark;
}

// Where the file at `fd` says its pending copy is: the copy's folder (ending in '/'; empty
// for the file's own) and its hidden name, of HiddenNameFor's pattern. Empty names: none.
struct TPendingPlace {
  std::string folder, hidden;
};
TPendingPlace PendingCopyOf(int fd) {
  char value[PATH_MAX + NAME_MAX + 1];
  const ssize_t n = ::fgetxattr(fd, kPendingCopy, value, sizeof value);
  if (n <= 0) return {};
  const std::string_view text(value, static_cast<std::size_t>(n));
  const std::size_t slash = text.rfind('/');
  TPendingPlace place{std::string(slash == std::string_view::npos ? "" : text.substr(0, slash + 1)),
                      std::string(text.substr(slash + 1))};  // npos + 1 == 0
  if (HiddenNameOwner(place.hidden).empty() || place.hidden.find('\0') != std::string::npos ||
      place.folder.find('\0') != std::string::npos)
    return {};
  return place;
}

// A test stops a copy-over part-way where a kill would: see SetCopyOverStopForTests.
std::function<bool(std::int64_t)>& CopyOverStop() {
  static std::function<bool(std::int64_t)> stop;
  return stop;
}

// Copies `length` bytes from `fromAt` of `from` to `toAt` of `to` (the same descriptor, for a
// move within one file), a piece at a time, each piece asked of the tests' stop
// (CopyOverStop). `done` counts the bytes put so far; `stopped` tells a test's stop from a
// failure (whose cause is noted); `shorter` is the cause when `from` ends early.
bool CopyPieces(int from, std::int64_t fromAt, int to, std::int64_t toAt, std::int64_t length,
                const char* shorter, std::vector<std::uint8_t>& buffer, std::int64_t& done,
                bool& stopped) {
  for (std::int64_t pos = 0; pos < length;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(length - pos, std::int64_t(buffer.size())));
    auto got = PreadAll(from, fromAt + pos, std::span(buffer).first(n));
    if (!got) return false;
    if (*got != n) {
      SetFailureCause(shorter);
      return false;
    }
    if (!PwriteAll(to, std::span<const std::uint8_t>(buffer).first(n), toAt + pos)) {
      SetFailureCauseFromErrno(errno);
      return false;
    }
    pos += static_cast<std::int64_t>(n);
    done += static_cast<std::int64_t>(n);
    if (CopyOverStop() && CopyOverStop()(done)) {
      stopped = true;
      SetFailureCause("stopped part-way");
      return false;
    }
  }
  return true;
}

// Puts [pos, end) of `from` at the same place in `to`.
bool CopyOverRange(int from, int to, std::int64_t pos, std::int64_t end,
                   std::vector<std::uint8_t>& buffer, std::int64_t& done, bool& stopped) {
  return CopyPieces(from, pos, to, pos, end - pos,
                    "the new copy of the file is shorter than it was", buffer, done, stopped);
}

// Moves `length` bytes of `fd` from `from` to `to`.
bool ShiftWithin(int fd, std::int64_t from, std::int64_t to, std::int64_t length,
                 std::vector<std::uint8_t>& buffer, std::int64_t& done, bool& stopped) {
  return CopyPieces(fd, from, fd, to, length, "the file was shortened during the write", buffer,
                    done, stopped);
}

// Cut to `size` and flushed; false with the cause.
bool CutAndFlush(int fd, std::int64_t size) {
  if (::ftruncate(fd, size) == 0 && ::fdatasync(fd) == 0) return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// A file that keeps its inode where no copy can be made beside it (in a folder this user may
// not write) holds its new bytes itself, past its end: its own kPendingMark says where they
// go, and it shows the sign, until they are in place and cut off again. `complete` is set
// once every byte is there and on disk; before that no old byte has changed, and a finish
// only cuts the file back.
struct TOwnCopy {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;            // the file's own size, which it is cut back to
  std::int64_t at = 0, length = 0;  // where the `length` bytes past `size` go
  unsigned mode = 0;                // to leave it with
  bool complete = false;
  // The file's time before the write: a file cut back to its old bytes gets it back, so an
  // undo still knows it as the run left it. -1: not known.
  std::int64_t mtimeSec = -1, mtimeNsec = 0;
};

std::string OwnCopyText(const TOwnCopy& c) {
  return "2 " + std::to_string(c.device) + " " + std::to_string(c.inode) + " " +
         std::to_string(c.size) + " " + std::to_string(c.at) + " " + std::to_string(c.length) +
         " " + std::to_string(c.mode) + " " + (c.complete ? "1" : "0") + " " +
         std::to_string(c.mtimeSec) + " " + std::to_string(c.mtimeNsec);
}

std::optional<TOwnCopy> ReadOwnCopy(int fd) {
  char value[160];
  const ssize_t n = ::fgetxattr(fd, kPendingMark, value, sizeof value - 1);
  if (n <= 0) return std::nullopt;
  value[n] = '\0';
  unsigned long long device = 0, inode = 0;
  long long size = 0, at = 0, length = 0;
  unsigned mode = 0, complete = 0;
  long long sec = -1, nsec = 0;
  int used = 0;
  // Marks made before the time was kept end after `complete`.
  if ((std::sscanf(value, "2 %llu %llu %lld %lld %lld %u %u %lld %lld%n", &device, &inode, &size,
                   &at, &length, &mode, &complete, &sec, &nsec, &used) != 9 ||
       used != n) &&
      (std::sscanf(value, "2 %llu %llu %lld %lld %lld %u %u%n", &device, &inode, &size, &at,
                   &length, &mode, &complete, &used) != 7 ||
       used != n))
    return std::nullopt;
  if (size < 0 || at < 0 || length <= 0 || at > size - length || mode > 07777 || complete > 1 ||
      nsec < 0 || nsec > 999999999)
    return std::nullopt;
  return TOwnCopy{device, inode, size, at, length, mode, complete == 1, sec, nsec};
}

// 1 when the file open read-write at `fd` held its new bytes past its end (TOwnCopy) and
// now holds them in place, or its old ones whole again; 0 when it holds none; -1 with the
// cause when they do not match it, which leaves it as it is.
int FinishOwnCopy(int fd) {
  const std::optional<TOwnCopy> copy = ReadOwnCopy(fd);
  if (!copy) return 0;
  struct stat fs {};
  if (::fstat(fd, &fs) != 0) {
    SetFailureCauseFromErrno(errno);
    return -1;
  }
  const std::int64_t end = copy->size + copy->length;
  const bool whole = copy->complete && fs.st_size == end;
  const bool cut = fs.st_size == copy->size || (!copy->complete && fs.st_size <= end);
  if (fs.st_dev != copy->device || fs.st_ino != copy->inode || fs.st_size < copy->size ||
      !(whole || cut)) {
    SetFailureCause(
        "an earlier write of this file was cut short, and the new bytes it keeps past its end "
        "do not match it");
    return -1;
  }
  // Held until the file is closed, as the write that was cut held it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetFailureCause("another run is writing this file");
    return -1;
  }
  std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
  std::int64_t done = 0;
  bool stopped = false;
  if (whole && !(ShiftWithin(fd, copy->size, copy->at, copy->length, buffer, done, stopped) &&
                 ::fdatasync(fd) == 0))
    return -1;
  if (fs.st_size != copy->size && !CutAndFlush(fd, copy->size)) return -1;
  if (::fremovexattr(fd, kPendingMark) != 0) {
    SetFailureCauseFromErrno(errno);
    return -1;
  }
  // Its old bytes whole again: its old time too (only its owner may set it).
  if (!whole && copy->mtimeSec >= 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {copy->mtimeSec, copy->mtimeNsec}};
    static_cast<void>(::futimens(fd, times));
  }
  if ((fs.st_mode & 07777u) != copy->mode)
    static_cast<void>(::fchmod(fd, static_cast<mode_t>(copy->mode)));
  return 1;
}

// TUpdateFile::WriteAtThroughOwnEnd's steps for `data` at `at` of the file at `fd` (`st` its
// state now, `mode` the one to leave it with).
bool PutThroughOwnEnd(int fd, const struct stat& st, std::int64_t at,
                      std::span<const std::uint8_t> data, unsigned mode) {
  TOwnCopy copy{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino),
                st.st_size,
                at,
                static_cast<std::int64_t>(data.size()),
                mode,
                false,
                st.st_mtim.tv_sec,
                st.st_mtim.tv_nsec};
  const auto now = static_cast<mode_t>(st.st_mode & 07777u);
  const bool own = st.st_uid == ::geteuid();
  auto mark = [&](bool complete) {
    copy.complete = complete;
    const std::string text = OwnCopyText(copy);
    // The first mark never replaces one an earlier write left: its bytes past the end
    // would then stay for good.
    return ::fsetxattr(fd, kPendingMark, text.data(), text.size(),
                       complete ? XATTR_REPLACE : XATTR_CREATE) == 0;
  };
  // Nothing changed yet: a failure puts the mark and the sign back off.
  auto giveUp = [&](int error) {
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::ftruncate(fd, st.st_size) == 0 && ::fremovexattr(fd, kPendingMark) == 0) {
      if (own) static_cast<void>(::fchmod(fd, now));
      static_cast<void>(::futimens(fd, times));
    }
    if (Unsupported(error))
      SetFailureCause(
          "its folder may not be written and its file system keeps no extended attributes, "
          "without which a change this long cannot be written safely in place");
    else
      SetFailureCauseFromErrno(error);
    return false;
  };
  // Held until the file is closed: another run neither finishes nor writes it meanwhile.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetFailureCause("another run is writing this file");
    return false;
  }
  if (!mark(false)) {
    if (errno != EEXIST) return giveUp(errno);
    SetFailureCause(
        "an earlier write of this file was cut short, and its new bytes past its end are not "
        "in place yet");
    return false;
  }
  if (own && ::fchmod(fd, now | kCopyingOver) != 0) return giveUp(errno);
  std::vector<std::uint8_t> buffer;
  std::int64_t done = 0;
  bool stopped = false;
  // Past the end first, in pieces a test can stop between: a full disk fails here.
  for (std::size_t pos = 0; pos < data.size();) {
    const std::size_t n = std::min(data.size() - pos, std::size_t{256} << 10);
    if (!PwriteAll(fd, data.subspan(pos, n), st.st_size + static_cast<std::int64_t>(pos)))
      return giveUp(errno);
    pos += n;
    done += static_cast<std::int64_t>(n);
    if (CopyOverStop() && CopyOverStop()(done)) {
      SetFailureCause("stopped part-way");
      return false;
    }
  }
  if (::fsync(fd) != 0 || !mark(true) || ::fsync(fd) != 0) return giveUp(errno);
  // From here on a kill leaves the new bytes to the next open for writing.
  buffer.resize(std::size_t{256} << 10);
  if (!ShiftWithin(fd, st.st_size, at, copy.length, buffer, done, stopped)) return false;
  if (::fdatasync(fd) != 0 || ::ftruncate(fd, st.st_size) != 0 ||
      ::fremovexattr(fd, kPendingMark) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  if (own) static_cast<void>(::fchmod(fd, now));
  return true;
}

// Whether the user `uid` may write the file `st` by its mode, and so may have made its
// copy: a copy made by anyone else is no write of the file's. Its owner, root, this user;
// anyone when others may write it; a member of its group when the group may. (Write rights
// an access control list gives single users are not looked up: such a copy is left to its
// maker.)
bool MayHaveWritten(uid_t uid, const struct stat& st) {
  if (uid == ::geteuid() || uid == 0 || uid == st.st_uid || (st.st_mode & S_IWOTH) != 0)
    return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  if (pw.pw_gid == st.st_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

constexpr std::string_view kCutShort = "an earlier write of this file was cut short";
constexpr char kAnotherRun[] = "another run is writing this file";

// 1 when the file open read-write at `fd` (its path `path`) named a pending copy and now
// holds it; 0 when it names none; -1 with the cause when it names one that cannot be put
// over it, which leaves both as they are.
int FinishPendingCopy(int fd, const std::string& path, const TFileStat& st) {
  // Only a file that shows the sign can name a copy, or one whose writer may not have been
  // able to set it: another user's file, or one others may write (by its group or other
  // bits; an access control list that lets anyone write shows in the group bits). Nearly
  // every open is spared the look.
  if ((st.mode & kCopyingOver) == 0 && st.uid == ::geteuid() && (st.mode & kOthersWrite) == 0)
    return 0;
  const TPendingPlace place = PendingCopyOf(fd);
  const std::string& hidden = place.hidden;
  if (hidden.empty()) return FinishOwnCopy(fd);
  // The file says where: it may be reached by another of its names, in another folder.
  const std::string folder = place.folder.empty() ? FolderOf(RealPathOf(path)) : place.folder;
  const std::string cut = std::string(kCutShort) + ", and its new copy " + folder + hidden;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    SetFailureCause(cut + " is missing");
    return -1;
  }
  const int copy =
      ::openat(dir, hidden.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int result = -1;
  struct stat cs {
  }, fs{};
  std::optional<TPendingMark> mark;
  if (copy < 0) {
    SetFailureCause(cut + (errno == ENOENT   ? " is missing"
                           : errno == EACCES ? " is another user's, whose next write of the file "
                                               "finishes it"
                                             : " cannot be opened"));
  } else if (::flock(copy, LOCK_EX | LOCK_NB) != 0) {
    SetFailureCause(kAnotherRun);
  } else if (::fstat(copy, &cs) != 0 || ::fstat(fd, &fs) != 0) {
    SetFailureCauseFromErrno(errno);
  } else if (S_ISREG(cs.st_mode) && !MayHaveWritten(cs.st_uid, fs)) {
    SetFailureCause(cut + " is another user's, whose next write of the file finishes it");
  } else if (!S_ISREG(cs.st_mode) || cs.st_nlink != 1 || !(mark = ReadPendingMark(copy)) ||
             mark->device != fs.st_dev || mark->inode != fs.st_ino || mark->to != cs.st_size ||
             fs.st_size < std::min(mark->from, mark->to) ||
             fs.st_size > std::max(mark->from, mark->to)) {
    SetFailureCause(cut + " does not match it");
  } else {
    std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
    std::int64_t done = 0;
    bool stopped = false;
    if (CopyOverRange(copy, fd, 0, mark->to, buffer, done, stopped) && CutAndFlush(fd, mark->to)) {
      // The file stops naming the copy before the copy goes: a kill between leaves a copy
      // nothing names, which a later load for writing removes. The mode, without the sign,
      // comes last.
      if (::fremovexattr(fd, kPendingCopy) == 0) {
        static_cast<void>(::unlinkat(dir, hidden.c_str(), 0));
        static_cast<void>(::fsync(dir));
        if ((fs.st_mode & 07777u) != mark->mode)
          static_cast<void>(::fchmod(fd, static_cast<mode_t>(mark->mode)));
        result = 1;
      } else {
        SetFailureCauseFromErrno(errno);
      }
    }
  }
  if (copy >= 0) ::close(copy);
  ::close(dir);
  return result;
}

// Whether the pending copy `hidden` in `dir`, with `mark`, is needed no more: the file its
// mark names is there and no longer names it (it then holds the new bytes, or never got any). That
// file is the one the mark names by device and inode, which need not be `loaded` (the file the look
// is for, in `dir` as `name`): another whose name shares the stem of the hidden names, or one
// renamed from this name since, is asked under the name the mark gives. A file not found so keeps
// its copy: it may have been renamed, or have names elsewhere, and the copy goes when an open of
// the file finishes it.
bool Abandoned(int dir, const struct stat& loaded, const std::string& name,
               const TPendingMark& mark, const std::string& hidden) {
  const bool isLoaded = mark.device == loaded.st_dev && mark.inode == loaded.st_ino;
  if (!isLoaded && mark.name.empty()) return false;
  const std::string& asked = isLoaded ? name : mark.name;
  const int fd = ::openat(dir, asked.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool abandoned = ::fstat(fd, &st) == 0 && st.st_dev == mark.device &&
                         st.st_ino == mark.inode && PendingCopyOf(fd).hidden != hidden;
  ::close(fd);
  return abandoned;
}

// A kill between giving a rebuilt file its hidden name and renaming it over the file leaves
// it there: a complete new copy beside the old file, which is still whole. A later rebuild
// of the same file removes such copies, as does a load of it for writing. Each folder is
// read once per process, the first time a file in it is replaced or loaded so; only a name of
// exactly HiddenNameFor's pattern for that file is removed, and only when it is a regular file of
// this user with no other link, made before this process started (a newer one may be another run's
// still being written), marked as the copy of that name, and the file it was to replace is there;
// or a pending copy that is needed no more (Abandoned).
class TLeftovers {
  // The hidden names that may be leftovers, by the name (HiddenStem) of their file.
  using TByName = std::map<std::string, std::vector<std::string>, std::less<>>;

 public:
  static TLeftovers& Instance() {
    static TLeftovers* leftovers = new TLeftovers;  // never destroyed: threads may still ask
    return *leftovers;
  }

  void RemoveFor(int dir, const std::string& name) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0) return;
    RemoveCandidates(dir, name, TakeCandidates(folder, name, [dir] { return Read(dir); }));
  }

  // The same for the file at `path`, with no more than a look at its folder when, as for
  // nearly every file, the folder holds no hidden name of its.
  // Keyed by the folder's path, which spares a look at the folder per file: a path that
  // names another folder by now only finds names whose files the checks then refuse.
  void RemoveBeside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Views, so the usual answer (nothing to remove) costs no copy of a name.
    const std::string_view folder = slash == std::string::npos
                                        ? std::string_view("./")
                                        : std::string_view(path).substr(0, slash + 1);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    std::vector<std::string> candidates;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto at = byPath_.find(folder);
      if (at == byPath_.end()) {
        at = byPath_.emplace(std::string(folder), TByName()).first;
        const int dir = ::open(at->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
          at->second = Read(dir);
          ::close(dir);
        }
      }
      if (at->second.empty()) return;
      auto it = at->second.find(HiddenStem(name));
      if (it == at->second.end()) return;
      candidates = std::move(it->second);
      at->second.erase(it);
    }
    const int dir = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    RemoveCandidates(dir, std::string(name), candidates);
    ::close(dir);
  }

 private:
  // The hidden names of `name` in the folder `folder` that no call has looked at yet; the
  // folder is read (by `read`) the first time.
  template <class ReadFolder>
  std::vector<std::string> TakeCandidates(const struct stat& folder, const std::string& name,
                                          ReadFolder read) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [at, fresh] = folders_.try_emplace({folder.st_dev, folder.st_ino});
    if (fresh) at->second = read();
    auto it = at->second.find(HiddenStem(name));
    if (it == at->second.end()) return {};
    std::vector<std::string> candidates = std::move(it->second);
    at->second.erase(it);
    return candidates;
  }

  void RemoveCandidates(int dir, const std::string& name,
                        const std::vector<std::string>& candidates) {
    if (candidates.empty()) return;
    struct stat original {};
    if (::fstatat(dir, name.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(original.st_mode))
      return;
    for (const std::string& hidden : candidates) {
      // Opened without following a link or waiting on a FIFO; checked through the descriptor.
      const int fd =
          ::openat(dir, hidden.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      const bool mine = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                        st.st_nlink == 1 && BeforeStart(st.st_mtim) && BeforeStart(st.st_ctim);
      // A pending copy goes only once its file no longer names it, and never while a write
      // holds it.
      bool ours = mine && MarkedAs(fd, hidden);
      if (mine && !ours) {
        const std::optional<TPendingMark> mark = ReadPendingMark(fd);
        ours = mark && Abandoned(dir, original, name, *mark, hidden) &&
               ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      }
      ::close(fd);
      // A copy that stays is no failure of the write under way.
      if (ours) static_cast<void>(::unlinkat(dir, hidden.c_str(), 0));
    }
  }
  // The hidden names of the folder that may be leftovers, by the name of their file.
  static TByName Read(int dir) {
    TByName found;
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return found;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string_view hidden = e->d_name;
      const std::string_view owner = HiddenNameOwner(hidden);
      if (!owner.empty()) found[std::string(owner)].emplace_back(hidden);
    }
    ::closedir(d);
    return found;
  }

  std::mutex mutex_;
  // Per folder (device, inode): what its reading found and no rebuild has looked at yet.
  std::map<std::pair<dev_t, ino_t>, TByName> folders_;
  // The same for RemoveBeside, by the folder's path.
  std::map<std::string, TByName, std::less<>> byPath_;
};

void RemoveCopiesBeside(const std::string& path) {
  TLeftovers::Instance().RemoveBeside(path);
}

}  // namespace

void RemoveLeftoverCopies(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  TLeftovers::Instance().RemoveFor(dir, path.substr(slash + 1));
  ::close(dir);
}

TReplacementFile::~TReplacementFile() {
  Discard();
}

bool TReplacementFile::Create(const std::string& path, TKind kind, unsigned mode) {
  Discard();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  name_ = path.substr(slash + 1);  // npos + 1 == 0
  folder_ = folder;
  kind_ = kind;
  dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  TLeftovers::Instance().RemoveFor(dir_, name_);
  if (kind == TKind::Unnamed) {
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0) return true;
    // The file system has no unnamed files (or the kernel none at all): a hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      SetFailureCauseFromErrno(errno);
      Discard();
      return false;
    }
    kind_ = TKind::Named;
  }
  return CreateNamed(mode);
}

bool TReplacementFile::CreateNamed(unsigned mode) {
  for (int i = 0; i < kNameTries; ++i) {
    std::string hidden = HiddenNameFor(name_);
    fd_ = ::openat(dir_, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      MarkCopy(fd_, hidden);
      named_ = std::move(hidden);
      return true;
    }
    if (errno != EEXIST) break;
  }
  SetFailureCauseFromErrno(errno);
  Discard();
  return false;
}

// An unnamed file gets a name by its descriptor where the process may link so, else
// through its /proc entry (the way open(2) documents); errno EEXIST when the name is taken.
bool TReplacementFile::LinkUnnamedAs(const std::string& name) const {
  if (::linkat(fd_, "", dir_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return ::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Between this link and the rename that follows it at once, a kill leaves the complete new
// file under its hidden name.
bool TReplacementFile::LinkUnnamed(std::string& hidden, bool mark) const {
  for (int i = 0; i < kNameTries; ++i) {
    hidden = HiddenNameFor(name_);
    if (mark) MarkCopy(fd_, hidden);
    if (LinkUnnamedAs(hidden)) return true;
    if (errno != EEXIST) break;
  }
  SetFailureCauseFromErrno(errno);
  return false;
}

// Closed before it gets a name: a close that fails then still fails the replacement. A
// named file loses its mark first, as it has no descriptor left once it is in place.
bool TReplacementFile::Flush() {
  if (fd_ < 0) return false;
  if (kind_ == TKind::Named) UnmarkCopy(fd_);
  if (::fsync(fd_) == 0 && (kind_ != TKind::Named || ::close(std::exchange(fd_, -1)) == 0))
    return true;
  SetFailureCauseFromErrno(errno);
  Discard();
  return false;
}

namespace {

// Whether no program has the file open at `fd` (read-only) for writing, told by a read
// lease, which the kernel refuses then; the lease is held until `fd` is closed, so a program
// that opens the file for writing meanwhile waits for that. True, unwatched, where no lease
// may be taken (a file system without them, leases turned off).
bool NobodyWrites(int fd) {
  if (fd < 0) return true;
  // A lease's break is told by a signal, SIGIO unless set, which would end the process:
  // SIGURG is ignored unless asked for.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return true;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 || errno != EAGAIN) return true;
  SetFailureCause("the file is being written by another program");
  return false;
}

std::function<void()>& BeforeCommit() {
  static std::function<void()> before;
  return before;
}

std::atomic<bool> gRenameExchange{true};

constexpr char kRenamedMeanwhile[] = "the file was renamed or replaced during the write";

// Whether `name` in `dir` is the file `file` tells (device and inode).
bool StillNames(int dir, const std::string& name, const struct stat& file) {
  struct stat now {};
  return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == file.st_dev && now.st_ino == file.st_ino;
}

}  // namespace

void SetBeforeCommitForTests(std::function<void()> before) {
  BeforeCommit() = std::move(before);
}

void SetRenameExchangeForTests(bool exchange) {
  gRenameExchange = exchange;
}

bool TReplacementFile::PutInPlace(const std::string& hidden, int replaced) const {
  if (BeforeCommit()) BeforeCommit()();
  auto fail = [&](const char* cause, int error) {
    if (cause != nullptr)
      SetFailureCause(cause);
    else
      SetFailureCauseFromErrno(error);
    ::unlinkat(dir_, hidden.c_str(), 0);
    return false;
  };
  if (replaced < 0) {
    if (::renameat(dir_, hidden.c_str(), dir_, name_.c_str()) == 0) return true;
    return fail(nullptr, errno);
  }
  struct stat file {};
  if (::fstat(replaced, &file) != 0) return fail(nullptr, errno);
  // Another program (a rename run beside this one) may have given the name to another file
  // since the read: a plain rename would delete that one, or bring back the old name. So the
  // names are swapped, and what came out must be the file read. Until it is unlinked the old
  // file is under the hidden name, marked as a copy a later run removes after a kill.
  if (gRenameExchange) {
    MarkCopy(replaced, hidden);
    if (::renameat2(dir_, hidden.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      if (StillNames(dir_, hidden, file)) {
        ::unlinkat(dir_, hidden.c_str(), 0);
        return true;
      }
      UnmarkCopy(replaced);
      // The other file gets its name back at once; the new one goes.
      if (::renameat2(dir_, hidden.c_str(), dir_, name_.c_str(), RENAME_EXCHANGE) == 0 ||
          (errno == ENOENT &&
           ::renameat2(dir_, hidden.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE) == 0))
        return fail(kRenamedMeanwhile, 0);
      // The name was taken once more in between: the other file stays where it is now.
      SetFailureCause(std::string(kRenamedMeanwhile) + "; the file that had taken its name is " +
                      hidden);
      return false;
    }
    const int error = errno;
    UnmarkCopy(replaced);
    if (error == ENOENT) return fail(kRenamedMeanwhile, 0);
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return fail(nullptr, error);
  }
  // A file system that cannot swap names (some FUSE ones, older NFS): the check comes right
  // before a plain rename, which leaves a narrow window in which a rename goes unseen.
  if (!StillNames(dir_, name_, file)) return fail(kRenamedMeanwhile, 0);
  if (::renameat(dir_, hidden.c_str(), dir_, name_.c_str()) == 0) return true;
  return fail(nullptr, errno);
}

bool TReplacementFile::Commit() {
  return CommitReplacing(-1, false);
}

bool TReplacementFile::CommitReplacing(int replaced, bool watch) {
  struct TWatched {
    int fd;
    ~TWatched() {
      if (fd >= 0) ::close(fd);
    }
  } watched{watch ? replaced : -1};
  if (!Flush()) return false;
  // From the first name to the file's own: a pending exit of the program waits for both.
  TExitGuard guard;
  std::string hidden = named_;
  if (kind_ == TKind::Unnamed && !LinkUnnamed(hidden)) {
    Discard();
    return false;
  }
  // The lease taken here is held until `watched` closes, after the name is taken.
  const bool unwritten = !watch || NobodyWrites(replaced);
  const bool ok = unwritten && PutInPlace(hidden, replaced);
  if (!unwritten) ::unlinkat(dir_, hidden.c_str(), 0);
  named_.clear();
  if (ok && fd_ >= 0) UnmarkCopy(fd_);
  // Makes the rename durable; the data itself was flushed before it.
  if (ok) ::fsync(dir_);
  Discard();
  return ok;
}

bool TReplacementFile::CommitNew() {
  if (!Flush()) return false;
  // A link, unlike a rename, never replaces: the name is taken or the file gets it.
  const bool ok = kind_ == TKind::Unnamed
                      ? LinkUnnamedAs(name_)
                      : ::linkat(dir_, named_.c_str(), dir_, name_.c_str(), 0) == 0;
  const int error = errno;
  if (ok)
    ::fsync(dir_);
  else
    SetFailureCauseFromErrno(error);
  Discard();  // the hidden name of a Named file goes; the file keeps its own
  errno = error;
  return ok;
}

namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

// After the owner: changing it clears set-id bits (and file capabilities), which the mode
// and the attributes then restore. The attributes before the mode: an access control list
// carries the mode bits too, and the file may have been made writable for the write.
bool TakeAttributesAndMode(int dst, const TUpdateFile& src) {
  if (!CopyExtendedAttributes(src.fd(), dst)) return false;
  if (::fchmod(dst, static_cast<mode_t>(src.OriginalMode())) == 0) return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

// After the last write: neither the flush, the attributes nor the renames change the time a
// stat then sees.
void Stamp(int fd, TFileStamp* written) {
  if (written == nullptr) return;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  written->size = known ? st.st_size : -1;
  written->mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

namespace {

constexpr char kNoMarksForCopyOver[] =
    "the file has further hard links or another owner, and its file system keeps no extended "
    "attributes, without which it cannot be written safely in place";

// Whether a rebuild of the file (`st`) copies its new bytes over the file's own instead of
// taking its place (CommitOver): a replacement would part it from its other names, or could
// not be given its owner and group (only root gives a file away, or a group one is not in).
bool CopiesOver(const struct stat& st) {
  if (st.st_nlink > 1) return true;
  if (::geteuid() == 0) return false;
  if (st.st_uid != ::geteuid()) return true;
  if (st.st_gid == ::getegid()) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(n, 0), st.st_gid) ==
         groups.begin() + std::max(n, 0);
}

// False, with the cause, where the file at `fd` is on a file system that keeps no user
// extended attributes, which a copy over it needs for its marks.
bool KeepsMarks(int fd) {
  if (::fgetxattr(fd, kPendingMark, nullptr, 0) >= 0 || !Unsupported(errno)) return true;
  SetFailureCause(kNoMarksForCopyOver);
  return false;
}

}  // namespace

bool RebuildCanBeWritten(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;  // the write's own open tells why not
  struct stat st {};
  const bool ok =
      ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !CopiesOver(st) || KeepsMarks(fd);
  ::close(fd);
  return ok;
}

bool TReplacementFile::CopyOverThroughPending(const TUpdateFile& original, const struct stat& st,
                                              TFileStamp* written) {
  const int file = original.fd();
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  // Complete on disk, and held, before anything names it.
  if (size < 0 || ::fsync(fd_) != 0 || ::flock(fd_, LOCK_EX) != 0) {
    SetFailureCauseFromErrno(errno);
    Discard();
    return false;
  }
  // Unmarked as a leftover: it must stay until its bytes are over the file's.
  if (kind_ == TKind::Named) UnmarkCopy(fd_);
  const std::string mark =
      PendingMarkText({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       st.st_size, size, original.OriginalMode(), name_});
  auto noMark = [&](int error) {
    if (Unsupported(error))
      SetFailureCause(kNoMarksForCopyOver);
    else
      SetFailureCauseFromErrno(error);
  };
  if (::fsetxattr(fd_, kPendingMark, mark.data(), mark.size(), 0) != 0) {
    noMark(errno);
    Discard();
    return false;
  }
  std::string hidden = named_;
  if (kind_ == TKind::Unnamed && !LinkUnnamed(hidden, false)) {
    Discard();
    return false;
  }
  const auto mode = static_cast<mode_t>(st.st_mode & 07777u);
  // Another user's file: its owner's next load may have to finish the copy, so the copy is
  // readable by those who may read the file (by the file's group, or where that cannot be
  // given, by the other bits alone).
  if (st.st_uid != ::geteuid()) {
    const mode_t readers = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) == 0 ? 0044 : 0004;
    static_cast<void>(::fchmod(fd_, S_IRUSR | (mode & readers)));
  }
  // Where the copy is, for an open of the file by any of its names.
  const std::string place = RealPathOf(folder_) + "/" + hidden;
  bool sign = false;
  const bool named = ::fsetxattr(file, kPendingCopy, place.data(), place.size(), 0) == 0;
  if (!named) {
    noMark(errno);
  } else if (::fchmod(file, mode | kCopyingOver) == 0) {
    sign = true;
  } else if ((mode & kOthersWrite) == 0) {
    // Written by a right the mode does not show: a cut-short write would go unseen by the
    // owner's next load, which looks for the copy only where the mode tells it to.
    SetFailureCause(
        "the file's mode may not be changed, and without that its owner would not see a write "
        "that a kill cut short");
  }
  if (!named || (!sign && (mode & kOthersWrite) == 0)) {
    ::fremovexattr(file, kPendingCopy);
    ::unlinkat(dir_, hidden.c_str(), 0);
    named_.clear();
    Discard();
    return false;
  }
  // Without the sign again; a file whose mode this user may not change never got it.
  auto unsign = [&] {
    if (sign) static_cast<void>(::fchmod(file, mode));
  };
  // From here on the copy stays until its bytes are over the file's, by this write or by
  // the next open that finds it named (FinishPendingCopy).
  named_.clear();
  ::fsync(dir_);
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  std::int64_t done = 0;
  bool stopped = false;
  const std::int64_t old = st.st_size;
  // A file that grows gets its new end first: a full disk then fails before any old byte
  // changes, and the file is as it was.
  if (size > old && !CopyOverRange(fd_, file, old, size, buffer, done, stopped)) {
    if (!stopped && ::ftruncate(file, old) == 0 && ::fremovexattr(file, kPendingCopy) == 0) {
      ::unlinkat(dir_, hidden.c_str(), 0);
      unsign();
    }
    Discard();
    return false;
  }
  bool ok = CopyOverRange(fd_, file, 0, std::min<std::int64_t>(old, size), buffer, done, stopped) &&
            CutAndFlush(file, size);
  if (ok) {
    Stamp(file, written);
    // No longer named before it goes, as FinishPendingCopy does.
    ok = ::fremovexattr(file, kPendingCopy) == 0;
    if (ok) {
      ::unlinkat(dir_, hidden.c_str(), 0);
      unsign();
    } else {
      SetFailureCauseFromErrno(errno);
    }
  }
  Discard();
  return ok;
}

bool TReplacementFile::CommitOver(TUpdateFile& original, TFileStamp* written) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(original.fd(), &st) != 0) {
    if (fd_ >= 0) SetFailureCauseFromErrno(errno);
    Discard();
    return false;
  }
  // A file still being written (a download, a copy into the folder) has grown since it was
  // read: the new file would drop what came since.
  if (st.st_size != original.Size()) {
    SetFailureCause("the file changed during the write");
    Discard();
    return false;
  }
  // A user who may write another's file (through its group, say) may not give a file away:
  // a replacement would pass such a file to this user, so it gets the bytes over its own,
  // as a file with further hard links does.
  if (CopiesOver(st) || ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    // Asked as a plan asks it (RebuildCanBeWritten), before anything is named.
    if (!KeepsMarks(original.fd())) {
      Discard();
      return false;
    }
    return CopyOverThroughPending(original, st, written);
  }
  Stamp(fd_, written);
  if (!TakeAttributesAndMode(fd_, original)) {
    Discard();
    return false;
  }
  // A program that keeps the file open for writing (a download, a recorder) would go on
  // writing into the old inode once the new one has the name, and all it writes would be
  // lost: such a file is left as it is. The lease that tells needs this process's own write
  // descriptor closed; the file is watched through a read-only one instead.
  const int watch =
      ::openat(dir_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat now {};
  if (watch >= 0 &&
      (::fstat(watch, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
    ::close(watch);
    SetFailureCause("the file changed during the write");
    Discard();
    return false;
  }
  if (watch < 0) return CommitReplacing(original.fd(), false);
  // The mode it had before the write goes back now; the new file has it already.
  static_cast<void>(original.Close());
  return CommitReplacing(watch, true);
}

bool TUpdateFile::WriteAtThroughOwnEnd(std::int64_t offset,
                                       std::span<const std::uint8_t> data) const {
  if (fd_ < 0 || offset < 0) return false;
  if (!ChangedPart(offset, data)) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  // Bytes that reach past the end are no change in place.
  if (offset > st.st_size - static_cast<std::int64_t>(data.size())) return WriteAt(offset, data);
  if (!KeepForUndo(offset, data.size())) return false;
  const bool ok = PutThroughOwnEnd(fd_, st, offset, data, OriginalMode());
  if (loaded_ != nullptr) {
    if (ok)
      loaded_->NoteWritten(offset, data);
    else
      loaded_->NoteWritten(offset, data.size());
  }
  return ok;
}

namespace {

std::atomic<int> gFolderLockWaitMs{10000};
constexpr char kFolderBusy[] = "another run is writing the files of this folder";

}  // namespace

bool TFolderLock::HoldFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder = slash == std::string::npos ? std::string_view(".")
                                  : slash == 0               ? std::string_view("/")
                                               : std::string_view(path).substr(0, slash);
  if (folder == folder_ && (fd_ >= 0 || refused_)) {
    if (refused_) SetFailureCause(kFolderBusy);
    return !refused_;
  }
  Release();
  folder_ = folder;
  fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  for (int waited = 0, step = 1; waited < gFolderLockWaitMs;
       waited += step, step = std::min(step * 2, 50)) {
    ::usleep(static_cast<useconds_t>(step) * 1000);
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  }
  ::close(std::exchange(fd_, -1));
  refused_ = true;
  SetFailureCause(kFolderBusy);
  return false;
}

void TFolderLock::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  folder_.clear();
  refused_ = false;
}

void SetFolderLockWaitForTests(int milliseconds) {
  gFolderLockWaitMs = milliseconds;
}

void SetCopyOverStopForTests(std::function<bool(std::int64_t)> stop) {
  CopyOverStop() = std::move(stop);
}

bool FinishInterruptedWrite(const std::string& path) {
  // Most files name no copy: one look at the attribute, without opening them.
  char probe[1];
  if (::getxattr(path.c_str(), kPendingCopy, probe, 0) < 0 &&
      ::getxattr(path.c_str(), kPendingMark, probe, 0) < 0)
    return true;
  TUpdateFile file;
  if (file.OpenWritable(path)) return file.Close();
  // Refused for the copy (missing, another run's) the cause says so; refused the open, the
  // cause alone would not tell what was to be done.
  const std::string cause = TakeFailureCause();
  SetFailureCause(cause.starts_with(kCutShort) || cause == kAnotherRun
                      ? cause
                      : std::string(kCutShort) + ", and the file cannot be opened to finish it (" +
                            cause + ")");
  return false;
}

bool WriteFileReplacing(const std::string& path, std::string_view data) {
  const std::string real = RealPathOf(path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  TReplacementFile file;
  if (!FileExists(real)) {
    return file.Create(real, TReplacementFile::TKind::Unnamed, 0666) &&
           WriteAll(file.fd(), {bytes, data.size()}) && file.Commit();
  }
  TUpdateFile original;
  if (!original.OpenWritable(real)) return false;
  const bool ok =
      file.Create(real) && WriteAll(file.fd(), {bytes, data.size()}) && file.CommitOver(original);
  // Puts back the mode of a file that stays; a failure before is the one to tell.
  static_cast<void>(original.Close());
  return ok;
}

void TReplacementFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!named_.empty()) ::unlinkat(dir_, named_.c_str(), 0);
  named_.clear();
  if (dir_ >= 0) ::close(std::exchange(dir_, -1));
}

bool WriteAll(int fd, std::span<const std::uint8_t> data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetFailureCauseFromErrno(n == 0 ? EIO : errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// What a list or a value of extended attributes holds, read into `out`: the size is asked
// first, and asked again when the attribute grew in between.
template <class Read>
bool ReadGrowing(std::vector<char>& out, Read read) {
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t need = read(nullptr, 0);
    if (need < 0) return false;
    out.resize(static_cast<std::size_t>(need));
    if (need == 0) return true;
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

// The system's text for `error`, after the attribute's name.
void SetAttributeFailure(const std::string& name, int error) {
  SetFailureCauseFromErrno(error);
  SetFailureCause("extended attribute " + name + ": " + TakeFailureCause());
}

}  // namespace

bool CopyExtendedAttributes(int from, int to) {
  std::vector<char> list;
  if (!ReadGrowing(list, [&](char* buf, std::size_t n) { return ::flistxattr(from, buf, n); })) {
    if (Unsupported(errno)) return true;
    SetFailureCauseFromErrno(errno);
    return false;
  }
  std::vector<char> value;
  // Names one after another, each ended by a zero byte.
  const std::string_view names(list.data(), list.size());
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find('\0', at), names.size());
    const std::string name(names.substr(at, end - at));
    at = end + 1;
    // A mark a killed rebuild left on the file is not handed on.
    if (name.empty() || name == kCopyMark || name == kPendingMark || name == kPendingCopy) continue;
    if (!ReadGrowing(value, [&](char* buf, std::size_t n) {
          return ::fgetxattr(from, name.c_str(), buf, n);
        })) {
      if (errno == ENODATA) continue;  // removed since the list was read
      SetAttributeFailure(name, errno);
      return false;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && !Unsupported(errno)) {
      SetAttributeFailure(name, errno);
      return false;
    }
  }
  return true;
}

std::string RealPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExtractFileName(const std::string& path) {
  auto p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileDir(const std::string& path) {
  auto p = path.rfind('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}
