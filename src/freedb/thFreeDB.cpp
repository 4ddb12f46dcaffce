#include "freedb/thFreeDB.h"

#include <stdexcept>

#include "app/clTrans.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"

Tth_GettingAlbums::Tth_GettingAlbums(IOperationHost& host, TWindowHandle owner, TFreeDBBase client,
                                     std::string server, bool SubDir, std::string Directory,
                                     std::function<void(const TFreeDBLookup&)> done)
    : Vor_ArarozeVidiRideva(host, owner),
      client_(std::move(client)),
      server_(std::move(server)),
      subDir_(SubDir),
      directory_(std::move(Directory)) {
  Host().OnStop(ProgressWindow, [abort = abort_] { abort->Abort(); });
  if (done) OnTerminate = [this, done = std::move(done)] { done(result_); };
}

void Tth_GettingAlbums::Execute() {
  result_ = client_.QueryFolder(
      directory_, subDir_, server_, [this](std::size_t i, std::size_t n) { PostProgress(i, n); },
      abort_.get());
}

Tth_ReadingAlbum::Tth_ReadingAlbum(IOperationHost& host, TWindowHandle owner, TFreeDBBase client,
                                   std::string server, std::string discId, std::string category,
                                   std::function<void(const TFreeDBReply&)> done)
    : Vor_ArarozeVidiRideva(host, owner),
      client_(std::move(client)),
      server_(std::move(server)),
      discId_(std::move(discId)),
      category_(std::move(category)) {
  Host().OnStop(ProgressWindow, [abort = abort_] { abort->Abort(); });
  if (done) OnTerminate = [this, done = std::move(done)] { done(result_); };
}

void Tth_ReadingAlbum::Execute() {
  PostProgress(0, 1);
  result_ = client_.ReadAlbum(category_, discId_, server_, abort_.get());
}

Tth_FreeDB::Tth_FreeDB(IOperationHost& host, TWindowHandle owner, std::string Directory,
                       bool SubDir, std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                       CD_record record, TagFieldMask mask, std::string codePage)
    : Tth_WritingBase(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                      std::move(codePage)),
      Record(std::move(record)),
      FieldMask(mask) {}

bool Tth_FreeDB::HasTrack(const CD_record& record, std::size_t index) {
  return index < record.Tracks && index < kCDRecordTracks;
}

TagFieldValues Tth_FreeDB::ValuesForFile(const CD_record& record, std::size_t index) {
  const bool inAlbum = index < kCDRecordTracks;
  TagFieldValues v;
  v[tfArtist] = record.Artist;
  v[tfAlbum] = record.Album;
  v[tfTitle] = inAlbum ? record.TrackTitles[index] : std::string();
  v[tfTrack] = std::to_string(index + 1);
  v[tfYear] = record.Year;
  v[tfGenre] = record.Genre;
  v[tfComment] = inAlbum ? record.TrackExtras[index] : std::string();
  return v;
}

void Tth_FreeDB::Execute() {
  TMPEGaudio audio(CodePageName);
  const TagFieldMask mask = FieldMask & kFreeDBFieldsMask;
  ForEachWriterFile(CollectFiles(), [&](std::size_t i, const std::string& path) {
    // The entry says nothing of a file past its last track: its tags stay as they are,
    // where an empty title and comment would erase what the user had.
    if (!HasTrack(Record, i)) {
      NoteFileOutcome(TFileOutcome::Skipped,
                      Translator.Translate("NoTrack", "Preview", "no track of the entry for it"));
      return;
    }
    LoadAudio(audio, path);
    const TagFieldValues values = ValuesForFile(Record, i);
    for (int f = 0; f < kID3v1FieldCount; ++f) {
      if (!IsFieldInMask(mask, f)) continue;
      if (WritesID3v2()) SetID3v2Field(audio.ID3v2(), f, values[f]);
      if (WritesID3v1()) SetID3v1Field(audio.ID3v1(), f, values[f]);
    }
    ConfirmAndSave(path, audio);
  });
}

Tth_FreeDB_LocalFile::Tth_FreeDB_LocalFile(IOperationHost& host, TWindowHandle owner,
                                           std::string Directory, std::string entryText,
                                           TagFieldMask mask, bool NoWarning, bool Confirm,
                                           std::uint8_t TagVersionSet, bool SubDir,
                                           std::string codePage)
    : Tth_FreeDB(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning, {},
                 mask, std::move(codePage)),
      entryText_(std::move(entryText)) {}

void Tth_FreeDB_LocalFile::Execute() {
  // A text that is no entry would clear every field it lacks; the run ends before a file.
  const std::string notAnEntry = TFreeDBBase::NotAnEntryReason(entryText_);
  if (!notAnEntry.empty()) throw std::runtime_error(notAnEntry);
  Record = CD_record{};
  TFreeDBBase::ParseEntry(entryText_, Record);
  Tth_FreeDB::Execute();
}

std::string AlbumInfoText(const CD_record& record) {
  auto label = [](const char* key) { return Translator.Translate(key, "General", key); };
  std::string text = label("Artist") + ": " + record.Artist + "\n" + label("Album") + ": " +
                     record.Album + "\n" + label("Year") + ": " + record.Year + "\n" +
                     label("Genre") + ": " + record.Genre + "\n\n";
  for (std::size_t i = 0; i < kCDRecordTracks && !record.TrackTitles[i].empty(); ++i) {
    text += label("Track") + " #" + std::to_string(i + 1) + ": " + record.TrackTitles[i] + "\n";
    text += "  " + label("Comment") + ": " + record.TrackExtras[i] + "\n";
  }
  return text;
}

std::string NoMatchText(const std::string& reason) {
  const std::string text =
      Translator.Translate("NoMatch", "FreeDB", "No match or connection error");
  return reason.empty() ? text : text + ": " + reason;
}
