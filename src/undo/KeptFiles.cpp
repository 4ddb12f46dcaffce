#include "undo/KeptFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/UniqueFd.h"
#include "renaming/FileMove.h"

namespace {

std::int64_t MtimeNs(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Copies `size` bytes from the start of `from` to `to`, a block at a time; false with the
// cause set, also when `from` ends early.
bool CopyData(int from, int to, std::int64_t size) {
  constexpr std::size_t kBlock = 1 << 20;
  auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
  for (std::int64_t done = 0; done < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kBlock));
    const ssize_t n = ::pread(from, buffer.get(), want, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetFailureCauseFromErrno(n < 0 ? errno : EIO);
      return false;
    }
    if (!WriteAll(to, std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(n))))
      return false;
    done += n;
  }
  return true;
}

std::string Megabytes(std::int64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

TPlannedKeeping::TPlannedKeeping(std::string journalFolder, int maxMB)
    : folder_(std::move(journalFolder)), room_(std::int64_t{std::max(maxMB, 0)} << 20) {}

bool TPlannedKeeping::CanKeep(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  // The journal's folder may not be made yet: the file system it will be made on.
  std::string folder = folder_;
  struct stat journal {};
  while (::stat(folder.c_str(), &journal) != 0 && folder.size() > 1)
    folder = ExtractFileDir(folder);
  if (journal.st_dev == st.st_dev) return true;
  if (!S_ISREG(st.st_mode)) {
    SetFailureCauseFromErrno(EXDEV);
    return false;
  }
  if (st.st_size > room_) {
    SetFailureCause("a copy of " + Megabytes(st.st_size) +
                    " would take the journal over its size limit");
    return false;
  }
  room_ -= st.st_size;
  return true;
}

bool KeepReplacedFile(const std::string& path, const std::string& keptPath, std::int64_t maxCopy,
                      journal::TKept& kept) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  // The name is the run's own for an entry not written yet: what stands there is the rest
  // of an attempt that was refused.
  static_cast<void>(::unlink(keptPath.c_str()));
  kept.size = st.st_size;
  kept.mode = st.st_mode & 07777;
  kept.mtimeNs = MtimeNs(st);
  struct stat linked {};
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, keptPath.c_str(), 0) == 0) {
    // Still the file looked at, and not a name the link met on its way.
    if (::lstat(keptPath.c_str(), &linked) == 0 && linked.st_dev == st.st_dev &&
        linked.st_ino == st.st_ino) {
      kept.linked = true;
      kept.device = linked.st_dev;
      kept.inode = linked.st_ino;
      return true;
    }
    static_cast<void>(::unlink(keptPath.c_str()));
    SetFailureCause("it changed while it was being kept");
    return false;
  }
  const int linkError = errno;
  if (!S_ISREG(st.st_mode)) {
    SetFailureCauseFromErrno(linkError);
    return false;
  }
  if (st.st_size > maxCopy) {
    SetFailureCause("a copy of " + Megabytes(st.st_size) +
                    " would take the journal over its size limit");
    return false;
  }
  TFd from(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (from.get() < 0 || ::fstat(from.get(), &opened) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || opened.st_size != st.st_size) {
    SetFailureCause("it changed while it was being kept");
    return false;
  }
  TFd to(::open(keptPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat copy {};
  if (to.get() < 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  bool copied = CopyData(from.get(), to.get(), st.st_size);
  if (copied && (::fstat(to.get(), &copy) != 0 || !to.Close())) {
    SetFailureCauseFromErrno(errno);
    copied = false;
  }
  if (!copied) {
    static_cast<void>(::unlink(keptPath.c_str()));
    return false;
  }
  kept.linked = false;
  kept.device = copy.st_dev;
  kept.inode = copy.st_ino;
  return true;
}

bool HoldsKeptFile(const std::string& path, const journal::TKept& kept) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (kept.linked) return st.st_dev == kept.device && st.st_ino == kept.inode;
  // A copy put back has the kept size, mode and time.
  return S_ISREG(st.st_mode) && st.st_size == kept.size && (st.st_mode & 07777) == kept.mode &&
         MtimeNs(st) == kept.mtimeNs;
}

bool RestoreKeptFile(const std::string& keptPath, const journal::TKept& kept,
                     const std::string& path) {
  struct stat st {};
  if (::lstat(keptPath.c_str(), &st) != 0 || st.st_dev != kept.device || st.st_ino != kept.inode ||
      st.st_size != kept.size) {
    SetFailureCause("its kept copy in the journal is gone");
    errno = ENOENT;
    return false;
  }
  // The file itself leaves the journal: a name left there would make every later rebuild of
  // it write over it in place, as for any file with a second name.
  if (kept.linked) {
    if (MoveNoReplace(keptPath, path)) return true;
    if (errno != EXDEV || !S_ISREG(st.st_mode)) return false;
  }
  TFd from(::open(keptPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  TReplacementFile file;
  if (!file.Create(path, TReplacementFile::TKind::Unnamed, 0600) ||
      !CopyData(from.get(), file.fd(), kept.size))
    return false;
  std::int64_t seconds = kept.mtimeNs / 1000000000, ns = kept.mtimeNs % 1000000000;
  if (ns < 0) {  // before 1970
    --seconds;
    ns += 1000000000;
  }
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(seconds), static_cast<long>(ns)}};
  if (::fchmod(file.fd(), static_cast<mode_t>(kept.mode)) != 0 ||
      ::futimens(file.fd(), times) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  return file.CommitNew();
}
