#include "tags/ID3v2File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/FailureCause.h"
#include "core/FileUtils.h"

namespace id3v2 {

namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{256} << 10;
constexpr std::int64_t kPage = 4096;

// Copies [from, end) of `src` to the current end of `dst`; false when the source turns
// out shorter than it was, or on any error.
bool CopyRange(const TUpdateFile& src, std::int64_t from, std::int64_t end, int dst) {
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  for (std::int64_t pos = from; pos < end;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(end - pos, std::int64_t(buffer.size())));
    auto got = src.ReadAt(pos, std::span(buffer).first(want));
    if (!got) return false;
    if (*got == 0) {
      SetFailureCause("the file was shortened during the write");
      return false;
    }
    if (!WriteAll(dst, std::span(buffer).first(*got))) return false;
    pos += static_cast<std::int64_t>(*got);
  }
  return true;
}

// The owner first: changing it clears set-id bits (and file capabilities), which the mode
// and the attributes then restore. The attributes before the mode: an access control list
// carries the mode bits too, and the file may have been made writable for the write.
bool TakeOwnerAttributesAndMode(int dst, const TUpdateFile& src, const struct stat& st) {
  if (::fchown(dst, st.st_uid, st.st_gid) != 0 && ::fchown(dst, uid_t(-1), st.st_gid) != 0) {
    // Not permitted: the new file belongs to us, like any file we create.
  }
  if (!CopyExtendedAttributes(src.fd(), dst)) return false;
  if (::fchmod(dst, static_cast<mode_t>(src.OriginalMode())) == 0) return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

// Puts the `size` bytes of `from` over the file's own, for a file with further hard links,
// which a replacement would part from this name. The file keeps its inode, and with it its
// owner, mode and attributes. It cannot be all or nothing; the order makes a kill in the
// middle leave every audio byte in its order and the old ID3v2 tag or the new one in front:
// a file that grows gets its new end first, past the old one (a full disk then fails before
// any old byte is changed, and the file is cut back), then the rest page by page from the
// end towards the start, so the old tag stays in front until the last page; one that
// shrinks is written from the start towards the end and cut last. A kill between leaves a
// stretch of audio as long as the size difference twice, at its old place and at its new.
bool OverwriteInPlace(const TUpdateFile& file, int from, std::int64_t size) {
  std::vector<std::uint8_t> buffer(kCopyBufferSize);
  auto copy = [&](std::int64_t pos, std::int64_t end) {
    const auto n = static_cast<std::size_t>(end - pos);
    const ssize_t got = ::pread(from, buffer.data(), n, pos);
    if (got != static_cast<ssize_t>(n)) {
      SetFailureCauseFromErrno(got < 0 ? errno : EIO);
      return false;
    }
    return file.WriteAt(pos, std::span(buffer).first(n));
  };
  const std::int64_t old = file.Size();
  const auto step = static_cast<std::int64_t>(buffer.size());
  if (size > old) {
    for (std::int64_t pos = old; pos < size; pos += step) {
      if (!copy(pos, std::min(pos + step, size))) {
        // Best effort: the write already failed and is reported as such.
        static_cast<void>(file.Truncate(old));
        return false;
      }
    }
    // Whole pages: a kill ends a write between two pages, and a write of many pages runs
    // from its start, against this pass's direction.
    for (std::int64_t end = old; end > 0;) {
      const std::int64_t pos = (end - 1) / kPage * kPage;
      if (!copy(pos, end)) return false;
      end = pos;
    }
  } else {
    for (std::int64_t pos = 0; pos < size; pos += step)
      if (!copy(pos, std::min(pos + step, size))) return false;
    if (size < old && !file.Truncate(size)) return false;
  }
  if (::fdatasync(file.fd()) == 0) return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

bool RunFinish(int dst, const TRebuildStep& finish) {
  if (!finish) return true;
  TUpdateFile rebuilt;
  const int fd = ::dup(dst);
  if (fd < 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  return rebuilt.Attach(fd) && finish(rebuilt) && rebuilt.Close();
}

// After the last write: neither the flush nor the renames change the time a stat then sees.
bool Stamp(int fd, TFileStamp* written) {
  struct stat st {};
  if (written != nullptr) {
    const bool known = ::fstat(fd, &st) == 0;
    written->size = known ? st.st_size : -1;
    written->mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  }
  return true;
}

}  // namespace

bool OverwriteAtStart(const std::string& path, std::span<const std::uint8_t> tag) {
  TUpdateFile file;
  if (!file.OpenWritable(path)) return false;
  const bool ok = file.WriteAt(0, tag);
  return file.Close() && ok;
}

bool RebuildWithTag(const std::string& path, std::span<const std::uint8_t> tag, std::int64_t skip,
                    const TRebuildStep& finish, TFileStamp* written) {
  const std::string real = RealPathOf(path);
  // Read-write, though only read: a file that may not be written in place may not be
  // replaced either.
  TUpdateFile src;
  if (!src.OpenWritable(real)) return false;
  if (src.Size() < skip) {
    SetFailureCause("the file is shorter than its tag");
    return false;
  }
  struct stat st {};
  if (::fstat(src.fd(), &st) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  // The new file is built whole either way; one with other names is then copied over the
  // old one instead of taking its place.
  const bool linked = st.st_nlink > 1;
  TReplacementFile dst;
  bool ok = dst.Create(real) && (linked || TakeOwnerAttributesAndMode(dst.fd(), src, st)) &&
            WriteAll(dst.fd(), tag) && CopyRange(src, skip, src.Size(), dst.fd()) &&
            RunFinish(dst.fd(), finish);
  if (ok && linked) {
    const off_t size = ::lseek(dst.fd(), 0, SEEK_END);
    ok = size >= 0 && OverwriteInPlace(src, dst.fd(), size) && Stamp(src.fd(), written);
  } else if (ok) {
    ok = Stamp(dst.fd(), written) && dst.Commit();
  }
  // Puts back the mode of a file that stays. A failed close cannot undo the rename, and a
  // failure before it is already the one to tell.
  static_cast<void>(src.Close());
  return ok;
}

}  // namespace id3v2
