#include "writing/thTagSynchonizing.h"

#include "app/clTrans.h"
#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"

Tth_TagSynchonizing::Tth_TagSynchonizing(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, bool SubDir,
                                         std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                                         std::uint8_t Direction, std::string codePage)
    : Tth_WritingBase(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                      std::move(codePage)),
      Direction(Direction) {}

bool Tth_TagSynchonizing::HasSourceTag(const TMPEGaudio& audio) const {
  if (Direction == kV1ToV2) return audio.ID3v1().Exists();
  // A header whose frames could not be read gives empty fields, not the tag's values.
  if (Direction == kV2ToV1) return audio.ID3v2().Exists() && audio.ID3v2().FramesRead() > 0;
  return true;  // copies nothing; the tags are written back as loaded
}

void Tth_TagSynchonizing::CopyFields(TMPEGaudio& audio) const {
  TID3v1& v1 = audio.ID3v1();
  TID3v2& v2 = audio.ID3v2();
  if (Direction == kV1ToV2) {
    v2.SetArtist(v1.Artist());
    v2.SetAlbum(v1.Album());
    v2.SetTitle(v1.Title());
    v2.SetTrack(v1.Track());
    v2.SetYear(v1.Year());
    v2.SetGenre(v1.Genre());
    v2.SetComment(v1.Comment());
  } else if (Direction == kV2ToV1) {
    v1.SetArtist(v2.Artist());
    v1.SetAlbum(v2.Album());
    v1.SetTitle(v2.Title());
    v1.SetTrack(ToID3v1Track(v2.Track()));
    v1.SetYear(v2.Year());
    v1.SetGenre(v2.Genre());
    v1.SetComment(v2.Comment());
  }
}

void Tth_TagSynchonizing::Execute() {
  TMPEGaudio audio(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t, const std::string& path) {
    LoadAudio(audio, path);
    if (!HasSourceTag(audio)) {
      // Left untouched, not reported.
      NoteFileOutcome(TFileOutcome::Skipped,
                      Translator.Translate("NoSourceTag", "Preview", "no tag to copy from"));
      return;
    }
    CopyFields(audio);
    ConfirmAndSave(path, audio);
  });
}
