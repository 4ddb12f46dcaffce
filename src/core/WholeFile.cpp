#include "core/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "core/FailureCause.h"
#include "core/UniqueFd.h"

namespace {

bool Fail(int error) {
  SetFailureCauseFromErrno(error);
  return false;
}

bool Fail(std::string why) {
  SetFailureCause(std::move(why));
  return false;
}

std::string LimitText(std::size_t limit) {
  return limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                 : std::to_string(limit) + " bytes";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  // Non-blocking, so that opening a FIFO never waits for a writer.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A socket refuses to be opened so; it is no file to read either.
    return errno == ENXIO ? Fail("not a regular file") : Fail(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(errno);
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  const bool pipe = S_ISFIFO(st.st_mode);
  if (!pipe && !S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (!pipe && st.st_size > static_cast<off_t>(limit))
    return Fail("larger than " + LimitText(limit));
  if (pipe) {
    // Without a writer the pipe reads as ended at once; with one, it may have nothing yet.
    char first[4096];
    ssize_t n;
    do n = ::read(fd.get(), first, sizeof first);
    while (n < 0 && errno == EINTR);
    if (n == 0) return Fail("a pipe with no writer");
    if (n < 0 && errno != EAGAIN) return Fail(errno);
    if (n > 0) out.append(first, static_cast<std::size_t>(n));
    if (out.size() > limit) {
      out.clear();
      return Fail("larger than " + LimitText(limit));
    }
    // From here on the writer is waited for, as any reader of a pipe does.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      out.clear();
      return Fail("larger than " + LimitText(limit));
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}
