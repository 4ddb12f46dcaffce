#include "writing/thWritingBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/clTrans.h"
#include "core/Exceptions.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/WrittenState.h"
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

// Into `out`, whose strings keep their buffers from file to file.
void ReadV2Fields(const TID3v2& tag, std::vector<std::string>& out) {
  out.resize(kTagFieldCount);
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (f == tfTrack)
      out[f] = V2TrackShown(tag);
    else if (const std::string* text = ID3v2FieldText(tag, f))
      out[f] = *text;
    else
      out[f] = GetID3v2Field(tag, f);
  }
}

// The genre byte as the write will store it: a byte outside the name list (which reads as
// no genre) is not the same as "none" (255), so clearing it is a change.
std::string V1GenreShown(const TID3v1& tag) {
  const std::string name = tag.Genre();
  if (!name.empty() || tag.GenreIndex() == 255) return name;
  return "(" + std::to_string(tag.GenreIndex()) + ")";
}

void ReadV1Fields(const TID3v1& tag, std::vector<std::string>& out) {
  out.resize(kID3v1FieldCount);
  for (int f = 0; f < kID3v1FieldCount; ++f) {
    if (f == tfTrack) {
      out[f] = TrackShown(tag.Track());
    } else if (f == tfGenre) {
      out[f] = V1GenreShown(tag);
    } else {
      // As the tag will hold it: a value it cannot hold is no change once it is there.
      const std::size_t width = f == tfYear ? 4 : f == tfComment && tag.Track() != 0 ? 28 : 30;
      out[f] = tag.AsStored(GetID3v1Field(tag, f), width);
    }
  }
}

// True when any field differs; the differences go to `out` unless it is null.
bool AddChanges(std::vector<TTagChange>* out, const char* version,
                const std::vector<std::string>& before, const std::vector<std::string>& after) {
  bool any = false;
  for (std::size_t f = 0; f < before.size() && f < after.size(); ++f) {
    if (before[f] == after[f]) continue;
    any = true;
    if (out == nullptr) break;
    const int field = static_cast<int>(f);
    const bool v2 = std::string_view(version) == "ID3v2";
    out->push_back({std::string(version) + " " + std::string(TagFieldName(field)), before[f],
                    after[f], version, field,
                    std::string(v2 ? ID3v2FrameOfField(field) : ID3v1KeyOfField(field))});
  }
  return any;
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

std::vector<std::string> Tth_WritingBase::CollectFiles() {
  return ListRunFiles(Directory, SubDir, NoWarning);
}

void Tth_WritingBase::LoadAudio(TMPEGaudio& audio, const std::string& path, TOpenMode mode) {
  LoadParts(audio, path, mode, TLoadParts{});
}

void Tth_WritingBase::LoadWrittenTags(TMPEGaudio& audio, const std::string& path) {
  // The journal keeps no more than the ends written, which the load reads anyway.
  LoadParts(audio, path, TOpenMode::ForWriting,
            TLoadParts{.id3v1 = WritesID3v1(), .id3v2 = WritesID3v2(), .audio = false});
}

void Tth_WritingBase::LoadParts(TMPEGaudio& audio, const std::string& path, TOpenMode mode,
                                TLoadParts parts) {
  if (Previewing()) mode = TOpenMode::ReadOnly;  // nothing is written through it
  // Held from this load to the write that follows it, and on for the folder's next files.
  if (mode == TOpenMode::ForWriting && folderLock_ != nullptr && !folderLock_->HoldFor(path))
    throw EReadingFileError("Could not read the file.");
  if (!audio.LoadFile(path, mode, parts)) throw EReadingFileError("Could not read the file.");
  // A file reached under a second name (a hard link, a symlink to a file of the run) is
  // written once, under the first: one file gets one track number, and its preview row
  // reads what the real run would find. Known by the load's own look at the file.
  if (reached_ != nullptr) {
    const auto identity = audio.LoadedIdentity();
    // A file loaded again in its own step (a reload before the write) is no second reach; the
    // very same path reached in an earlier step (two folders given that overlap) is.
    const bool thisStep =
        std::find(stepFiles_.begin(), stepFiles_.end(), identity) != stepFiles_.end();
    if (!thisStep) stepFiles_.push_back(identity);
    const auto [first, fresh] = reached_->try_emplace(identity, path);
    if (!fresh && (!thisStep || first->second != path)) {
      // An inode freed since (a rebuild by this run or another, a file deleted) can come
      // back for another file: the earlier name must still be this very file.
      struct stat st {};
      if (::stat(first->second.c_str(), &st) == 0 &&
          std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino) == identity)
        throw TReachedBefore{first->second};
      first->second = path;
    }
  }
  // Only the versions written are compared (ChangesSinceLoad).
  if (WritesID3v2()) ReadV2Fields(audio.ID3v2(), loadedV2_);
  if (WritesID3v1()) ReadV1Fields(audio.ID3v1(), loadedV1_);
}

void Tth_WritingBase::ForEachWriterFile(
    const std::vector<std::string>& files,
    const std::function<void(std::size_t, const std::string&)>& process) {
  TReachedFiles own;
  reached_ = Host().ReachedFiles();
  if (reached_ == nullptr) reached_ = &own;
  TFolderLock lock;  // let go of when the run is over, however it ends
  folderLock_ = &lock;
  struct TForget {
    Tth_WritingBase& run;
    ~TForget() { run.folderLock_ = nullptr; }
  } forget{*this};
  ForEachFile(
      files, NoWarning, kCatchReading | kCatchWriting, [&](std::size_t i, const std::string& path) {
        stepFiles_.clear();
        try {
          process(i, path);
        } catch (const TReachedBefore& before) {
          NoteFileOutcome(
              TFileOutcome::Unchanged,
              before.path == path
                  ? Translator.Translate("ReachedAlready", "Writing", "reached already in this run")
                  : FormatText(Translator.Translate("SameFile", "Writing", "the same file as %s"),
                               {ShownBelowFolder(before.path)}));
        }
      });
  reached_ = nullptr;
}

