#include "undo/thUndoRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "app/clTrans.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/Hash64.h"
#include "core/WrittenState.h"
#include "core/functions.h"
#include "renaming/FileMove.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2File.h"
#include "undo/KeptFiles.h"
#include "undo/TagRegions.h"

namespace {

std::int64_t MtimeNs(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

bool Equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The file as it stands now: its regions and their bytes.
struct TCurrent {
  TTagRegions regions;
  std::int64_t mtimeNs = 0;
  struct stat st {};
  std::vector<std::uint8_t> leading, trailing;
};

// The ends as a journal recorded their lengths.
struct TEnds {
  std::int64_t leading = 0, trailing = 0;
};

// The file with its ends as long as `ends` tells (when it is long enough), else as found;
// an end the run did not keep counts to the middle, as it did for the run.
std::optional<TCurrent> ReadCurrent(const std::string& path, TTagEnds kept,
                                    std::optional<TEnds> ends = std::nullopt) {
  TReadFile file;
  struct stat st {};
  if (!file.Open(path) || ::fstat(file.fd(), &st) != 0) return std::nullopt;
  file.CacheEnds(8192, 1024);
  TCurrent now;
  std::optional<TTagRegions> regions;
  if (ends && ends->leading >= 0 && ends->trailing >= 0 &&
      ends->leading + ends->trailing <= file.Size())
    regions = TTagRegions{file.Size(), ends->leading, file.Size() - ends->trailing};
  else
    regions = FindTagRegions(file, kept);
  if (!regions || !ReadTagRegions(file, *regions, now.leading, now.trailing)) return std::nullopt;
  now.regions = *regions;
  now.mtimeNs = MtimeNs(st);
  now.st = st;
  return now;
}

// Where two byte runs of the same length differ: from the first differing byte to the last.
struct TSpan {
  std::size_t from = 0, length = 0;
};
TSpan DifferingSpan(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const auto first = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (first.first == a.end()) return {};
  const auto last = std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend());
  const auto from = static_cast<std::size_t>(first.first - a.begin());
  return {from, a.size() - from - static_cast<std::size_t>(last.first - a.rbegin())};
}

// Puts the old tag bytes of `before` back into the file as `now` found it, through the
// writes a tag change in place makes: the trailing tags first (when they grow, the part past
// the end before any old byte, so a full disk fails with nothing changed), then the changed
// bytes of the leading tag, as long as the present one. A failure puts the file back.
bool RestoreInPlace(const std::string& path, const journal::TTagBefore& before,
                    const TCurrent& now) {
  TUpdateFile file;
  if (!file.OpenWritable(path)) return false;
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  if (st.st_dev != now.st.st_dev || st.st_ino != now.st.st_ino || st.st_size != now.st.st_size ||
      MtimeNs(st) != now.mtimeNs) {
    SetFailureCause(
        Translator.Translate("ChangedDuring", "Undo", "the file changed during the undo"));
    return false;
  }
  if (!file.KeepUndo()) return false;
  const TSpan leading = DifferingSpan(now.leading, before.leading);
  const bool trailingSame = Equal(now.trailing, before.trailing);
  const bool ok =
      (trailingSame || ReplaceFileEnd(file, now.regions.trailingStart, before.trailing)) &&
      (leading.length == 0 ||
       id3v2::WriteInPlace(file, static_cast<std::int64_t>(leading.from),
                           std::span(before.leading).subspan(leading.from, leading.length)));
  if (!ok) {
    const std::string cause = TakeFailureCause();
    // Should putting the bytes back fail too, there is nothing more to try.
    static_cast<void>(file.Undo());
    SetFailureCause(cause);
    return false;
  }
  return file.Close();
}

// A file missing from a folder that is there was removed or moved; with its folder gone too,
// its disk may just not be mounted (a stick, a share): that may pass, and the run stays
// undoable for it.
bool MissingForGood(const std::string& path) {
  return DirectoryExists(ExtractFileDir(path));
}

// The ends the undo's own journal keeps of the file as `now` found it: both, so that what it
// records is the whole state whatever the run kept. An end the run kept is as long as the run
// left it (a fresh look may take a header that declares more than the file held for a tag);
// the other as a fresh look finds it, within what the kept one leaves.
TEnds OwnEnds(const std::string& path, TTagEnds kept, const TTagRegions& now) {
  TEnds ends{now.leading, now.TrailingLength()};
  if (kept.leading && kept.trailing) return ends;
  TReadFile file;
  std::optional<TTagRegions> fresh;
  if (file.Open(path)) fresh = FindTagRegions(file);
  if (!fresh || fresh->size != now.size) return ends;
  if (!kept.leading) ends.leading = std::min(fresh->leading, now.size - ends.trailing);
  if (!kept.trailing) ends.trailing = std::min(fresh->TrailingLength(), now.size - ends.leading);
  return ends;
}

// Whether `leading` holds the old leading tag `before` kept. For a patch: its old bytes, and
// the rest as the change planned to leave it (the planned tag's hash with the new bytes
// there).
bool LeadingAsBefore(const journal::TTagBefore& before, std::span<const std::uint8_t> leading) {
  if (!before.patch) return Equal(leading, before.leading);
  if (static_cast<std::int64_t>(leading.size()) != before.leadingLength || !before.planned)
    return false;
  const auto at = leading.subspan(before.patchAt, before.patchOld.size());
  if (!Equal(at, before.patchOld)) return false;
  std::vector<std::uint8_t> planned(leading.begin(), leading.end());
  std::copy(before.patchNew.begin(), before.patchNew.end(),
            planned.begin() + static_cast<std::ptrdiff_t>(before.patchAt));
  return Hash64OfPadded(planned) == before.planned->leadingHash;
}

// The file of `before` as an undo killed between the two writes of its restore left it: its
// trailing tags as before the run, its leading tag as the run left it, which the killed undo's
// journal kept (`killed`, by path) with the trailing tags the run left; nullopt when it is not.
// The restore writes the trailing tags first, so only that half can be done.
std::optional<TCurrent> HalfRestored(const std::map<std::string, journal::TTagBefore>& killed,
                                     const journal::TTagBefore& before,
                                     const journal::TTagAfter& after) {
  const auto hit = killed.find(before.path);
  if (hit == killed.end() || !before.ends.leading || !before.ends.trailing) return std::nullopt;
  const journal::TTagBefore& left = hit->second;
  const auto trailing = static_cast<std::int64_t>(before.trailing.size());
  // A restore in place kept the leading tag as a patch: its bytes are checked in the file.
  if (left.size != after.size || left.LeadingLength() != after.leading ||
      static_cast<std::int64_t>(left.trailing.size()) != after.trailing ||
      (!left.patch && HashTagRegions(left.leading, left.trailing) != after.hash))
    return std::nullopt;
  auto now = ReadCurrent(before.path, before.ends, TEnds{after.leading, trailing});
  if (!now || now->regions.size != after.size - after.trailing + trailing ||
      now->regions.leading != after.leading || !LeadingAsBefore(left, now->leading) ||
      !Equal(now->trailing, before.trailing) ||
      (left.patch && HashTagRegions(now->leading, left.trailing) != after.hash))
    return std::nullopt;
  return now;
}

// Tells the undo's own journal the state a restore left: the old ends, as long as they were,
// around the present middle.
void TellRestored(IRunJournal& journal, const std::string& path, const journal::TTagBefore& before,
                  bool ok) {
  struct stat st {};
  if (!ok || ::stat(path.c_str(), &st) != 0) {
    journal.AfterTagChange(path, ok);
    return;
  }
  TWrittenState written;
  written.known = true;
  written.size = st.st_size;
  written.mtimeNs = MtimeNs(st);
  // An end the run did not keep is as the restore found it, as the journal kept it.
  written.leadingWritten = before.ends.leading;
  written.trailingWritten = before.ends.trailing;
  written.leading = static_cast<std::int64_t>(before.leading.size());
  written.leadingHash = Hash64OfPadded(before.leading);
  written.trailing = before.trailing;
  written.device = st.st_dev;
  written.inode = st.st_ino;
  journal.AfterTagChangeWritten(path, written);
}

// Whether `leading` holds a patch's write cut short (a kill inside a long write in place):
// each byte of the patch old or new, the rest as the change planned.
bool LeadingPartlyPatched(const journal::TTagBefore& before,
                          std::span<const std::uint8_t> leading) {
  if (!before.patch || !before.planned ||
      static_cast<std::int64_t>(leading.size()) != before.leadingLength)
    return false;
  const auto at = leading.subspan(before.patchAt, before.patchOld.size());
  for (std::size_t i = 0; i < at.size(); ++i)
    if (at[i] != before.patchOld[i] && at[i] != before.patchNew[i]) return false;
  std::vector<std::uint8_t> planned(leading.begin(), leading.end());
  std::copy(before.patchNew.begin(), before.patchNew.end(),
            planned.begin() + static_cast<std::ptrdiff_t>(before.patchAt));
  return Hash64OfPadded(planned) == before.planned->leadingHash;
}

// The file of an entry whose change the run did not see end, when it is as that change
// planned to leave it, or has one of its ends so and the other still as before (a kill
// between the two writes), or its leading tag written in part; its middle as long as
// before. nullopt for anything else.
std::optional<TCurrent> AsKilledChangeLeftIt(const std::string& path,
                                             const journal::TTagBefore& before,
                                             std::int64_t oldMiddle) {
  const journal::TTagPlan& plan = *before.planned;
  const TEnds old{before.LeadingLength(), static_cast<std::int64_t>(before.trailing.size())};
  const std::pair<bool, bool> states[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& [leadingNew, trailingNew] : states) {
    const TEnds ends{leadingNew ? plan.leading : old.leading,
                     trailingNew ? plan.trailing : old.trailing};
    auto now = ReadCurrent(path, before.ends, ends);
    if (!now || now->regions.leading != ends.leading ||
        now->regions.TrailingLength() != ends.trailing || now->regions.MiddleLength() != oldMiddle)
      continue;
    const bool leading = leadingNew ? Hash64OfPadded(now->leading) == plan.leadingHash ||
                                          LeadingPartlyPatched(before, now->leading)
                                    : LeadingAsBefore(before, now->leading);
    const bool trailing = trailingNew ? Hash64(now->trailing, plan.leadingHash) == plan.hash
                                      : Equal(now->trailing, before.trailing);
    if (leading && trailing) return now;
  }
  return std::nullopt;
}

}  // namespace

