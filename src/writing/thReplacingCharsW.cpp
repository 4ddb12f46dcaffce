#include "writing/thReplacingCharsW.h"

#include "renaming/thReplacingCharsR.h"
#include "tags/MPEGaudio.h"

namespace {

// The fields ID3v1 takes part with, in the order they are transformed.
constexpr int kID3v1Fields[] = {tfArtist, tfAlbum, tfTitle, tfYear, tfGenre, tfComment};

}  // namespace

Tth_ReplacingCharsW::Tth_ReplacingCharsW(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, bool SubDir,
                                         std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                                         TagFieldMask mask, std::vector<std::string> pairs,
                                         std::string codePage)
    : Tth_WritingBase(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                      std::move(codePage)),
      FieldMask(mask) {
  SetReplacePairs(std::move(pairs));
}

Tth_ReplacingCharsW::Tth_ReplacingCharsW(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, bool SubDir,
                                         std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                                         TagFieldMask mask, std::string replaced,
                                         std::string replacement, std::string codePage)
    : Tth_ReplacingCharsW(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm,
                          NoWarning, mask,
                          std::vector<std::string>{std::move(replaced), std::move(replacement)},
                          std::move(codePage)) {}

std::string Tth_ReplacingCharsW::ReplaceChars(std::string_view text) const {
  return ReplaceCharPairs(text, ReplacePairs);
}

// A field the pairs leave as it is is not stored again, so its loaded form stays exactly:
// a track text such as "3/12", an ID3v1 genre byte outside the name list.
void Tth_ReplacingCharsW::TransformID3v2Fields(TMPEGaudio& audio) const {
  TID3v2& tag = audio.ID3v2();
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (!IsFieldInMask(FieldMask, f)) continue;
    const std::string before = GetID3v2Field(tag, f);
    const std::string after = ReplaceChars(before);
    if (after == before) continue;
    // A track text that is no longer a plain number keeps the loaded track.
    if (f == tfTrack && !ParseTrackNumber(after)) continue;
    SetID3v2Field(tag, f, after);
  }
}

void Tth_ReplacingCharsW::TransformID3v1Fields(TMPEGaudio& audio) const {
  TID3v1& tag = audio.ID3v1();
  for (int f : kID3v1Fields) {
    if (!IsFieldInMask(FieldMask, f)) continue;
    const std::string before = GetID3v1Field(tag, f);
    const std::string after = ReplaceChars(before);
    if (after != before) SetID3v1Field(tag, f, after);
  }
}

void Tth_ReplacingCharsW::Execute() {
  TMPEGaudio audio(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t, const std::string& path) {
    LoadWrittenTags(audio, path);
    if (WritesID3v2()) TransformID3v2Fields(audio);
    if (WritesID3v1()) TransformID3v1Fields(audio);
    ConfirmAndSave(path, audio);
  });
}
