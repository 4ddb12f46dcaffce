#include "tools/clUnfilledFiles_FileInfo.h"

#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"

bool IsFieldFilled(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) return true;
  return false;
}

// The read-outs of TagFields already give an ID3v1 track of 0 and an unknown genre as empty
// texts, and the ID3v2 track as stored.
TUnfilledFiles_FileInfo MakeUnfilledFileInfo(std::string fileName, const TMPEGaudio& audio) {
  TUnfilledFiles_FileInfo info;
  info.FileName = std::move(fileName);
  info.HasV1 = audio.ID3v1().Exists();
  info.HasV2 = audio.ID3v2().Exists();
  if (info.HasV1) {
    for (int f = 0; f < kID3v1FieldCount; ++f)
      if (IsFieldFilled(GetID3v1Field(audio.ID3v1(), f)))
        info.FilledV1 = static_cast<std::uint8_t>(info.FilledV1 | TagFieldBit(f));
  }
  if (info.HasV2) {
    for (int f = 0; f < kTagFieldCount; ++f)
      if (IsFieldFilled(GetID3v2Field(audio.ID3v2(), f)))
        info.FilledV2 = static_cast<std::uint16_t>(info.FilledV2 | TagFieldBit(f));
  }
  return info;
}
