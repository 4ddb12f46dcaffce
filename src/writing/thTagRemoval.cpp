#include "writing/thTagRemoval.h"

#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "tags/MPEGaudio.h"

void Tth_TagRemoval::Execute() {
  TMPEGaudio audio(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t, const std::string& path) {
    // Removals rebuild or truncate by path: no descriptor to keep.
    LoadAudio(audio, path, TOpenMode::ReadOnly);
    ConfirmAndRemove(path, audio);
  });
}

bool Tth_TagRemoval::ConfirmAndRemove(const std::string& path, TMPEGaudio& audio) {
  const bool v2 = WritesID3v2() && audio.ID3v2().Exists();
  const bool v1 = WritesID3v1() && audio.ID3v1().Exists();
  if (!v1 && !v2) {
    NoteFileOutcome(TFileOutcome::Unchanged);  // nothing to remove, nothing to ask
    return false;
  }
  std::vector<TTagChange> changes;
  if (v2) changes.push_back({"ID3v2 tag", "present", "removed", "ID3v2", -1, "tag"});
  if (v1) changes.push_back({"ID3v1 tag", "present", "removed", "ID3v1", -1, "tag"});
  if (!AskWriteConfirmation(path, changes)) {
    NoteFileOutcome(TFileOutcome::Skipped);
    return false;
  }
  if (v2 && !audio.ID3v2().RemoveTag(path))
    throw EWritingTag2Error("Could not remove tag2 from the file.");
  if (v1 && !audio.ID3v1().RemoveTag(path))
    throw EWritingTag1Error("Could not remove tag1 from the file.");
  return true;
}