struct Tth_UndoRun::TStep {
  journal::TParsedJournal::TEntry entry;
  // The folder records right before this entry in the journal: made for it, removed after it.
  std::vector<journal::TFoldersMade> foldersBefore;
};

Tth_UndoRun::Tth_UndoRun(IOperationHost& host, TWindowHandle owner, TJournalStore store,
                         TJournalRunInfo run, bool NoWarning)
    : Vor_ArarozeVidiRideva(host, owner),
      store_(std::move(store)),
      run_(std::move(run)),
      noWarning_(NoWarning) {}

std::string Tth_UndoRun::FilesText(std::size_t files) {
  if (files == 1) return Translator.Translate("ListFile", "Undo", "1 file");
  return FormatText(Translator.Translate("ListFiles", "Undo", "%d files"), {std::to_string(files)});
}

std::string Tth_UndoRun::CountText(const TJournalRunInfo& run) {
  if (run.folders == 0) return FilesText(run.files);
  const std::string folders =
      run.folders == 1 ? Translator.Translate("ListFolder", "Undo", "1 folder")
                       : FormatText(Translator.Translate("ListFolders", "Undo", "%d folders"),
                                    {std::to_string(run.folders)});
  return FilesText(run.files) + ", " + folders;
}

std::string Tth_UndoRun::UndoQuestion(const TJournalRunInfo& run) {
  return FormatText(
      Translator.Translate("Question", "Undo", "Undo %s (%s, %s, %s)?"),
      // Its controls as the listing shows them: a line break of a folder's name
      // must not break the question's line.
      {run.id, VisibleControls(run.description), CountText(run), FormatRunDate(run.startedNs)});
}

