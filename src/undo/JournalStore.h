#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "undo/JournalFormat.h"
#include "undo/RunJournal.h"

// One run as the journal folder lists it.
struct TJournalRunInfo {
  std::string id;           // sortable by time; the file is <id>.journal
  std::string path;         // the journal file
  std::string description;  // what the run was ("write --title X /music")
  std::int64_t startedNs = 0;
  std::size_t files = 0;        // files it changed (or was changing when it ended)
  std::size_t folders = 0;      // folders it renamed
  bool changedNothing = false;  // no file changed and no folder made: nothing to undo
  bool complete = false;        // the run ended; false when it was killed part-way
  bool undone = false;          // an undo run took it back
  std::string undoneBy;         // that run's id (empty when the undo kept no journal)
  bool inUse = false;           // a run is still writing it
  std::uint64_t bytes = 0;      // size of the file and of the files it keeps
  // Damaged in the middle: the entries from this byte on cannot be read.
  bool damaged = false;
  std::size_t damagedAt = 0;
  // Why the journal cannot be read at all ("damaged header", another format); its id and
  // date then come from the file's name.
  std::string unreadable;
};

// The journal folder: $XDG_STATE_HOME/Roriroz/journal (default ~/.local/state/...), made
// 0700, one file per run. Front ends make a run's journal with StartRun, list runs with
// ListRuns and take one back with Tth_UndoRun (undo/thUndoRun.h).
class TJournalStore {
 public:
  explicit TJournalStore(std::string folder = DefaultFolder());
  static std::string DefaultFolder();
  const std::string& Folder() const { return folder_; }

  // A journal for a coming run, or null when the settings turn journaling off: then the runs
  // kept so far go too (none is kept), but for `undoing`, the run a coming undo takes back,
  // so that an older run is never taken back as the last one.
  std::shared_ptr<TRunJournal> StartRun(std::string description, TJournalSettings settings,
                                        const std::string& undoing = {}) const;

  // Every run, newest first. Files that are no journal are left out.
  std::vector<TJournalRunInfo> ListRuns() const;
  // The run with the id `idOrPrefix`, or the one run whose id begins with it; `why` tells
  // why none was found (no such run, several match).
  std::optional<TJournalRunInfo> FindRun(std::string_view idOrPrefix, std::string& why) const;
  // The newest run not undone yet that changed something (an undo run too, so an undo can be
  // undone); for an undo that left files to retry, the run it was undoing.
  std::optional<TJournalRunInfo> NewestUndoable() const;
  // The newest run still being written, if any.
  std::optional<TJournalRunInfo> NewestRunning() const;
  // The run's records, regions' bytes included; nullopt when it cannot be read.
  std::optional<journal::TParsedJournal> ReadRun(const TJournalRunInfo& run,
                                                 bool withTagBytes = true) const;
  // Notes in the run's file that the run `byRunId` took it back; false with the cause set.
  bool MarkUndone(const TJournalRunInfo& run, const std::string& byRunId) const;
  // Keeps the newest settings.runs runs in at most settings.maxMB MB, dropping the oldest
  // first; `keepId` and runs still being written are never dropped.
  void ApplyRetention(const TJournalSettings& settings, const std::string& keepId) const;

  // The file of a new run, open for reading and writing (the run maps it): made with its
  // folder, locked for the run's life. -1 with the
  // cause set on failure.
  int CreateRunFile(std::string& id) const;

 private:
  std::string folder_;
};

// When a run began, as a listing shows it: "2026-12-25 10:30:12" (local time).
std::string FormatRunDate(std::int64_t ns);
