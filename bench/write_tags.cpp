// Writes one field into 5,000 files whose tags have room for it, through the real worker,
// next to a reference loop that only opens each file, reads its first 4 KiB, writes them
// back at offset 0 and closes it. Prints files per second of both and their ratio, also with
// the undo journal on (its folder in a temporary folder).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/functions.h"
#include "support/Fixture.h"
#include "undo/JournalStore.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs workers inline and shows nothing; counts the errors it would have shown.
class TInlineHost : public IOperationHost {
 public:
  TWindowHandle ShowProgressWindow(TWindowHandle) override { return this; }
  void PostMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void SendMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void Synchronize(const std::function<void()>& step) override { step(); }
  void StartThread(std::function<void()> body) override { body(); }
  bool AskQuestion(const std::string&) override { return true; }
  void ShowError(const std::string&) override { ++errors; }
  void ShowInfo(const std::string&) override {}
  bool ShowWarning(const std::string&) override { return true; }
  void NotePerFileFailure(const std::string&) override { ++failures; }
  std::shared_ptr<IRunJournal> Journal() override { return journal; }
  bool Previewing() override { return previewing; }
  void NotePlanRow(const TPlanRow& row) override { rows += row.status == TPlanStatus::Changes; }
  std::shared_ptr<IRunJournal> journal;
  bool previewing = false;
  std::size_t rows = 0;  // preview rows that would change the file
  int errors = 0;
  int failures = 0;
};

fixture::Bytes SongBytes() {
  using namespace fixture;
  Bytes frames = Frame(3, "TIT2", TextBody(0, B("Some Title"))) +
                 Frame(3, "TPE1", TextBody(0, B("Some Artist"))) +
                 Frame(3, "TALB", TextBody(0, B("Some Album"))) +
                 Frame(3, "TRCK", TextBody(0, B("3/12"))) +
                 Frame(3, "APIC", Bytes{0} + B("image/jpeg") + Bytes{0, 3, 0} + Repeat(0x77, 600));
  // A 4096-byte tag: the new title fits in its padding.
  Bytes tag = Id3v2(3, frames, 4096 - 10 - frames.size());
  V1Spec v1{"Some Title", "Some Artist", "Some Album", "2001", "", 3, 17};
  return tag + Frames(FrameSpec{}, 40, 0x5A) + Id3v1(v1);
}

double FilesPerSecond(std::size_t files, Clock::duration d) {
  return static_cast<double>(files) / std::chrono::duration<double>(d).count();
}

// Open, read the first 4 KiB, write them back at 0, close.
Clock::duration ReferenceLoop(const std::vector<std::string>& files) {
  std::vector<char> buffer(4096);
  const auto start = Clock::now();
  for (const std::string& path : files) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) std::abort();
    ssize_t n = pread(fd, buffer.data(), buffer.size(), 0);
    if (n != static_cast<ssize_t>(buffer.size()) ||
        pwrite(fd, buffer.data(), buffer.size(), 0) != n)
      std::abort();
    close(fd);
  }
  return Clock::now() - start;
}

Clock::duration WorkerRun(const std::string& folder, std::uint8_t versions,
                          const std::string& title, TInlineHost& host) {
  TagFieldValues values;
  values[tfTitle] = title;
  const auto start = Clock::now();
  StartWorker<Tth_WritingBasic>(host, nullptr, folder, false, versions, false, false, values,
                                TagFieldBit(tfTitle));
  return Clock::now() - start;
}

// The same run with a journal of its own, as a front end gives every run; its end (the one
// flush to disk) is part of the run.
Clock::duration JournaledRun(const TJournalStore& store, const std::string& folder,
                             std::uint8_t versions, const std::string& title, TInlineHost& host) {
  const auto start = Clock::now();
  auto journal = store.StartRun("bench", {});
  host.journal = journal;
  const auto run = WorkerRun(folder, versions, title, host);
  journal->Finish();
  host.journal.reset();
  (void)run;
  return Clock::now() - start;
}