std::string Tth_UndoRun::UndoDescription(const TJournalRunInfo& run) {
  return "undo " + run.id;
}

std::string Tth_UndoRun::UndoneAlreadyText(const TJournalStore& store, const TJournalRunInfo& run,
                                           const std::string& undoneBy) {
  std::string why;
  if (undoneBy.empty() || !store.FindRun(undoneBy, why))
    return FormatText(
        Translator.Translate("UndoneAlready", "Undo", "The run %s was undone already."), {run.id});
  return FormatText(
      Translator.Translate("UndoneAlreadyBy", "Undo", "The run %s was undone already (by %s)."),
      {run.id, undoneBy});
}

void Tth_UndoRun::RefuseRun(const std::string& why) {
  MessageText = why;
  SyncShowError();
  NoteRunRefused(why);
  Host().NotePerFileFailure(run_.path);
}

void Tth_UndoRun::Tell(const std::string& text) {
  if (noWarning_) return;
  MessageText = text;
  SyncShowError();
}

bool Tth_UndoRun::GoOnWithoutJournal() {
  if (withoutJournal_) return true;
  const auto* own = dynamic_cast<const TRunJournal*>(Journal());
  if (askedWithoutJournal_ || own == nullptr || !own->NoRoom()) return false;
  askedWithoutJournal_ = true;
  const std::string cause = TakeFailureCause();
  MessageText = Translator.Translate(
      "NoRoomQuestion", "Undo",
      "There is no room on its disk for the undo's own journal. Go on without it? What this undo "
      "restores from here on cannot be undone in turn.");
  SyncAskQuestion();
  SetFailureCause(cause);
  withoutJournal_ = Answer;
  return withoutJournal_;
}

