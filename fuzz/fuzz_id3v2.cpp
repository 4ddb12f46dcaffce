// Reads any bytes as a file with an ID3v2 tag, writes a field into a copy and reads that
// again. Beyond memory errors, it stops on a write that loses bytes after the tag, a
// written field that does not read back, a carried-over frame that changed, or a write over
// a damaged tag that is not refused with the file unchanged.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "tags/ID3v2.h"
#include "tags/ID3v2Frames.h"

namespace {

// On a memory file system when there is one: every input is written and rewritten.
char gFolder[] = "/dev/shm/fuzz_id3v2-XXXXXX";
char gDiskFolder[] = "/tmp/fuzz_id3v2-XXXXXX";
char* gMade = nullptr;

void RemoveFolder() {
  for (const char* file : {"/input.mp3", "/copy.mp3", "/copy.mp3~", ""})
    ::remove((std::string(gMade) + file).c_str());
}

std::string Folder() {
  static const bool made = [] {
    gMade = ::mkdtemp(access("/dev/shm", W_OK) == 0 ? gFolder : gDiskFolder);
    if (!gMade) std::abort();
    std::atexit(RemoveFolder);
    return true;
  }();
  return made ? gMade : "";
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}

std::vector<std::uint8_t> Get(const std::string& path) {
  TReadFile file(path);
  auto bytes = file.ReadExact(0, static_cast<std::size_t>(file.Size()));
  if (!bytes) std::abort();
  return *bytes;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every kept frame of the first read comes back unchanged, but for compressed frames of a
// field that the write replaced. (Their order is checked by the tests: a COMM without a
// description moves before the written comment.)
void CheckKept(const TID3v2& first, const TID3v2& again) {
  std::vector<bool> used(again.KeptFrames().size());
  for (const auto& f : first.KeptFrames()) {
    if (!id3v2::Content(f) && id3v2::SlotOf(f.id, 3) >= 0) continue;
    bool found = false;
    for (std::size_t i = 0; i < used.size() && !found; ++i) {
      const auto& g = again.KeptFrames()[i];
      found = !used[i] && g.id == f.id && g.flags == f.flags && g.data == f.data;
      if (found) used[i] = true;
    }
    Check(found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TCodePage codePage("windows-1250");
  const std::string input = Folder() + "/input.mp3", copy = Folder() + "/copy.mp3";
  Put(input, data, size);
  TID3v2 tag(codePage);
  if (!tag.ReadTag(input)) return 0;
  const std::size_t oldTag = static_cast<std::size_t>(tag.Size());
  Check(oldTag <= size);
  Put(copy, data, size);
  tag.SetComment("fuzz");
  const bool damaged = tag.WriteRefusedAt() >= 0;
  Check(tag.WriteTag(copy) != damaged);
  std::vector<std::uint8_t> after = Get(copy);
  if (damaged) {
    Check(after.size() == size && std::memcmp(after.data(), data, size) == 0);
    return 0;
  }
  TID3v2 again(codePage);
  Check(again.ReadTag(copy) && again.Exists() && again.Version() == 3 && again.DamagedAt() < 0);
  const std::size_t newTag = static_cast<std::size_t>(again.Size());
  Check(newTag <= after.size() && after.size() - newTag == size - oldTag);
  Check(std::memcmp(after.data() + newTag, data + oldTag, size - oldTag) == 0);
  Check(again.Comment() == "fuzz" && again.Title() == tag.Title());
  CheckKept(tag, again);
  return 0;
}
