#include "writing/thWritingBase.h"

#include "app/clTrans.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"

namespace {

// The track as a number (no track: empty).
std::string TrackShown(unsigned track) {
  return track == 0 ? std::string() : std::to_string(track);
}

// The TRCK text as the write will leave it: kept until the track is set, then the number,
// so "3/12" -> "3" is a change and an untouched "3/12" none.
std::string V2TrackShown(const TID3v2& tag) {
  return tag.TrackSet() ? TrackShown(tag.Track()) : tag.TrackText();
}

std::vector<std::string> ReadV2Fields(const TID3v2& tag) {
  std::vector<std::string> out;
  for (int f = 0; f < kTagFieldCount; ++f)
    out.push_back(f == tfTrack ? V2TrackShown(tag) : GetID3v2Field(tag, f));
  return out;
}

std::vector<std::string> ReadV1Fields(const TID3v1& tag) {
  std::vector<std::string> out;
  for (int f = 0; f < kID3v1FieldCount; ++f)
    out.push_back(f == tfTrack ? TrackShown(tag.Track()) : GetID3v1Field(tag, f));
  return out;
}

void AddChanges(std::vector<TTagChange>& out, const char* version,
                const std::vector<std::string>& before, const std::vector<std::string>& after) {
  for (std::size_t f = 0; f < before.size() && f < after.size(); ++f)
    if (before[f] != after[f])
      out.push_back({std::string(version) + " " + std::string(TagFieldName(static_cast<int>(f))),
                     before[f], after[f]});
}

}  // namespace

Tth_WritingBase::Tth_WritingBase(IOperationHost& host, TWindowHandle owner, std::string Directory,
                                 bool SubDir, std::uint8_t TagVersionSet, bool Confirm,
                                 bool NoWarning, std::string codePage)
    : Vor_ArarozeVidiRideva(host, owner),
      Directory(std::move(Directory)),
      SubDir(SubDir),
      TagVersionSet(TagVersionSet),
      Confirm(Confirm),
      NoWarning(NoWarning),
      CodePageName(std::move(codePage)),
      observer_(dynamic_cast<ITagChangeObserver*>(&host)) {}

std::vector<std::string> Tth_WritingBase::CollectFiles() const {
  std::vector<std::string> files;
  ListFilesWithExtension(Directory, SubDir, files, ".mp3");
  return files;
}

void Tth_WritingBase::LoadAudio(TMPEGaudio& audio, const std::string& path, TOpenMode mode) {
  if (!audio.LoadFile(path, mode)) throw EReadingFileError("Could not read the file.");
  if (observer_ == nullptr) return;  // the snapshot only serves the observer
  loadedV2_ = ReadV2Fields(audio.ID3v2());
  loadedV1_ = ReadV1Fields(audio.ID3v1());
}

void Tth_WritingBase::ForEachWriterFile(
    const std::vector<std::string>& files,
    const std::function<void(std::size_t, const std::string&)>& process) {
  ForEachFile(files, NoWarning, kCatchReading | kCatchWriting, process);
}

std::vector<TTagChange> Tth_WritingBase::ChangesSinceLoad(const TMPEGaudio& audio) const {
  std::vector<TTagChange> changes;
  if (WritesID3v2()) AddChanges(changes, "ID3v2", loadedV2_, ReadV2Fields(audio.ID3v2()));
  if (WritesID3v1()) AddChanges(changes, "ID3v1", loadedV1_, ReadV1Fields(audio.ID3v1()));
  return changes;
}

bool Tth_WritingBase::AskWriteConfirmation(const std::string& path,
                                           const std::vector<TTagChange>& changes) {
  if (!Confirm) return true;
  if (observer_ != nullptr) observer_->TagChanges(path, changes);
  MessageText = FormatText(Translator.Translate("WriteConfirmation", "Writing",
                                                "Would you like to write tag(s) into %s ?"),
                           {ExtractFileName(path)});
  SyncAskQuestion();
  return Answer;
}

bool Tth_WritingBase::ConfirmAndSave(const std::string& path, TMPEGaudio& audio) {
  if (!AskWriteConfirmation(path, observer_ ? ChangesSinceLoad(audio) : std::vector<TTagChange>{}))
    return false;
  bool v1Ok = false, v2Ok = false;
  // Without a question nothing waited since the load, so the write need not read again.
  const TLoadBasis basis = Confirm ? TLoadBasis::Recheck : TLoadBasis::AsLoaded;
  if (audio.WriteTags(path, WritesID3v1(), WritesID3v2(), v1Ok, v2Ok, basis)) return true;
  if (WritesID3v2() && !v2Ok) throw EWritingTag2Error("Could not write tag2 to the file.");
  throw EWritingTag1Error("Could not write tag1 to the file.");
}
