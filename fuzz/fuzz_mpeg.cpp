// Loads whatever bytes the fuzzer gives as an MP3 file and checks that the read-outs stay
// within what the file can hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tags/MPEGaudio.h"

namespace {

// One in-memory file per process, reached by a path like any file on disk.
int InputFd() {
  static const int fd = [] {
    const int f = ::memfd_create("fuzz_mpeg", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckReadOuts(const TMPEGaudio& mp3, std::int64_t size) {
  const TFrameInfo& f = mp3.FrameInfo();
  const double duration = mp3.Duration();
  Check(std::isfinite(duration) && duration >= 0);
  if (!f.Found) {
    Check(mp3.FrameCount() == std::nullopt && mp3.BitRate() == 0 && duration == 0);
    return;
  }
  Check(f.Position >= 0 && f.Position + f.Size + 4 <= size);
  Check(mp3.AudioStart() == f.Position && mp3.AudioEnd() <= size);
  Check(mp3.SampleRate() > 0 && mp3.FrameCount().has_value() && *mp3.FrameCount() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = InputFd();
  Check(::ftruncate(fd, 0) == 0);
  Check(size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  static TMPEGaudio mp3("windows-1250");  // reused, as one operation run reuses it
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Check(mp3.LoadFile(path));
  CheckReadOuts(mp3, static_cast<std::int64_t>(size));
  return 0;
}
