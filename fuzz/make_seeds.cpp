// Writes the seed files of the fuzz corpora into the folder given: small MP3 files of the
// kinds the readers meet, built by the test fixture builder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/Fixture.h"

using namespace fixture;

namespace {

Bytes Text(int version, std::string_view id, std::string_view v, std::uint8_t enc = 0) {
  Bytes body = enc == 1 ? Utf16LeBom(v) : enc == 3 ? B(v) : Latin1(v);
  return Frame(version, id, TextBody(enc, body));
}

std::vector<std::pair<std::string, Bytes>> Seeds() {
  const FrameSpec cbr;
  const FrameSpec mono{Mpeg::V1, 3, 64, 44100, Mode::Mono};
  const FrameSpec lsf{Mpeg::V2, 3, 32, 22050, Mode::Mono};
  const FrameSpec low{Mpeg::V25, 3, 16, 11025, Mode::Stereo};
  V1Spec v1;
  v1.title = "Title";
  v1.artist = "Artist";
  v1.track = 3;
  v1.genre = 17;
  const Bytes tag23 = Id3v2(3,
                            Text(3, "TIT2", "Title") + Text(3, "TPE1", "Artist", 1) +
                                Text(3, "TRCK", "3/12") + Text(3, "TCON", "(17)"),
                            64);
  const Bytes tag24 = Id3v2(4, Text(4, "TIT2", "Ti\xc3\xa9tle", 3) +
                                   Frame(4, "COMM", B(std::string_view("\0eng\0Hi", 8))));
  const Bytes tag22 = Id3v2(2, Text(2, "TT2", "Old") + Text(2, "TP1", "Someone"));
  return {
      {"cbr_v23_v1", tag23 + Frames(cbr, 4) + Id3v1(v1)},
      {"vbr_xing_v24", tag24 + XingFrame(cbr, 100, 41800) + Frames(cbr, 3)},
      {"vbri_mono", VbriFrame(mono, 50, 10400) + Frames(mono, 3)},
      {"xing_no_count", XingFrame(lsf, 0, 500, 2) + Frames(lsf, 3)},
      {"mpeg25_v22", tag22 + Frames(low, 4)},
      {"junk_before_frames", tag23 + Repeat(0x11, 2500) + Frames(cbr, 3)},
      {"lyrics3",
       Frames(mono, 3) + Lyrics3({{"IND", "10"}, {"LYR", "la la"}, {"ETT", "Long"}}) + Id3v1(v1)},
      {"no_frames", tag23 + B("not audio at all") + Id3v1(v1)},
      {"text", B("A text file named .mp3\n")},
      // Past the cached ends of a load: a tag that fills its first 4 KiB with audio after
      // it, and a tag larger than the cached head whose end is near the file's end.
      {"padded_tag_long_audio", Id3v2(3, Text(3, "TIT2", "Title"), 4000) + Frames(cbr, 40) +
                                    Lyrics3({{"IND", "00"}, {"LYR", "la"}}) + Id3v1(v1)},
      // Damaged tags, which a write must refuse: a frame past the tag's end, an id that is
      // no id, and a declared size that swallows the audio.
      {"damaged_frame_overruns_tag",
       Id3v2(3,
             Text(3, "TIT2", "Title") + B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0} +
                 Frame(3, "APIC", Repeat(0x42, 200)),
             64) +
           Frames(cbr, 3) + Id3v1(v1)},
      {"damaged_invalid_frame_id",
       Id3v2(3, Text(3, "TIT2", "Title") + B("tXXX") + Bytes{0, 0, 0, 3, 0, 0, 0, 'a', 'b'}, 32) +
           Frames(cbr, 3)},
      {"damaged_size_over_audio", B("ID3") + Bytes{3, 0, 0, 0, 0, 0x10, 0} +
                                      Text(3, "TIT2", "Title") + Frames(cbr, 6) + Id3v1(v1)},
      {"duplicate_frames", Id3v2(3,
                                 Text(3, "TIT2", "One") + Text(3, "TIT2", "Two") +
                                     Frame(3, "COMM", B(std::string_view("\0eng\0first", 10))) +
                                     Frame(3, "COMM", B(std::string_view("\0eng\0second", 11))),
                                 64) +
                               Frames(cbr, 3)},
      {"lyrics3_unknown_field",
       Frames(mono, 3) + Lyrics3({{"IND", "00"}, {"XYZ", "kept"}, {"LYR", "after"}}) + Id3v1(v1)},
      {"large_tag_short_audio",
       Id3v2(3, Text(3, "TIT2", "Title") + Frame(3, "APIC", Repeat(0x42, 9000)), 512) +
           Frames(cbr, 2) + Id3v1(v1)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  for (const auto& [name, bytes] : Seeds()) WriteFile(std::string(argv[1]) + "/" + name, bytes);
  return 0;
}
