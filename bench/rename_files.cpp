// Renaming 5,000 files by formula through the real worker, next to a reference loop that
// does the least any renamer must: open each file, read its first 4 KiB and last 128 bytes,
// close it and rename it. Both run in the same process on files of the same make, a few
// rounds each, alternating; the figure is files per second over all rounds. The worker runs
// once more with the undo journal on (its folder in a temporary folder), and as a preview
// (every file's rename computed, nothing moved).
//
//   bench_rename_files [FILES] [ROUNDS]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "renaming/thRenamingBasic.h"
#include "support/Fixture.h"
#include "support/TestHost.h"
#include "undo/JournalStore.h"

namespace {

using fixture::Bytes;
using fixture::operator+;
using Clock = std::chrono::steady_clock;

// A typical small file: an ID3v2.3 tag padded to 4 KiB, 16 frames of audio, an ID3v1 tag.
Bytes Song(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", i);
  auto text = [](std::string_view id, const std::string& v) {
    return fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(v)));
  };
  Bytes frames = text("TPE1", std::string("Artist ") + number) +
                 text("TIT2", std::string("Title ") + number) + text("TALB", "Album") +
                 text("TRCK", std::to_string(i % 20 + 1)) + text("TYER", "2001");
  fixture::V1Spec v1;
  v1.artist = std::string("Artist ") + number;
  v1.title = std::string("Title ") + number;
  v1.track = i % 20 + 1;
  return fixture::Id3v2(3, frames, 4096 - 10 - frames.size()) +
         fixture::Frames(fixture::FrameSpec{}, 16) + fixture::Id3v1(v1);
}

std::vector<std::string> ListMp3(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0)
      out.push_back(folder + "/" + name);
  }
  closedir(d);
  return out;
}

// The reference: list, then per file open, read both ends, close, rename.
std::size_t ReferenceRound(const std::string& folder, int round) {
  std::vector<std::string> files = ListMp3(folder);
  std::vector<char> head(4096), tail(128);
  std::size_t index = 0;
  for (const std::string& path : files) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    off_t size = lseek(fd, 0, SEEK_END);
    ssize_t a = pread(fd, head.data(), head.size(), 0);
    ssize_t b = pread(fd, tail.data(), tail.size(), size > 128 ? size - 128 : 0);
    close(fd);
    if (a < 0 || b < 0) continue;
    std::string target =
        folder + "/r" + std::to_string(round) + "-" + std::to_string(index++) + ".mp3";
    if (std::rename(path.c_str(), target.c_str()) != 0) std::abort();
  }
  return files.size();
}

// Keeps the run's counts.
class TCountingHost : public TTestHost {
 public:
  void NoteRunSummary(const TRunSummary& s) override { summary = s; }
  void NoteRunEndedEarly(const std::string&) override { endedEarly = true; }
  std::shared_ptr<IRunJournal> Journal() override { return journal; }
  bool Previewing() override { return previewing; }
  void NotePlanRow(const TPlanRow& row) override { rows += row.status == TPlanStatus::Changes; }
  std::shared_ptr<IRunJournal> journal;
  bool previewing = false;
  std::size_t rows = 0;
  TRunSummary summary;
  bool endedEarly = false;
};

// With `store`, the run keeps a journal of its own, ended (flushed) as part of the run.
// With `preview`, the run only computes the renames: each file's row must say it changes.
std::size_t WorkerRound(const std::string& folder, int round, const TJournalStore* store = nullptr,
                        bool preview = false) {
  TCountingHost host;
  host.previewing = preview;
  std::shared_ptr<TRunJournal> journal;
  if (store != nullptr) host.journal = journal = store->StartRun("bench", {});
  // Alternating formulas, so every round really renames every file.
  std::string formula = round % 2 ? "%Title - %Artist" : "%Artist - (%Track) - %Title";
  StartWorker<Tth_RenamingBasic>(
      host, nullptr, formula, folder, false, std::uint8_t{3}, false, true, false, true, true, true,
      std::uint16_t{2}, "", false,
      TSpecialCharReplacements{"_", "_", "_", "_", "_", "_", "_", "_", "_"}, "ISO-8859-1");
  if (journal) journal->Finish();
  if (host.summary.failed > 0 || host.endedEarly) {
    std::fprintf(stderr, "worker round %d: %zu files failed\n", round, host.summary.failed);
    std::exit(1);
  }
  if (preview && host.rows != host.summary.changed) {
    std::fprintf(stderr, "preview round %d: %zu rows for %zu changes\n", round, host.rows,
                 host.summary.changed);
    std::exit(1);
  }
  return host.summary.changed;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
  fixture::TempDir dir;
  std::string reference = dir / "reference", worker = dir / "worker", journaled = dir / "journaled";
  for (const std::string& folder : {reference, worker, journaled})
    std::filesystem::create_directories(folder);
  const TJournalStore store(dir / "state");
  for (int i = 0; i < count; ++i) {
    Bytes song = Song(i);
    std::string name = "file" + std::to_string(i) + ".mp3";
    fixture::WriteFile(reference + "/" + name, song);
    fixture::WriteFile(worker + "/" + name, song);
    fixture::WriteFile(journaled + "/" + name, song);
  }
  std::size_t refFiles = 0, workerFiles = 0, journaledFiles = 0, previewFiles = 0;
  Clock::duration refTime{}, workerTime{}, journaledTime{}, previewTime{};
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    refFiles += ReferenceRound(reference, r);
    auto t1 = Clock::now();
    workerFiles += WorkerRound(worker, r);
    auto t2 = Clock::now();
    journaledFiles += WorkerRound(journaled, r, &store);
    auto t3 = Clock::now();
    // The next round's formula, so every file would be renamed.
    previewFiles += WorkerRound(worker, r + 1, nullptr, true);
    auto t4 = Clock::now();
    previewTime += t4 - t3;
    refTime += t1 - t0;
    workerTime += t2 - t1;
    journaledTime += t3 - t2;
  }
  double refRate = static_cast<double>(refFiles) / Seconds(refTime);
  double workerRate = static_cast<double>(workerFiles) / Seconds(workerTime);
  std::printf("files: %d, rounds: %d\n", count, rounds);
  std::printf("reference loop: %.0f files/s\n", refRate);
  std::printf("rename worker:  %.0f files/s\n", workerRate);
  std::printf("ratio: %.1f %% (goal >= 50 %%)\n", 100.0 * workerRate / refRate);
  double journaledRate = static_cast<double>(journaledFiles) / Seconds(journaledTime);
  std::printf("with the undo journal: %.0f files/s, ratio %.1f %% (goal >= 60 %%)\n", journaledRate,
              100.0 * journaledRate / refRate);
  double previewRate = static_cast<double>(previewFiles) / Seconds(previewTime);
  std::printf("as a preview: %.0f files/s, %.2f x the time of the run (goal <= 1.00)\n",
              previewRate, workerRate / previewRate);
  return 0;
}