// The same run as a preview: every file read and compared, nothing written.
Clock::duration PreviewRun(const std::string& folder, std::uint8_t versions,
                           const std::string& title, TInlineHost& host) {
  host.previewing = true;
  host.rows = 0;
  const auto run = WorkerRun(folder, versions, title, host);
  host.previewing = false;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fixture::TempDir dir;
  const fixture::Bytes song = SongBytes();
  for (std::size_t i = 0; i < count; ++i)
    fixture::WriteFile(dir / ("song" + std::to_string(i) + ".mp3"), song);
  std::vector<std::string> files;
  ListFilesWithExtension(dir.path().string(), false, files, ".mp3");

  // Best of several rounds, interleaved, so a busy moment of the machine does not decide the
  // ratio; each round writes a new title, so every write changes the file.
  TInlineHost host;
  fixture::TempDir state;
  const TJournalStore store(state / "journal");
  ReferenceLoop(files);  // warms the cache
  Clock::duration ref = Clock::duration::max(), v2only = ref, both = ref, journaled = ref,
                  v2journaled = ref, preview = ref;
  for (int r = 0; r < rounds; ++r) {
    const std::string round = std::to_string(r);
    ref = std::min(ref, ReferenceLoop(files));
    v2only = std::min(v2only, WorkerRun(dir.path().string(), 2, "Bench Title A" + round, host));
    both = std::min(both, WorkerRun(dir.path().string(), 3, "Bench Title B" + round, host));
    journaled = std::min(
        journaled, JournaledRun(store, dir.path().string(), 3, "Bench Title C" + round, host));
    v2journaled = std::min(
        v2journaled, JournaledRun(store, dir.path().string(), 2, "Bench Title D" + round, host));
    preview = std::min(preview, PreviewRun(dir.path().string(), 3, "Bench Title E" + round, host));
    if (host.rows != files.size()) {
      std::printf("FAILED: the preview saw %zu of %zu changes\n", host.rows, files.size());
      return 1;
    }
  }

  const double fpsRef = FilesPerSecond(files.size(), ref);
  const double fpsV2 = FilesPerSecond(files.size(), v2only);
  const double fpsBoth = FilesPerSecond(files.size(), both);
  std::printf("files:                         %zu (tags fit in place), best of %d rounds\n",
              files.size(), rounds);
  std::printf("reference open/read/write:     %10.0f files/s\n", fpsRef);
  std::printf("write title, ID3v2 only:       %10.0f files/s  (%.1f %% of reference)\n", fpsV2,
              100.0 * fpsV2 / fpsRef);
  std::printf("write title, ID3v2 and ID3v1:  %10.0f files/s  (%.1f %% of reference)\n", fpsBoth,
              100.0 * fpsBoth / fpsRef);
  const double fpsV2Journal = FilesPerSecond(files.size(), v2journaled);
  std::printf("ID3v2 only, with the undo journal:%7.0f files/s  (%.1f %% of reference)\n",
              fpsV2Journal, 100.0 * fpsV2Journal / fpsRef);
  const double fpsJournal = FilesPerSecond(files.size(), journaled);
  std::printf("both tags, with the undo journal:%8.0f files/s  (%.1f %% of reference)\n",
              fpsJournal, 100.0 * fpsJournal / fpsRef);
  const double fpsPreview = FilesPerSecond(files.size(), preview);
  std::printf("both tags, as a preview:       %10.0f files/s  (%.2f x the time of the run)\n",
              fpsPreview, fpsBoth / fpsPreview);
  std::printf(
      "goal: at least 40 %% of the reference; with the journal at least 60 %%; a preview\n"
      "      no slower than the run (at most 1.00 x its time)\n");
  if (host.errors != 0 || host.failures != 0) {
    std::printf("FAILED: %d files reported errors\n", host.errors + host.failures);
    return 1;
  }
  return 0;
}
