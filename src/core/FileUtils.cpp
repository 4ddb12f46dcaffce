#include "core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

TReadFile::~TReadFile() {
  Close();
}

namespace {

struct TFileStat {
  std::int64_t size = 0;
  unsigned mode = 0;  // permission bits
  std::uint64_t device = 0, inode = 0;
};

// Type, size, mode and identity only: asking for the times would mark the change time as
// seen, and the kernel then gives the next write of the file a fine-grained time stamp,
// which costs an inode update even when the coarse time has not moved. `path` relative to
// `fd`; empty for the open file itself.
bool StatFile(int fd, const char* path, TFileStat& out) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO;
  const int flags = *path == '\0' ? AT_EMPTY_PATH : 0;
  struct statx sx {};
  if (::statx(fd, path, flags, kWanted, &sx) == 0 && (sx.stx_mask & kWanted) == kWanted) {
    out = {static_cast<std::int64_t>(sx.stx_size), sx.stx_mode & 07777u,
           makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
    return S_ISREG(sx.stx_mode);
  }
  // Some sandboxes refuse statx, and some file systems leave fields out: ask the old way.
  struct stat st {};
  if ((*path == '\0' ? ::fstat(fd, &st) : ::stat(path, &st)) != 0) return false;
  out = {st.st_size, st.st_mode & 07777u, st.st_dev, st.st_ino};
  return S_ISREG(st.st_mode);
}

// Keeps `fd` (from open, so perhaps -1) only when it is a regular file, filling `out`;
// otherwise closes it.
bool KeepIfRegular(int fd, TFileStat& out) {
  if (fd < 0) return false;
  if (StatFile(fd, "", out)) return true;
  ::close(fd);
  return false;
}

// What a cut at `length` replaces, for TReadFile::NoteWritten: everything from there on.
constexpr std::size_t kToTheEnd = std::numeric_limits<std::size_t>::max() / 2;

std::optional<std::size_t> PreadAll(int fd, std::int64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

bool TReadFile::Open(const std::string& path, TOpenMode mode) {
  Close();
  int fd = -1;
  bool writable = false;
  // Refused read-write (a read-only file, say): read-only, as a plain load does.
  if (mode == TOpenMode::ForWriting)
    writable = (fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC)) >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  TFileStat st;
  if (!KeepIfRegular(fd, st)) return false;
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

bool TUpdateFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  TFileStat st;
  if (!KeepIfRegular(fd, st)) return false;
  fd_ = fd;
  size_ = st.size;
  mode_ = st.mode;
  return true;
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
  // Refused: perhaps for want of the write permission that MakeWritable adds.
  if (!Open(path)) return MakeWritable(path) && Open(path);
  return MakeOwnerWritable();
}

bool TUpdateFile::MakeOwnerWritable() {
  if (fd_ < 0) return false;
  if (mode_ & S_IWUSR) return true;
  if (::fchmod(fd_, mode_ | S_IWUSR) != 0) return false;
  mode_ |= S_IWUSR;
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

bool TUpdateFile::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) const {
  if (fd_ < 0 || offset < 0) return false;
  // Before the write: a failed one may still have changed some of the bytes.
  if (loaded_ != nullptr) loaded_->NoteWritten(offset, data.size());
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t put = ::pwrite(fd_, data.data() + done, data.size() - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool TUpdateFile::Truncate(std::int64_t length) const {
  if (fd_ < 0) return false;
  if (loaded_ != nullptr) loaded_->NoteWritten(length, kToTheEnd);
  return ::ftruncate(fd_, length) == 0;
}

bool TUpdateFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  size_ = 0;
  mode_ = 0;
  loaded_ = nullptr;
  return fd < 0 || ::close(fd) == 0;
}

bool MakeWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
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