TFileOutcome Tth_UndoRun::Left(const std::string& path, const std::string& cause, bool lasting) {
  if (!lasting) ++toRetry_;
  Tell(FormatText(Translator.Translate("FileLeft", "Undo", "%s was left as it is (%s)."),
                  {path, cause}));
  return TFileOutcome::Failed;
}

namespace {

// The journal of the run being undone, locked for the undo's life (the lock goes with the
// process): a second undo of the run is refused at once, and the retention of the undo's own
// journal (or of another run meanwhile) does not drop it before it is marked.
class TRunLock {
 public:
  explicit TRunLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    busy_ = fd_ >= 0 && !held_ && errno == EWOULDBLOCK;
  }
  ~TRunLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;
  // Another process undoes the run (or still writes it).
  bool Busy() const { return busy_; }

 private:
  int fd_;
  bool held_ = false, busy_ = false;
};

}  // namespace

void Tth_UndoRun::Execute() {
  const TRunLock lock(run_.path);
  if (lock.Busy()) {
    RefuseRun(FormatText(Translator.Translate("BeingUndone", "Undo",
                                              "The run %s is being undone by another "
                                              "process; it is left to that undo."),
                         {run_.id}));
    return;
  }
  auto parsed = store_.ReadRun(run_);
  if (parsed && parsed->undoneBy) {
    // Undone by another process since it was listed.
    RefuseRun(UndoneAlreadyText(store_, run_, parsed->undoneBy->runId));
    return;
  }
  if (!parsed) {
    MessageText =
        run_.unreadable.empty()
            ? FormatText(Translator.Translate("JournalUnreadable", "Undo",
                                              "The journal of run %s could not be read."),
                         {run_.id})
            : FormatText(Translator.Translate("JournalUnreadableWhy", "Undo",
                                              "The journal of run %s cannot be read (%s): the "
                                              "run cannot be taken back."),
                         {run_.id, run_.unreadable});
    SyncShowError();
    CountRefusedFiles(run_.files);
    Host().NotePerFileFailure(run_.path);
    return;
  }
  // Entries whose change did not happen (the write or the rename failed) need nothing. The
  // folders recorded for one go with the next change: the failure removed them, unless a
  // kill came first; removing them again when empty costs nothing.
  std::vector<journal::TFoldersMade> folders;
  for (auto& e : parsed->entries) {
    if (e.foldersMade && e.foldersMade->notMade) {
      // Not the run's own: never removed.
      for (const std::string& gone : e.foldersMade->folders)
        for (journal::TFoldersMade& record : folders) std::erase(record.folders, gone);
      continue;
    }
    if (e.foldersMade) {
      folders.push_back(std::move(*e.foldersMade));
      continue;
    }
    const bool failed =
        (e.tagAfter && !e.tagAfter->done) || (e.renameAfter && !e.renameAfter->done);
    if (failed) continue;
    steps_.push_back({std::move(e), std::move(folders)});
    folders.clear();
  }
  std::reverse(steps_.begin(), steps_.end());
  // Folders recorded after the last change: the run was killed while it made them, before
  // the rename that needed them. The newest, so they go first (their parents may be older).
  RemoveFoldersMade(TStep{{}, std::move(folders)});
  LoadLaterRestores();
  std::vector<std::string> paths;
  for (const TStep& s : steps_)
    paths.push_back(s.entry.tagBefore ? s.entry.tagBefore->path : s.entry.renameBefore->newPath);
  ForEachFile(paths, noWarning_, 0, [&](std::size_t i, const std::string&) {
    const TStep& step = steps_[i];
    ClearFailureCause();
    if (step.entry.renameBefore && step.entry.renameBefore->folder) {
      const std::size_t retries = toRetry_;
      const TFileOutcome outcome = UndoRename(step);
      if (outcome == TFileOutcome::Failed)
        foldersLeft_[step.entry.renameBefore->oldPath] = {step.entry.renameBefore->newPath,
                                                          toRetry_ == retries};
      NoteFolderOutcome(outcome);
    } else if (auto left = InFolderLeft(paths[i])) {
      // Its entries name it by its folder's old name, which the folder did not get back.
      NoteFileOutcome(
          Left(left->first,
               Translator.Translate("FolderLeft", "Undo", "its folder could not be renamed back"),
               left->second));
    } else {
      NoteFileOutcome(step.entry.tagBefore ? UndoTag(step) : UndoRename(step));
    }
    RemoveFoldersMade(step);
  });
  if (Summary().stopped) return;
  // What the damage hid is not restored: the run is not taken back.
  if (parsed->damaged) {
    MessageText = FormatText(
        Translator.Translate("JournalDamaged", "Undo",
                             "The journal of run %s is damaged at byte %s: the entries after it "
                             "could not be read, and their changes are not taken back. The run "
                             "is not marked undone."),
        {run_.id, std::to_string(parsed->soundLength)});
    SyncShowError();
    Host().NotePerFileFailure(run_.path);
    return;
  }
  if (toRetry_ > 0) {
    MessageText = FormatText(
        Translator.Translate("StaysUndoable", "Undo",
                             "The run %s stays undoable: %s could not be restored for now; "
                             "undo it again to retry them."),
        {run_.id, FilesText(toRetry_)});
    SyncShowError();
    return;
  }
  const auto* own = dynamic_cast<const TRunJournal*>(Journal());
  // An undo that kept no journal (it changed nothing after all) names none.
  if (!store_.MarkUndone(run_, own != nullptr && own->Kept() ? own->Id() : std::string())) {
    MessageText = FormatText(Translator.Translate("MarkFailed", "Undo",
                                                  "The run %s could not be marked as undone (%s)."),
                             {run_.id, TakeFailureCause()});
    SyncShowError();
  }
}

