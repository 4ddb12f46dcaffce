#include "tags/ID3v2File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/FileUtils.h"

namespace id3v2 {

namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;

// A file descriptor closed on destruction unless released.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now; false when the close reports an error (a late write failure).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAllAt(int fd, std::span<const std::uint8_t> data, off_t offset, bool positional) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = positional
                    ? ::pwrite(fd, data.data() + done, data.size() - done, offset + off_t(done))
                    : ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies [from, end) of `src` to the current end of `dst`; false when the source turns
// out shorter than it was, or on any error.
bool CopyRange(int src, std::int64_t from, std::int64_t end, int dst) {
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  for (std::int64_t pos = from; pos < end;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(end - pos, buffer.size()));
    ssize_t n = ::pread(src, buffer.data(), want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!WriteAllAt(dst, std::span(buffer).first(static_cast<std::size_t>(n)), 0, false))
      return false;
    pos += n;
  }
  return true;
}

// The rebuilt file replaces a link's target, not the link.
std::string RealPathOf(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

void SyncFolder(const std::string& file) {
  std::string folder = ExtractFileDir(file);
  TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) ::fsync(dir.get());  // durability of the rename only; the data is synced
}

bool WriteTemporary(int dst, const struct stat& st, int src, std::span<const std::uint8_t> tag,
                    std::int64_t skip) {
  // The owner first: changing it clears set-id bits, which the mode then restores.
  if (::fchown(dst, st.st_uid, st.st_gid) != 0 && ::fchown(dst, uid_t(-1), st.st_gid) != 0) {
    // Not permitted: the new file belongs to us, like any file we create.
  }
  return ::fchmod(dst, st.st_mode & 07777) == 0 && WriteAllAt(dst, tag, 0, false) &&
         CopyRange(src, skip, st.st_size, dst) && ::fsync(dst) == 0;
}

}  // namespace

bool OverwriteAtStart(const std::string& path, std::span<const std::uint8_t> tag) {
  if (!MakeWritable(path)) return false;
  TFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  bool ok = WriteAllAt(fd.get(), tag, 0, true);
  return fd.Close() && ok;
}

bool RebuildWithTag(const std::string& path, std::span<const std::uint8_t> tag, std::int64_t skip) {
  if (!MakeWritable(path)) return false;
  std::string real = RealPathOf(path);
  TFd src(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!src.ok() || ::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < skip)
    return false;
  std::string temp = real + "~";
  // A stale "~" entry is removed, never written through: it may be a link to elsewhere.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
  TFd dst(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!dst.ok()) return false;
  bool ok = WriteTemporary(dst.get(), st, src.get(), tag, skip);
  ok = dst.Close() && ok;
  ok = ok && ::rename(temp.c_str(), real.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(real);
  return true;
}

}  // namespace id3v2
