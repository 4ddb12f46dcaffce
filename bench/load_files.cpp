// Throughput of TMPEGaudio::LoadFile against a reference loop that only opens each file,
// reads its first 4 KiB and its last 128 bytes and closes it, on the same generated folder
// with a warm cache. Prints both rates and their ratio (goal: at least 50 %).
//
//   bench_load_files [FILES=5000] [ROUNDS=5]
//
// Two helper modes let a script time a whole program against the same loop and files:
//   bench_load_files --generate DIR [FILES=5000]   writes the files into DIR
//   bench_load_files --reference [ROUNDS=5] < LIST  times the loop over NUL-separated names
//                                                   and prints its best seconds per round
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace {

using fixture::Bytes;
using fixture::operator+;

// A file as taggers leave them: a 4 KiB ID3v2.3 tag, a few hundred frames, an ID3v1 tag.
Bytes SampleFile(int n) {
  const std::string num = std::to_string(n);
  auto text = [](std::string_view id, const std::string& v) {
    return fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(v)));
  };
  Bytes frames = text("TIT2", "Title number " + num) + text("TPE1", "Some Artist") +
                 text("TALB", "An Album of Songs") + text("TRCK", std::to_string(n % 20 + 1)) +
                 text("TYER", "1999") + text("TCON", "(17)") +
                 fixture::Frame(3, "COMM", fixture::B(std::string_view("\0eng\0A comment", 14)));
  Bytes tag = fixture::Id3v2(3, frames, 4096 - 10 - frames.size());
  fixture::FrameSpec spec;
  spec.bitrateKbps = n % 2 ? 128 : 192;
  fixture::V1Spec v1;
  v1.title = "Title number " + num;
  v1.artist = "Some Artist";
  v1.track = n % 20 + 1;
  v1.genre = 17;
  return tag + fixture::Frames(spec, 300) + fixture::Id3v1(v1);
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The reference: what any reader of both tag ends must do at the least.
double ReferenceLoop(const std::vector<std::string>& files, unsigned& sink) {
  std::vector<unsigned char> head(4096), tail(128);
  auto start = std::chrono::steady_clock::now();
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::read(fd, head.data(), head.size()) > 0) sink += head[0];
    if (::lseek(fd, -128, SEEK_END) >= 0 && ::read(fd, tail.data(), tail.size()) > 0)
      sink += tail[0];
    ::close(fd);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

double LoadLoop(const std::vector<std::string>& files, TMPEGaudio& mp3, unsigned& sink,
                int& failed) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& f : files) {
    if (!mp3.LoadFile(f) || !mp3.FrameInfo().Found || !mp3.ID3v1().Exists()) ++failed;
    sink += mp3.BitRate();
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

std::vector<std::string> Generate(const std::filesystem::path& dir, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back((dir / ("file" + std::to_string(i) + ".mp3")).string());
    fixture::WriteFile(files.back(), SampleFile(i));
  }
  return files;
}

int ArgOr(int argc, char** argv, int i, int def) {
  return argc > i ? std::max(1, std::atoi(argv[i])) : def;
}

// Prints the best of `rounds` reference rounds over the names on standard input.
int ReferenceOnly(int rounds) {
  std::vector<std::string> files;
  for (std::string name; std::getline(std::cin, name, '\0');) files.push_back(name);
  unsigned sink = 0;
  double best = ReferenceLoop(files, sink);  // the first round also warms the cache
  for (int r = 0; r < rounds; ++r) best = std::min(best, ReferenceLoop(files, sink));
  std::printf("%zu %.6f %u\n", files.size(), best, sink);
  return files.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--generate" && argc > 2) {
    Generate(argv[2], ArgOr(argc, argv, 3, 5000));
    return 0;
  }
  if (mode == "--reference") return ReferenceOnly(ArgOr(argc, argv, 2, 5));
  const int count = ArgOr(argc, argv, 1, 5000);
  const int rounds = ArgOr(argc, argv, 2, 5);
  fixture::TempDir dir;
  const std::vector<std::string> files = Generate(dir.path(), count);
  std::printf("%d files of about %zu bytes in %s\n", count, SampleFile(1).size(),
              dir.path().c_str());

  TMPEGaudio mp3;
  unsigned sink = 0;
  int failed = 0;
  ReferenceLoop(files, sink);  // warms the cache
  LoadLoop(files, mp3, sink, failed);
  double bestRef = 1e9, bestLoad = 1e9;
  for (int r = 0; r < rounds; ++r) {
    bestRef = std::min(bestRef, ReferenceLoop(files, sink));
    bestLoad = std::min(bestLoad, LoadLoop(files, mp3, sink, failed));
  }
  const double refRate = count / bestRef, loadRate = count / bestLoad;
  std::printf("reference loop: %.0f files/s\n", refRate);
  std::printf("LoadFile:       %.0f files/s\n", loadRate);
  std::printf("ratio:          %.1f %% (goal 50 %%)\n", 100 * loadRate / refRate);
  if (failed) std::printf("LoadFile failed or found no frame %d times\n", failed);
  std::printf("(checksum %u)\n", sink);
  return failed ? 1 : 0;
}
