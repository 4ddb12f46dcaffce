#include "writing/thTagRemoval.h"

#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/RunJournal.h"
#include "core/WrittenState.h"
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
  if (Previewing()) {
    PlanRow().fields = changes;
    PlanRemoval(path, audio, v1, v2);
    return true;  // would be removed
  }
  if (RowsKept()) PlanRow().fields = changes;
  if (!AskWriteConfirmation(path, changes)) {
    NoteFileOutcome(TFileOutcome::Skipped);
    return false;
  }
  // Both removals are one journal entry, kept before the first, with the ends they leave
  // empty.
  IRunJournal* journal = Journal();
  TPlannedTags plan;
  plan.leadingWritten = v2;
  plan.trailingWritten = v1;
  if (journal != nullptr && !journal->BeforePlannedTagChange(path, TTagEnds{}, plan)) {
    if (v2) throw EWritingTag2Error("Could not remove tag2 from the file.");
    throw EWritingTag1Error("Could not remove tag1 from the file.");
  }
  // One step: the rebuild that drops the ID3v2 tag leaves the trailing tags out of the new
  // file before it takes the old one's place, so a failure or a kill leaves both or neither.
  const id3v2::TRebuildStep cutV1 = [&](TUpdateFile& rebuilt) {
    return audio.ID3v1().RemoveTag(rebuilt);
  };
  const bool v2Done = !v2 || audio.ID3v2().RemoveTag(path, v1 ? cutV1 : id3v2::TRebuildStep());
  const bool v1Done = v2Done && (!v1 || v2 || audio.ID3v1().RemoveTag(path));
  if (journal != nullptr) journal->AfterTagChange(path, (v2 && v2Done) || (v1 && v1Done));
  if (v2 && v2Done) NoteRebuiltFile(path, audio);  // an ID3v2 removal rebuilds
  if (!v2Done) throw EWritingTag2Error("Could not remove tag2 from the file.");
  if (!v1Done) throw EWritingTag1Error("Could not remove tag1 from the file.");
  return true;
}

void Tth_TagRemoval::PlanRemoval(const std::string& path, TMPEGaudio& audio, bool v1, bool v2) {
  // ID3v2 goes by rebuilding the file beside it (the ID3v1 cut then in the new file); ID3v1
  // alone by cutting the file's end.
  if (v2 && (audio.ID3v2().RemovalRefused() || !MayRebuildIn(path) ||
             !RebuildCanBeWritten(RealPathOf(path))))
    throw EWritingTag2Error("Could not remove tag2 from the file.");
  if (v1 && !MayWriteFile(path)) {
    if (v2) throw EWritingTag2Error("Could not remove tag2 from the file.");
    throw EWritingTag1Error("Could not remove tag1 from the file.");
  }
}