TFileOutcome Tth_UndoRun::UndoTag(const TStep& step) {
  // A copy: a patch's old leading tag is made whole from the file below.
  journal::TTagBefore before = *step.entry.tagBefore;
  const std::string& path = before.path;
  // A run killed while copying a file's new bytes over its own left them beside it: the
  // file is brought to what the run wrote, which this entry then takes back.
  if (!FinishInterruptedWrite(path)) return Left(path, TakeFailureCause());
  auto now = ReadCurrent(path, before.ends);
  if (!now) {
    const std::string cause = TakeFailureCause();
    if (FileExists(path)) return Left(path, cause);
    return Left(path, Translator.Translate("Missing", "Undo", "missing"), MissingForGood(path));
  }
  // Already as before (the change never happened, or an earlier undo put it back). A run
  // killed inside its rebuild may have left the new copy beside it.
  if (now->regions.size == before.size) {
    auto asBefore = ReadCurrent(
        path, before.ends,
        TEnds{before.LeadingLength(), static_cast<std::int64_t>(before.trailing.size())});
    if (asBefore && LeadingAsBefore(before, asBefore->leading) &&
        Equal(asBefore->trailing, before.trailing)) {
      RemoveLeftoverCopies(path);
      return TFileOutcome::Unchanged;
    }
  }
  const std::int64_t oldMiddle =
      before.size - before.LeadingLength() - static_cast<std::int64_t>(before.trailing.size());
  if (!step.entry.tagAfter && before.planned) {
    // The run did not see its change end: only a file it left as it planned (or with one
    // end written and the other not yet) is its to take back; anything else came since.
    now = AsKilledChangeLeftIt(path, before, oldMiddle);
    if (!now)
      return Left(path, Translator.Translate("ChangedSince", "Undo", "changed since the run"),
                  true);
  }
  if (const auto& after = step.entry.tagAfter) {
    // The ends are those the run left, as it recorded them: a fresh look may find a second
    // tag behind the one removed.
    if (now->regions.size == after->size)
      now = ReadCurrent(path, before.ends, TEnds{after->leading, after->trailing});
    if (!now) return Left(path, TakeFailureCause());
    // The time only tells whether anything wrote the file since: an earlier restore of this
    // undo, or a later run's undo, did, and put back the very state this entry's change left.
    const bool same = now->regions.size == after->size && now->regions.leading == after->leading &&
                      now->regions.TrailingLength() == after->trailing &&
                      HashTagRegions(now->leading, now->trailing) == after->hash &&
                      (after->TimeFits(now->mtimeNs) || AsThisUndoLeftIt(path) ||
                       RestoredByThisUndo(now->st) || RestoredByLaterUndo(now->st));
    if (!same) {
      // An undo of this run killed between the two writes of the file may have left it half
      // restored: that undo is finished.
      auto half = HalfRestored(killedRestores_, before, *after);
      if (!half)
        return Left(path, Translator.Translate("ChangedSince", "Undo", "changed since the run"),
                    killedRestores_.count(path) == 0);
      now = std::move(half);
    }
  }
  // Whether or not the run told the change's end, the audio between the tags must be the
  // length it was.
  if (now->regions.MiddleLength() != oldMiddle)
    return Left(path, Translator.Translate("ChangedSince", "Undo", "changed since the run"), true);
  // The old leading tag of a patch: the bytes the run left there, the old ones put back
  // where it wrote (unless this end is still as before).
  if (before.patch) {
    if (static_cast<std::int64_t>(now->leading.size()) != before.leadingLength)
      return Left(path, Translator.Translate("ChangedSince", "Undo", "changed since the run"),
                  true);
    before.leading = now->leading;
    if (!LeadingAsBefore(before, now->leading))
      std::copy(before.patchOld.begin(), before.patchOld.end(),
                before.leading.begin() + static_cast<std::ptrdiff_t>(before.patchAt));
    before.patch = false;
  }

  // As the run decided: an old leading tag as long as the present one goes back over it in
  // place, the trailing tags at the end; only a leading tag of another length needs a new
  // file.
  const bool inPlace =
      now->regions.leading == static_cast<std::int64_t>(before.leading.size()) &&
      !id3v2::RebuildInstead(DifferingSpan(now->leading, before.leading).length, path);
  IRunJournal* journal = OwnJournal();
  TPlannedTags plan;
  plan.leadingWritten = before.ends.leading;
  plan.leading = before.leading;
  plan.inPlace = inPlace;
  plan.trailingWritten = before.ends.trailing;
  plan.trailing = before.trailing;
  // The ends as the run left them, which a fresh look may not find (a header that declares
  // more than the file held before the run).
  const TEnds own = OwnEnds(path, before.ends, now->regions);
  plan.knownLeading = own.leading;
  plan.knownTrailing = own.trailing;
  if (journal != nullptr && !journal->BeforePlannedTagChange(path, TTagEnds{}, plan)) {
    if (!GoOnWithoutJournal()) return Left(path, TakeFailureCause());
    journal = nullptr;
  }
  if (inPlace) {
    const bool ok = RestoreInPlace(path, before, *now);
    if (journal != nullptr) TellRestored(*journal, path, before, ok);
    if (!ok) return Left(path, TakeFailureCause());
    NoteLeftByUndo(path);
    return TFileOutcome::Changed;
  }
  const std::int64_t cutTrailing = now->regions.TrailingLength();
  const std::int64_t expected =
      static_cast<std::int64_t>(before.leading.size()) + now->regions.size - now->regions.leading;
  // The old trailing tags take the place of the present ones in the new file, before it
  // replaces the old one.
  const id3v2::TRebuildStep trailing = [&](TUpdateFile& rebuilt) {
    if (rebuilt.Size() != expected) {
      SetFailureCause(
          Translator.Translate("ChangedDuring", "Undo", "the file changed during the undo"));
      return false;
    }
    const std::int64_t end = expected - cutTrailing;
    return rebuilt.Truncate(end) && rebuilt.WriteAt(end, before.trailing);
  };
  const bool ok = id3v2::RebuildWithTag(path, before.leading, now->regions.leading, trailing);
  if (journal != nullptr) TellRestored(*journal, path, before, ok);
  if (!ok) return Left(path, TakeFailureCause());
  NoteLeftByUndo(path);
  return TFileOutcome::Changed;
}

