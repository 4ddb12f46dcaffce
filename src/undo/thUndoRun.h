#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include "core/thRorirozBaseThread.h"

#include "undo/JournalStore.h"

// Takes back one journaled run: its entries in reverse order, each through the same safe
// paths as every change (a rename never replaces anything; a tag is restored by building
// the file anew beside it and renaming that over it). A tag entry is restored as the old
// leading tag + the file's present middle + the old trailing tags when the file is as the
// run left it (size, modification time, hash of its tag bytes); an entry the run did not
// close (it was killed during the change) when the file is as before (then it counts as
// unchanged) or its middle is as long as before. A file changed since, missing, or whose
// old name is taken again is left as it is and reported with the cause; the others are
// restored (counted as changed). The undo's own changes go to the host's journal like any
// run's, and at the end the run is marked undone by it, unless stopped part-way or a file
// was left for a cause that may pass: then the run stays undoable, and undoing it again
// retries those (the files restored already read as unchanged).
//
// Front ends: list runs with TJournalStore::ListRuns, ask the user with UndoQuestion, then
//   StartWorker<Tth_UndoRun>(host, owner, store, run, noWarnings);
// with the host's Journal() a fresh journal of the store (so an undo can be undone).
class Tth_UndoRun : public Vor_ArarozeVidiRideva {
 public:
  Tth_UndoRun(IOperationHost& host, TWindowHandle owner, TJournalStore store, TJournalRunInfo run,
              bool NoWarning);

  // "Undo RUN (description, N files, date)?", in the words of the language file.
  static std::string UndoQuestion(const TJournalRunInfo& run);
  // "1 file", "N files": how the listing and the question count a run's files.
  static std::string FilesText(std::size_t files);
  // "5 files, 1 folder": the files and folders the run changed, counted apart as it did.
  static std::string CountText(const TJournalRunInfo& run);
  // The run's one-line description for the journal of the undo itself: "undo RUN".
  static std::string UndoDescription(const TJournalRunInfo& run);
  // Why an undone run is not undone again: "The run RUN was undone already (by UNDO).",
  // without the undo when the journal no longer keeps it.
  static std::string UndoneAlreadyText(const TJournalStore& store, const TJournalRunInfo& run,
                                       const std::string& undoneBy);

 protected:
  void Execute() override;

 private:
  struct TStep;
  TFileOutcome UndoTag(const TStep& step);
  TFileOutcome UndoRename(const TStep& step);
  void RemoveFoldersMade(const TStep& step);
  // Puts back the file the step's rename replaced, at the name the rename took; false when it
  // cannot (reported, and left).
  bool PutBackKept(const TStep& step);
  // Where the run keeps the file of `kept`: beside its journal.
  std::string KeptPath(const journal::TKept& kept) const;
  // Reports `path` as left as it is because of `cause`; the loop counts it failed. A file
  // left for a cause that may pass (an I/O error, its journal entry not kept) keeps the run
  // undoable, so that undoing it again retries; `lasting` causes (changed since the run,
  // missing, the old name taken) do not.
  TFileOutcome Left(const std::string& path, const std::string& cause, bool lasting = false);
  void Tell(const std::string& text);
  // The undo's own journal, null once the undo goes on without it.
  IRunJournal* OwnJournal() const { return withoutJournal_ ? nullptr : Journal(); }
  // After the own journal refused an entry: when for lack of room, asks once whether to go on
  // without it (what is restored from then on cannot be undone in turn); true when the step
  // is to be done without it. The failure cause stays when not.
  bool GoOnWithoutJournal();
  // Refuses the whole run before its first file: shows `why`, which is also the summary.
  void RefuseRun(const std::string& why);

  TJournalStore store_;
  TJournalRunInfo run_;
  bool noWarning_;
  std::vector<TStep> steps_;
  std::size_t toRetry_ = 0;
  bool withoutJournal_ = false, askedWithoutJournal_ = false;
  // How this undo's tag restores left each file, by its path now. Such a file holds the
  // state the run's earlier entries of it left (the restore put back just that), though with
  // a new identity and time: an earlier entry takes it as the run left it, unless something
  // touched it since the restore. The same for a folder this undo made again in place of
  // one the run removed (an undo's run), by its identity alone.
  struct TLeftByUndo {
    std::uint64_t device = 0, inode = 0;
    std::int64_t mtimeNs = 0, size = 0;
    bool folder = false;
  };
  std::map<std::string, TLeftByUndo> leftByUndo_;
  bool AsThisUndoLeftIt(const std::string& path) const;
  // The same by the file's identity, whatever name of it (a hard link, a symlink to it) a
  // restore went through: the file `st` tells is as a tag restore of this undo left it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, TLeftByUndo> restoredFiles_;
  bool RestoredByThisUndo(const struct stat& st) const;
  // What the undos of runs newer than this one left, by the identity of the file they built:
  // a file one of them put back to the state this run left holds that state, though with a
  // new time (and identity), unless something touched it since.
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, journal::TTagAfter> laterRestores_;
  void LoadLaterRestores();
  // The files an undo of this same run was killed in the middle of (its entry has no after
  // record), by path, as that undo's journal kept them: as this run left them.
  std::map<std::string, journal::TTagBefore> killedRestores_;
  // Whether the file `st` tells is one of those, untouched since.
  bool RestoredByLaterUndo(const struct stat& st) const;
  bool LeftByLaterUndo(const std::string& path) const;
  void NoteLeftByUndo(const std::string& path, bool folder = false);
  // After `from` was renamed to `to`: what the map knows of it (and, for a folder, of the
  // files in it) goes with it.
  void FollowRename(const std::string& from, const std::string& to);
  // The folders whose rename this undo could not take back, by their old name: where each
  // stands, and whether that failure is lasting.
  std::map<std::string, std::pair<std::string, bool>> foldersLeft_;
  // For a path below one of them: where the file stands now, and whether it is lasting.
  std::optional<std::pair<std::string, bool>> InFolderLeft(const std::string& path) const;
};
