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

}  // namespace

bool RebuildInstead(std::size_t changed, const std::string& path) {
  if (changed <= kLargestInPlaceWrite) return false;
  const std::string folder = ExtractFileDir(RealPathOf(path));
  return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool WriteInPlace(const TUpdateFile& file, std::int64_t offset,
                  std::span<const std::uint8_t> bytes) {
  return file.ChangedLength(offset, bytes) > kLargestInPlaceWrite
             ? file.WriteAtThroughOwnEnd(offset, bytes)
             : file.WriteAt(offset, bytes);
}

bool OverwriteAtStart(const std::string& path, std::span<const std::uint8_t> tag) {
  TUpdateFile file;
  if (!file.OpenWritable(path)) return false;
  const bool ok = WriteInPlace(file, 0, tag);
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
  // The new file is built whole either way; one with other names is then copied over the
  // old one instead of taking its place.
  TReplacementFile dst;
  const bool ok = dst.Create(real) && WriteAll(dst.fd(), tag) &&
                  CopyRange(src, skip, src.Size(), dst.fd()) && RunFinish(dst.fd(), finish) &&
                  dst.CommitOver(src, written);
  // Puts back the mode of a file that stays. A failed close cannot undo the rename, and a
  // failure before it is already the one to tell.
  static_cast<void>(src.Close());
  return ok;
}

}  // namespace id3v2