void Tth_UndoRun::LoadLaterRestores() {
  constexpr std::string_view kUndo = "undo ";
  const std::string ofThisRun = UndoDescription(run_);
  for (const TJournalRunInfo& other : store_.ListRuns()) {
    if (other.id <= run_.id || !other.description.starts_with(kUndo)) continue;
    // The bytes only of an undo of this run, which may have been killed inside a restore.
    const bool ofThis = other.description == ofThisRun;
    auto later = store_.ReadRun(other, ofThis);
    if (!later) continue;
    for (const auto& e : later->entries) {
      if (e.tagBefore && e.tagAfter && e.tagAfter->done && e.tagAfter->inode != 0)
        laterRestores_.emplace(std::pair{e.tagAfter->device, e.tagAfter->inode}, *e.tagAfter);
      if (e.tagBefore && !e.tagAfter && ofThis) killedRestores_[e.tagBefore->path] = *e.tagBefore;
    }
  }
}

bool Tth_UndoRun::RestoredByLaterUndo(const struct stat& st) const {
  // Only whether nothing wrote the file since that undo: its ends are compared with this
  // run's record by the caller, as this run saw them. The later undo recorded both ends,
  // whatever its run changed, so its own record of them may differ (an ID3v1 tag that is
  // part of the middle to a run of the leading tag alone).
  auto [from, to] = laterRestores_.equal_range({st.st_dev, st.st_ino});
  for (auto it = from; it != to; ++it)
    if (it->second.TimeFits(MtimeNs(st)) && it->second.size == st.st_size) return true;
  return false;
}

bool Tth_UndoRun::LeftByLaterUndo(const std::string& path) const {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && RestoredByLaterUndo(st);
}

