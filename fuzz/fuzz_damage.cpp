// Loads whatever bytes the fuzzer gives as an MP3 file and writes a changed field into both
// tags. Every byte outside the two tag regions must come out unchanged, and so must every
// frame carried over; the tag written must read back sound, and a refused ID3v2 write must
// leave the file byte for byte as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tags/ID3v2Frames.h"
#include "tags/MPEGaudio.h"

namespace {

// Names the failed check, so a finding says which property broke.
void Check(bool ok, int line = 0) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_damage: check at line %d failed\n", line);
  std::abort();
}
#define CHECK(condition) Check((condition), __LINE__)

const std::string& Folder() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& folder = *new std::string([] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_damage.XXXXXX" : "/tmp/fuzz_damage.XXXXXX";
    CHECK(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      ::unlink((Folder() + "/a.mp3").c_str());
      ::rmdir(Folder().c_str());
    });
    return pattern;
  }());
  return folder;
}

void Put(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  CHECK(fd >= 0);
  CHECK(bytes.empty() ||
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  CHECK(::close(fd) == 0);
}

std::vector<std::uint8_t> Get(const std::string& path) {
  std::vector<std::uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  CHECK(fd >= 0);
  std::uint8_t buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  ::close(fd);
  return out;
}

// What lies between the ID3v2 tag and the trailing tags, as the object found them.
struct TMiddle {
  std::int64_t from = 0, to = 0;  // to < from: the two regions overlap
};

TMiddle MiddleOf(const TMPEGaudio& mp3, std::size_t fileSize) {
  const auto size = static_cast<std::int64_t>(fileSize);
  return {mp3.ID3v2().Size(), size - mp3.ID3v1().TrailingTagSize()};
}

bool SameMiddle(const std::vector<std::uint8_t>& a, TMiddle ma, const std::vector<std::uint8_t>& b,
                TMiddle mb) {
  if (ma.to - ma.from != mb.to - mb.from) return false;
  return std::equal(a.begin() + ma.from, a.begin() + ma.to, b.begin() + mb.from);
}

// Inside the tag too: every frame carried over by the first read comes back unchanged, but
// compressed frames of a field the write replaced.
void CheckKept(const std::vector<TID3v2::TKeptFrame>& first, const TID3v2& again) {
  std::vector<bool> used(again.KeptFrames().size());
  for (const auto& f : first) {
    if (!id3v2::Content(f) && id3v2::SlotOf(f.id, 3) >= 0) continue;
    bool found = false;
    for (std::size_t i = 0; i < used.size() && !found; ++i) {
      const auto& g = again.KeptFrames()[i];
      found = !used[i] && g.id == f.id && g.flags == f.flags && g.data == f.data;
      if (found) used[i] = true;
    }
    CHECK(found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> before(data, data + size);
  static TMPEGaudio mp3("windows-1250");  // reused, as in a run
  static const std::string path = Folder() + "/a.mp3";
  for (const bool asLoaded : {false, true}) {
    Put(path, before);
    if (!mp3.LoadFile(path, TOpenMode::ForWriting)) return 0;
    const TMiddle middle = MiddleOf(mp3, before.size());
    const bool damaged = mp3.ID3v2().WriteRefusedAt() >= 0;
    const std::vector<TID3v2::TKeptFrame> kept = mp3.ID3v2().KeptFrames();
    mp3.ID3v2().SetArtist("Fuzzed Artist");
    mp3.ID3v1().SetArtist("Fuzzed Artist");
    bool v1Ok = false, v2Ok = false;
    mp3.WriteTags(path, true, true, v1Ok, v2Ok,
                  asLoaded ? TLoadBasis::AsLoaded : TLoadBasis::Recheck);
    const std::vector<std::uint8_t> after = Get(path);
    CHECK(!(damaged && v2Ok));
    if (!v2Ok) {
      // The ID3v2 write goes first: when it fails, nothing at all is written.
      CHECK(after == before);
      continue;
    }
    TMPEGaudio again("windows-1250");
    CHECK(again.LoadFile(path));
    CHECK(again.ID3v2().DamagedAt() < 0);
    CHECK(again.ID3v2().Artist() == "Fuzzed Artist");
    CheckKept(kept, again.ID3v2());
    // Regions that overlap in a file too short for both tags have no middle to compare.
    if (middle.to < middle.from) continue;
    CHECK(SameMiddle(before, middle, after, MiddleOf(again, after.size())));
  }
  return 0;
}
