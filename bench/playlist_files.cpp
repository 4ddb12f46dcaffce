// Throughput of the collection tools against the load benchmark's reference loop (open,
// read the first 4 KiB and the last 128 bytes, close) over the same generated folder with
// a warm cache: a whole playlist run (track order, extended, so every file is read, its key
// made unique and the list sorted and written) and a whole unfilled-files load.
// Goals: both at least 50 % of the reference's files per second at 5,000 files, and the
// time per file at the largest count within 1.5 times the one at the smallest (linear).
// The track numbers repeat every 20 files, so most keys are probed past the shared folder
// prefix of the paths: the case where a linear uniqueness scan grows quadratic.
//
//   bench_playlist_files [ROUNDS=3] [FILES...=5000 50000]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/clIniFile.h"
#include "core/FileUtils.h"
#include "core/OperationHost.h"
#include "support/Fixture.h"
#include "tools/thGeneratePlaylist.h"
#include "tools/thUnfilledFiles_Loading.h"

namespace {

using fixture::Bytes;
using fixture::operator+;

// A 4 KiB ID3v2.3 tag, a few frames (the tools read no audio beyond the first frames) and an
// ID3v1 tag; small, so that 50,000 of them fit in the page cache.
Bytes SampleFile(int n) {
  const std::string num = std::to_string(n);
  auto text = [](std::string_view id, const std::string& v) {
    return fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(v)));
  };
  Bytes frames = text("TIT2", "Title number " + num) + text("TPE1", "Some Artist") +
                 text("TALB", "An Album of Songs") + text("TRCK", std::to_string(n % 20 + 1)) +
                 text("TYER", "1999") + text("TCON", "(17)");
  Bytes tag = fixture::Id3v2(3, frames, 4096 - 10 - frames.size());
  fixture::V1Spec v1;
  v1.title = "Title number " + num;
  v1.artist = "Some Artist";
  v1.track = n % 20 + 1;
  v1.genre = 17;
  return tag + fixture::Frames(fixture::FrameSpec{}, 8) + fixture::Id3v1(v1);
}

// Runs the workers inline and shows nothing.
class TQuietHost : public IOperationHost {
 public:
  TWindowHandle ShowProgressWindow(TWindowHandle) override { return nullptr; }
  void PostMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void SendMessage(TWindowHandle, unsigned, std::intptr_t, std::intptr_t) override {}
  void Synchronize(const std::function<void()>& step) override { step(); }
  void StartThread(std::function<void()> body) override { body(); }
  bool AskQuestion(const std::string&) override { return false; }
  void ShowError(const std::string&) override { ++errors; }
  void ShowInfo(const std::string&) override {}
  bool ShowWarning(const std::string&) override { return false; }
  int errors = 0;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <class F>
double Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start);
}

double ReferenceLoop(const std::vector<std::string>& files, unsigned& sink) {
  std::vector<unsigned char> head(4096), tail(128);
  return Timed([&] {
    for (const auto& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (::read(fd, head.data(), head.size()) > 0) sink += head[0];
      if (::lseek(fd, -128, SEEK_END) >= 0 && ::read(fd, tail.data(), tail.size()) > 0)
        sink += tail[0];
      ::close(fd);
    }
  });
}

struct TFigures {
  int files = 0;
  double reference = 1e9, playlist = 1e9, unfilled = 1e9;  // best seconds of a round
  double save = 1e9;  // best seconds of the playlist's durable save alone
  bool ok = true;
};

TFigures Measure(int count, int rounds) {
  TFigures f;
  f.files = count;
  fixture::TempDir dir;
  const std::string music = dir / "music";
  std::filesystem::create_directory(music);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(music + "/file" + std::to_string(i) + ".mp3");
    fixture::WriteFile(files.back(), SampleFile(i));
  }
  const std::string playlist = dir / "list.m3u";
  TQuietHost host;
  unsigned sink = 0;
  TPlaylistResult result;
  auto list = std::make_shared<TUnfilledFilesList>();
  auto runPlaylist = [&] {
    StartWorker<Tth_GeneratePlaylist>(host, nullptr, playlist, music, 3, PlaylistOrder::TrackOrder,
                                      true, false, false, false, "ISO-8859-1", &result);
  };
  auto runUnfilled = [&] {
    StartWorker<Tth_UnfilledFiles_Loading>(host, nullptr, music, false, false, list);
  };
  // The new files' metadata would otherwise ride on the first flush of a playlist save.
  ::sync();
  ReferenceLoop(files, sink);  // warms the cache
  std::string text;
  for (int r = 0; r < rounds; ++r) {
    f.reference = std::min(f.reference, ReferenceLoop(files, sink));
    f.playlist = std::min(f.playlist, Timed(runPlaylist));
    f.unfilled = std::min(f.unfilled, Timed(runUnfilled));
    // The same bytes saved the same way (a file beside it, flushed, renamed over the old one):
    // a cost per run, not per file.
    if (text.empty()) text = fixture::ReadText(playlist);
    f.save = std::min(f.save, Timed([&] { f.ok = WriteFileReplacing(playlist, text) && f.ok; }));
  }
  f.ok = f.ok && host.errors == 0 && result.saved && result.entries == files.size() &&
         list->Size() == files.size();
  if (sink == 1) std::printf("(checksum %u)\n", sink);
  return f;
}

void Print(const TFigures& f) {
  const double ref = f.files / f.reference, pl = f.files / f.playlist, uf = f.files / f.unfilled;
  std::printf("%6d files  reference loop: %8.0f files/s\n", f.files, ref);
  std::printf("%6d files  playlist:       %8.0f files/s  %5.1f %% of the reference\n", f.files, pl,
              100 * pl / ref);
  const double rest = f.files / std::max(1e-9, f.playlist - f.save);
  std::printf("%6d files    its durable save alone: %.1f ms; the rest %8.0f files/s  %5.1f %%\n",
              f.files, 1000 * f.save, rest, 100 * rest / ref);
  std::printf("%6d files  unfilled load:  %8.0f files/s  %5.1f %% of the reference\n", f.files, uf,
              100 * uf / ref);
  if (!f.ok) std::printf("%6d files  a run did not list every file\n", f.files);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {5000, 50000};
  std::vector<TFigures> figures;
  for (int count : counts) {
    figures.push_back(Measure(count, rounds));
    Print(figures.back());
  }
  bool ok = true;
  for (const auto& f : figures) ok = ok && f.ok;
  if (figures.size() > 1) {
    const TFigures &a = figures.front(), &b = figures.back();
    auto growth = [&](double TFigures::*time) { return (b.*time / b.files) / (a.*time / a.files); };
    std::printf(
        "time per file at %d against %d files (goal at most 1.5): playlist %.2f, "
        "unfilled load %.2f, reference %.2f\n",
        b.files, a.files, growth(&TFigures::playlist), growth(&TFigures::unfilled),
        growth(&TFigures::reference));
  }
  return ok ? 0 : 1;
}