bool Tth_UndoRun::AsThisUndoLeftIt(const std::string& path) const {
  auto hit = leftByUndo_.find(path);
  struct stat st {};
  if (hit == leftByUndo_.end() || ::lstat(path.c_str(), &st) != 0) return false;
  const TLeftByUndo& left = hit->second;
  if (st.st_dev != left.device || st.st_ino != left.inode) return false;
  // A folder's time tells the names added and removed (by this undo too), not its content.
  return left.folder ? S_ISDIR(st.st_mode) : MtimeNs(st) == left.mtimeNs && st.st_size == left.size;
}

bool Tth_UndoRun::RestoredByThisUndo(const struct stat& st) const {
  auto hit = restoredFiles_.find({st.st_dev, st.st_ino});
  return hit != restoredFiles_.end() && hit->second.mtimeNs == MtimeNs(st) &&
         hit->second.size == st.st_size;
}

void Tth_UndoRun::NoteLeftByUndo(const std::string& path, bool folder) {
  struct stat st {};
  // The file itself, also when `path` is a symlink to it or one of its hard links: an entry
  // of another of its names finds it by that.
  if (!folder && ::stat(path.c_str(), &st) == 0)
    restoredFiles_[{st.st_dev, st.st_ino}] = {st.st_dev, st.st_ino, MtimeNs(st), st.st_size};
  if (::lstat(path.c_str(), &st) != 0) {
    leftByUndo_.erase(path);
    return;
  }
  leftByUndo_[path] = {st.st_dev, st.st_ino, MtimeNs(st), st.st_size, folder};
}

std::optional<std::pair<std::string, bool>> Tth_UndoRun::InFolderLeft(
    const std::string& path) const {
  for (const auto& [oldPath, left] : foldersLeft_)
    if (path.size() > oldPath.size() && path.compare(0, oldPath.size(), oldPath) == 0 &&
        path[oldPath.size()] == '/')
      return std::pair{left.first + path.substr(oldPath.size()), left.second};
  return std::nullopt;
}

void Tth_UndoRun::FollowRename(const std::string& from, const std::string& to) {
  std::vector<std::pair<std::string, TLeftByUndo>> moved;
  if (auto it = leftByUndo_.find(from); it != leftByUndo_.end()) {
    moved.emplace_back(to, it->second);
    leftByUndo_.erase(it);
  }
  const std::string below = from + "/";
  for (auto it = leftByUndo_.lower_bound(below);
       it != leftByUndo_.end() && it->first.compare(0, below.size(), below) == 0;) {
    moved.emplace_back(to + it->first.substr(from.size()), it->second);
    it = leftByUndo_.erase(it);
  }
  for (auto& [path, left] : moved) leftByUndo_[path] = left;
}

