// Writes tags into whatever bytes the fuzzer gives, twice: once reading the file again for
// the write and once straight from what the load read. Both must give the same results and
// the same file, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tags/MPEGaudio.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A folder of its own on a memory file system when there is one: rebuilt tags need a
// folder to put their temporary file in.
const std::string& Folder() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& folder = *new std::string([] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_write.XXXXXX" : "/tmp/fuzz_write.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      for (const char* name : {"/a.mp3", "/b.mp3", "/a.mp3~", "/b.mp3~"})
        ::unlink((Folder() + name).c_str());
      ::rmdir(Folder().c_str());
    });
    return pattern;
  }());
  return folder;
}

void Put(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0);
  Check(bytes.empty() ||
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  Check(::close(fd) == 0);
}

std::vector<std::uint8_t> Get(const std::string& path) {
  std::vector<std::uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0);
  std::uint8_t buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  ::close(fd);
  return out;
}

struct TResult {
  bool all = false, v1Ok = false, v2Ok = false;
  std::vector<std::uint8_t> bytes;
};

// How one write edits the loaded file: which tags, and whether the new title fits in place.
struct TEdit {
  bool v1, v2;
  std::size_t titleLength;  // a long title does not fit: the ID3v2 tag is rebuilt
  bool lyrics;              // a Lyrics3 block is added or changed
};

TResult Write(TMPEGaudio& mp3, const std::string& path, const TEdit& edit,
              std::span<const std::uint8_t> file, TLoadBasis basis) {
  Put(path, file);
  TResult r;
  if (!mp3.LoadFile(path, TOpenMode::ForWriting)) return r;
  const std::string title(edit.titleLength, 'T');
  mp3.ID3v2().SetTitle(title);
  mp3.ID3v1().SetTitle(title);
  if (edit.lyrics) mp3.ID3v1().SetLyrics("la la");
  r.all = mp3.WriteTags(path, edit.v1, edit.v2, r.v1Ok, r.v2Ok, basis);
  r.bytes = Get(path);
  return r;
}

}  // namespace

// The whole input is the file, so the seeds are whole MP3 files; each edit is tried on it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  static TMPEGaudio fresh("windows-1250"), loaded("windows-1250");  // reused, as in a run
  static const std::string a = Folder() + "/a.mp3", b = Folder() + "/b.mp3";
  for (const TEdit& edit : {TEdit{true, true, 9, false}, TEdit{false, true, 9, false},
                            TEdit{true, true, 3000, false}, TEdit{true, false, 9, true}}) {
    const TResult r1 = Write(fresh, a, edit, file, TLoadBasis::Recheck);
    const TResult r2 = Write(loaded, b, edit, file, TLoadBasis::AsLoaded);
    Check(r1.all == r2.all && r1.v1Ok == r2.v1Ok && r1.v2Ok == r2.v2Ok);
    Check(r1.bytes == r2.bytes);
  }
  return 0;
}
