#pragma once
// Test songs for the tag writers: an ID3v2.3 tag with the managed text frames plus a picture
// and a lyrics frame the writers must carry over, recognisable audio, a Lyrics3 block and an
// ID3v1.1 tag. Built byte by byte with the fixture builder.

#include <cstdint>
#include <string>
#include <vector>

#include "support/Fixture.h"
#include "support/TestHost.h"

namespace songs {

using fixture::Bytes;

struct TSong {
  bool v2 = true;
  std::string title = "Old Title", artist = "Old Artist", album = "Old Album";
  std::string track = "3/12", year = "1999", genre = "Rock", composer = "Old Composer";
  bool utf8Texts = false;       // text frames in encoding 3 instead of Latin-1
  bool unmanagedFrames = true;  // APIC and USLT
  std::size_t padding = 2048;
  bool v1 = true;
  fixture::V1Spec v1spec{"V1 Title", "V1 Artist", "V1 Album", "1998", "v1 comment", 5, 17};
  bool lyrics3 = true;
  int audioFrames = 12;
};

Bytes Audio(int frames = 12);
Bytes PictureFrame();  // a whole APIC frame, header included, as a 2.3 writer keeps it
Bytes LyricsFrame();   // a whole USLT frame
inline constexpr const char* kLyrics = "la la la";
inline constexpr const char* kLyricsAuthor = "Somebody";

Bytes SongBytes(const TSong& song);
// Writes the song as `name` into `dir` and returns its path.
std::string WriteSong(const fixture::TempDir& dir, const std::string& name, const TSong& song = {});

// The layout of a file as found on disk, read without the program's tag code.
struct TLayout {
  std::size_t id3v2Size = 0;  // whole tag, 0 without
  std::size_t trailing = 0;   // Lyrics3 block + ID3v1 tag
  bool hasV1 = false;
  bool hasLyrics3 = false;
};
TLayout Layout(const Bytes& file);

// What a writer must never lose: the audio bytes, and where the tags still exist the
// unmanaged ID3v2 frames and the Lyrics3 lyrics, with nothing else between or around.
void ExpectNothingElseLost(const std::string& path, const TSong& song, bool expectV2Frames = true,
                           bool expectLyrics3 = true);

bool Contains(const Bytes& haystack, const Bytes& needle, std::size_t from = 0,
              std::size_t to = SIZE_MAX);

// No message of any kind was shown.
void ExpectNoBoxes(const TTestHost& host);

}  // namespace songs