void Tth_WritingBase::NoteRebuiltFile(const std::string& path, const TMPEGaudio& audio) {
  if (reached_ == nullptr) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const auto first = reached_->find(audio.LoadedIdentity());
  reached_->try_emplace({st.st_dev, st.st_ino}, first != reached_->end() ? first->second : path);
  stepFiles_.emplace_back(st.st_dev, st.st_ino);
}

std::string Tth_WritingBase::ShownBelowFolder(const std::string& path) const {
  std::string folder = Directory;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string below = folder == "/" ? folder : folder + "/";
  if (!folder.empty() && path.compare(0, below.size(), below) == 0)
    return "./" + path.substr(below.size());
  return path;
}

Tth_WritingBase::TChanges Tth_WritingBase::ChangesSinceLoad(const TMPEGaudio& audio) {
  TChanges out;
  // The fields themselves only for an observer to be shown them before a question, or for
  // the file's row.
  const bool wanted = (Confirm && observer_ != nullptr) || RowsKept();
  std::vector<TTagChange>* fields = wanted ? &out.fields : nullptr;
  if (WritesID3v2()) {
    ReadV2Fields(audio.ID3v2(), nowV2_);
    out.v2 = AddChanges(fields, "ID3v2", loadedV2_, nowV2_);
  }
  if (WritesID3v1()) {
    ReadV1Fields(audio.ID3v1(), nowV1_);
    out.v1 = AddChanges(fields, "ID3v1", loadedV1_, nowV1_);
  }
  return out;
}

bool Tth_WritingBase::MayWriteFile(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  const int error = errno;
  // The write makes a read-only file of the user's writable for its time.
  struct stat st {};
  if (error == EACCES && stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0 &&
      (st.st_uid == geteuid() || geteuid() == 0))
    return true;
  SetFailureCauseFromErrno(error);
  return false;
}

bool Tth_WritingBase::MayRebuildIn(const std::string& path) {
  const std::string folder = ExtractFileDir(path);
  if (faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return true;
  SetFailureCauseFromErrno(errno);
  return false;
}

void Tth_WritingBase::PlanTagWrite(const std::string& path, TMPEGaudio& audio, bool v1, bool v2) {
  // Which error the real write raises: ID3v2's whenever it writes that tag, since a failed
  // ID3v1 step undoes it.
  auto fail = [v2] {
    if (v2) throw EWritingTag2Error("Could not write tag2 to the file.");
    throw EWritingTag1Error("Could not write tag1 to the file.");
  };
  if (!MayWriteFile(path)) fail();
  bool rebuild = false;
  if (v2) {
    const std::optional<bool> plan = audio.ID3v2().PlanWrite();
    if (!plan) fail();
    rebuild = *plan;
  }
  if (v1 && audio.ID3v1().WriteRefused()) fail();
  if (rebuild && (!MayRebuildIn(path) || !RebuildCanBeWritten(RealPathOf(path)))) fail();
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
  // A tag whose fields are all as loaded would come out as the file has it: it is not
  // written, and a file with no such tag gets none.
  const TChanges changes = ChangesSinceLoad(audio);
  if (!changes.v1 && !changes.v2) {
    NoteFileOutcome(TFileOutcome::Unchanged);
    return false;
  }
  if (Previewing()) {
    PlanRow().fields = changes.fields;
    PlanTagWrite(path, audio, changes.v1, changes.v2);
    return true;  // would be written
  }
  if (RowsKept()) PlanRow().fields = changes.fields;
  if (!AskWriteConfirmation(path, changes.fields)) {
    NoteFileOutcome(TFileOutcome::Skipped);
    return false;
  }
  bool v1Ok = false, v2Ok = false;
  // Without a question nothing waited since the load, so the write need not read again.
  const TLoadBasis basis = Confirm ? TLoadBasis::Recheck : TLoadBasis::AsLoaded;
  // What restores the file, and what the write will leave, are kept before it changes;
  // without them the file is not written. Only the ends the write touches: an ID3v2 write
  // leaves the trailing tags as they are.
  IRunJournal* journal = Journal();
  TMPEGaudio::TBeforeTags keep;
  if (journal != nullptr)
    keep = [&](const TPlannedTags& plan) {
      return journal->BeforePlannedTagChange(
          path, TTagEnds{.leading = changes.v2, .trailing = changes.v1}, plan);
    };
  // The writer tells the journal what the file now holds, so it need not be read again.
  TWrittenState state;
  const bool written = audio.WriteTags(path, changes.v1, changes.v2, v1Ok, v2Ok, basis,
                                       journal != nullptr ? &state : nullptr, keep);
  if (journal != nullptr && written && state.known)
    journal->AfterTagChangeWritten(path, state);
  else if (journal != nullptr)
    journal->AfterTagChange(path, v1Ok || v2Ok);
  if (written) {
    if (changes.v2 && audio.ID3v2().WrittenByRebuild()) NoteRebuiltFile(path, audio);
    return true;
  }
  if (changes.v2 && !v2Ok) throw EWritingTag2Error("Could not write tag2 to the file.");
  throw EWritingTag1Error("Could not write tag1 to the file.");
}
