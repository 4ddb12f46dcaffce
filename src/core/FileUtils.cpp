#include "core/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TReadFile::~TReadFile() {
  Close();
}

bool TReadFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = st.st_size;
  return true;
}

void TReadFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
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

std::optional<std::size_t> TReadFile::ReadAt(std::int64_t offset,
                                             std::span<std::uint8_t> out) const {
  if (fd_ < 0 || offset < 0) return std::nullopt;
  if (out.empty()) return 0;
  for (TCachedRange* range : {&head_, &tail_}) {
    if (range->length == 0 || offset < range->start) continue;
    const auto end = static_cast<std::uint64_t>(range->start) + range->length;
    // A range that reaches the end of the file also answers reads that run past it.
    const bool toEnd = end == static_cast<std::uint64_t>(size_);
    if (static_cast<std::uint64_t>(offset) < end &&
        (toEnd || static_cast<std::uint64_t>(offset) + out.size() <= end))
      return ReadCached(*range, offset, out);
  }
  return ReadDirect(offset, out);
}

std::optional<std::size_t> TReadFile::ReadCached(TCachedRange& range, std::int64_t offset,
                                                 std::span<std::uint8_t> out) const {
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
  if (at >= range.size) return 0;
  const std::size_t n = std::min(out.size(), range.size - at);
  std::memcpy(out.data(), range.data.get() + at, n);
  return n;
}

std::optional<std::size_t> TReadFile::ReadDirect(std::int64_t offset,
                                                 std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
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
