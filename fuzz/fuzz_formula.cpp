// Expands whatever formula the fuzzer gives over three loaded files (both tags, ID3v1 only,
// tags whose values hold placeholders themselves). The first byte chooses the file and the
// options; the rest is the formula. A formula without "%" must come out as it went in.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Exceptions.h"
#include "renaming/thRenamingBasic.h"
#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Shows nothing and runs nothing; the worker is only constructed to reach its expansion.
class TSilentHost : public IOperationHost {
 public:
  TWindowHandle ShowProgressWindow(TWindowHandle) override { return this; }
  void PostMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void SendMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void Synchronize(const std::function<void()>& step) override { step(); }
  void StartThread(std::function<void()>) override {}
  bool AskQuestion(const std::string&) override { return false; }
  void ShowError(const std::string&) override {}
  void ShowInfo(const std::string&) override {}
  bool ShowWarning(const std::string&) override { return false; }
};

fixture::Bytes V2Text(std::string_view id, std::string_view text) {
  return fixture::Frame(3, id, fixture::TextBody(0, fixture::B(text)));
}

std::vector<std::string> MakeFiles(const fixture::TempDir& dir) {
  using namespace fixture;
  V1Spec v1;
  v1.title = "V1 Title";
  v1.artist = "V1 Artist";
  v1.year = "1999";
  v1.track = 7;
  v1.genre = 17;
  const Bytes audio = Frames(FrameSpec{}, 6);
  const Bytes both =
      Id3v2(3,
            V2Text("TIT2", "Title") + V2Text("TPE1", "Artist") + V2Text("TRCK", "03/12") +
                V2Text("TYER", "2004") + V2Text("TCON", "(17)Rock") + V2Text("TPOS", "1/2"),
            64) +
      audio + Id3v1(v1);
  const Bytes tricky =
      Id3v2(3, V2Text("TIT2", "%Artist %Title") + V2Text("TPE1", "%Album%%"), 32) + audio;
  std::vector<std::string> paths;
  const std::pair<const char*, Bytes> files[] = {
      {"both.mp3", both}, {"v1 only.mp3", audio + Id3v1(v1)}, {"tricky.mp3", tricky}};
  for (const auto& [name, bytes] : files) {
    paths.push_back(dir / name);
    WriteFile(paths.back(), bytes);
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const fixture::TempDir& dir = *new fixture::TempDir();
  static const std::vector<std::string> paths = MakeFiles(dir);
  static std::vector<TMPEGaudio>& loaded = *[] {
    auto* v = new std::vector<TMPEGaudio>(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) Check((*v)[i].LoadFile(paths[i]));
    return v;
  }();
  static TSilentHost host;
  static const TSpecialCharReplacements underscores{"_", "_", "_", "_", "_", "_", "_", "_", "_"};
  const std::uint8_t options = data[0];
  const std::size_t file = (options & 3) % paths.size();
  const std::uint8_t tags = static_cast<std::uint8_t>(1 + ((options >> 2) % 3));
  const bool ignoreBlank = options & 0x10, forFolder = options & 0x20, trim = options & 0x40;
  const std::string formula(reinterpret_cast<const char*>(data + 1), size - 1);
  Tth_RenamingBasic worker(host, nullptr, formula, dir.path().string(), false, tags, false, false,
                           false, false, ignoreBlank, trim, options >> 7 ? 3 : 0, "", false,
                           underscores);
  std::string text = formula;
  try {
    worker.ExpandFormula(text, paths[file], loaded[file], forFolder);
  } catch (const ETagNotFound&) {
    return 0;
  } catch (const ESomeBlankField&) {
    return 0;
  }
  if (formula.find('%') == std::string::npos) Check(text == formula);
  return 0;
}
