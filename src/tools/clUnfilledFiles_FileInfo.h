#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TMPEGaudio;

// What the unfilled-files finder keeps of one file: which tags it has and which of their
// fields are filled, as TagFieldMask bits (ID3v1 only has the first seven).
struct TUnfilledFiles_FileInfo {
  std::string FileName;  // full path
  std::uint8_t FilledV1 = 0;
  std::uint16_t FilledV2 = 0;
  bool HasV1 = false;
  bool HasV2 = false;
};

// Filled: something is left once characters of code 32 and below are cut from both ends.
bool IsFieldFilled(std::string_view text);

// The record of a file `audio` has just read. ID3v1 texts are the long forms where the tag
// has them; its track 0 and a genre index that names no genre count as empty. A version the
// file lacks has no filled field.
TUnfilledFiles_FileInfo MakeUnfilledFileInfo(std::string fileName, const TMPEGaudio& audio);