TFileOutcome Tth_UndoRun::UndoRename(const TStep& step) {
  const journal::TRenameBefore& before = *step.entry.renameBefore;
  const auto& after = step.entry.renameAfter;
  const std::uint64_t device = after ? after->device : before.device;
  const std::uint64_t inode = after ? after->inode : before.inode;
  auto identity =
      [](const std::string& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
  };
  const auto atNew = identity(before.newPath);
  const auto atOld = identity(before.oldPath);
  const std::pair<std::uint64_t, std::uint64_t> ours{device, inode};
  const std::pair<std::uint64_t, std::uint64_t> original{before.device, before.inode};
  // A restore of this undo built the file anew since the run renamed it: as it left it, the
  // file is the one renamed.
  // The same when a later run's undo built it anew in place of that run's change.
  const bool renamedOne =
      atNew == ours ||
      (atNew && (AsThisUndoLeftIt(before.newPath) || LeftByLaterUndo(before.newPath)));
  // Back under its old name already (the rename never happened, or was undone); the file it
  // replaced may still be to put back.
  if (atOld == original && !renamedOne) {
    if (!step.entry.kept) return TFileOutcome::Unchanged;
    if (!HoldsKeptFile(before.newPath, step.entry.kept.value()))
      return PutBackKept(step) ? TFileOutcome::Changed : TFileOutcome::Failed;
    // Never replaced (the run was killed before its rename): the file's second name in the
    // journal goes, or every later rebuild of it would write over it in place.
    const std::string keptPath = KeptPath(step.entry.kept.value());
    if (step.entry.kept->linked && HoldsKeptFile(keptPath, step.entry.kept.value()))
      static_cast<void>(::unlink(keptPath.c_str()));
    return TFileOutcome::Unchanged;
  }
  if (!atNew)
    return Left(before.newPath, Translator.Translate("Missing", "Undo", "missing"),
                MissingForGood(before.newPath));
  if (!renamedOne)
    return Left(before.newPath,
                Translator.Translate("ChangedSince", "Undo", "changed since the run"), true);
  // The file an undo put back where this rename (of that undo) took its name from: undoing
  // the undo replaces it again, as the first run did, kept like it.
  const bool refill = step.entry.refilled && atOld &&
                      *atOld == std::pair<std::uint64_t, std::uint64_t>{step.entry.refilled->device,
                                                                        step.entry.refilled->inode};
  // A case-only rename leaves both names on the same file: MoveNoReplace handles it.
  if (atOld && *atOld != *atNew && !refill)
    return Left(before.newPath, Translator.Translate("NameTaken", "Undo", "the old name is taken"),
                true);

  IRunJournal* journal = OwnJournal();
  // The old folder may be gone (an undo of an undo of a run that made folders): made again,
  // and journaled, so that undoing this undo removes it once more.
  std::vector<std::string> created;
  const std::string oldFolder = ExtractFileDir(before.oldPath);
  // The journal is told of the folders before the first is made: refused, it made none.
  if (!CreateMissingFolders(oldFolder, created, journal) &&
      !(journal != nullptr && created.empty() && GoOnWithoutJournal() &&
        CreateMissingFolders(oldFolder, created, journal = nullptr))) {
    const std::string cause = TakeFailureCause();
    RemoveCreatedFolders(created);
    return Left(before.newPath, cause);
  }
  auto told = [&] {
    return refill ? journal->BeforeReplacingRename(before.newPath, before.oldPath)
                  : journal->BeforeRename(before.newPath, before.oldPath, before.folder);
  };
  if (journal != nullptr && !told()) {
    if (!GoOnWithoutJournal()) {
      const std::string cause = TakeFailureCause();
      RemoveCreatedFolders(created);
      return Left(before.newPath, cause);
    }
    journal = nullptr;
  }
  const bool moved = refill ? MoveReplacing(before.newPath, before.oldPath)
                            : MoveNoReplace(before.newPath, before.oldPath);
  // The file the run's rename replaced takes the name it left; told before the rename's
  // end, so that an undo of this undo knows the file it finds there.
  const bool putBack = !moved || !step.entry.kept || PutBackKept(step);
  if (moved && putBack && step.entry.kept && journal != nullptr)
    journal->RefilledAfterRename(before.newPath, before.oldPath);
  if (journal != nullptr) journal->AfterRename(before.newPath, before.oldPath, moved);
  if (!moved) {
    const std::string cause = TakeFailureCause();
    RemoveCreatedFolders(created);
    return Left(before.newPath, cause);
  }
  FollowRename(before.newPath, before.oldPath);
  for (const std::string& folder : created) NoteLeftByUndo(folder, true);
  if (before.folder) {
    std::string oldFolder = before.oldPath;
    Host().SendMessage(Owner, WM_FOLDER_RENAMED, 0, reinterpret_cast<std::intptr_t>(&oldFolder));
  }
  if (!putBack) return TFileOutcome::Failed;
  // A journal without the replaced file (kept by no earlier version): the name is back, the
  // file is not, and the undo says so in its counts too.
  if (before.replaces && !step.entry.kept) {
    Tell(FormatText(
        Translator.Translate("ReplacedLost", "Undo",
                             "%s has its old name again; the file its rename replaced cannot be "
                             "brought back."),
        {before.oldPath}));
    return TFileOutcome::Failed;
  }
  return TFileOutcome::Changed;
}

std::string Tth_UndoRun::KeptPath(const journal::TKept& kept) const {
  return ExtractFileDir(run_.path) + "/" + journal::KeptName(run_.id, kept.entry);
}

bool Tth_UndoRun::PutBackKept(const TStep& step) {
  const journal::TRenameBefore& before = *step.entry.renameBefore;
  const journal::TKept& kept = *step.entry.kept;
  if (RestoreKeptFile(KeptPath(kept), kept, before.newPath)) return true;
  const int error = errno;
  const std::string cause = TakeFailureCause();
  // Taken again, as an old name can be, or gone from the journal: no retry would help.
  const bool taken = error == EEXIST;
  Left(before.newPath,
       FormatText(Translator.Translate("KeptNotBack", "Undo",
                                       "the file the rename replaced could not be put back: %s"),
                  {taken ? Translator.Translate("KeptNameTaken", "Undo", "the name is taken again")
                         : cause}),
       taken || error == ENOENT);
  return false;
}

void Tth_UndoRun::RemoveFoldersMade(const TStep& step) {
  // Innermost first; a folder that is not empty (the user put something there) stays.
  for (auto record = step.foldersBefore.rbegin(); record != step.foldersBefore.rend(); ++record)
    for (auto folder = record->folders.rbegin(); folder != record->folders.rend(); ++folder)
      static_cast<void>(::rmdir(folder->c_str()));
}
