#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/OperationHost.h"

// Which per-file exceptions a worker's loop catches and reports; anything else ends the run.
enum TCaughtErrors : unsigned {
  kCatchReading = 1u << 0,      // EReadingFileError
  kCatchWriting = 1u << 1,      // EWritingTagError and subclasses
  kCatchTagNotFound = 1u << 2,  // ETagNotFound
  kCatchRename = 1u << 3,       // ERenameError and subclasses
  kCatchBlank = 1u << 4,        // ESomeBlankField (never reported)
  kCatchBadCount = 1u << 5,     // EBadCountOfRows
};

// How the file in hand ended when its step returned without a per-file exception. Failed:
// the step showed its own message for a failure no per-file exception names; the loop
// counts it and tells the host, as for a per-file error.
enum class TFileOutcome { Changed, Unchanged, Skipped, Failed };

// Base of every batch operation: a self-freeing worker. The constructor opens the progress
// window over its owner; Start() runs Execute on the host's thread, then sends the close
// message, runs OnTerminate on the user-interface thread and deletes the object.
// Create workers with StartWorker<T>(...) only, so the thread starts after the whole
// constructor chain and nobody keeps a pointer to a worker.
class Vor_ArarozeVidiRideva {
 public:
  Vor_ArarozeVidiRideva(IOperationHost& host, TWindowHandle owner);
  virtual ~Vor_ArarozeVidiRideva();
  Vor_ArarozeVidiRideva(const Vor_ArarozeVidiRideva&) = delete;
  Vor_ArarozeVidiRideva& operator=(const Vor_ArarozeVidiRideva&) = delete;

  void Start();

  // Termination notice, run on the user-interface thread after Execute.
  std::function<void()> OnTerminate;

 protected:
  virtual void Execute() = 0;

  // Shows MessageText in an error box on the user-interface thread and waits.
  void SyncShowError();
  // Asks MessageText on the user-interface thread, waits, and stores the result in Answer;
  // a no marks the row in hand as declined.
  void SyncAskQuestion();
  void PostProgress(std::size_t index, std::size_t count);
  IOperationHost& Host() const { return host_; }
  // Whether this run is a preview (the host's answer when the worker was made).
  bool Previewing() const { return previewing_; }
  // Whether this run makes a row of each file it reaches: a preview, or a real run held
  // against its preview afterwards.
  bool RowsKept() const { return rowsKept_; }
  // The journal this run records its changes in, or null (always null in a preview).
  IRunJournal* Journal() const { return journal_.get(); }

  // The per-file loop over `files`: posts progress (i, count) and calls process(i, path).
  // Per-file exceptions selected by `caught` are reported with their translated message
  // (unless noWarnings) and the loop goes on; any other exception leaves the loop.
  // The run's files below `folder`. A folder below it that cannot be read fails as a file
  // does (its message with the cause, a preview's row), so a run never passes it over in
  // silence.
  std::vector<std::string> ListRunFiles(const std::string& folder, bool recurse, bool noWarnings);
  void ForEachFile(const std::vector<std::string>& files, bool noWarnings, unsigned caught,
                   const std::function<void(std::size_t, const std::string&)>& process);
  // Reports the exception in flight if it is one of `caught`; rethrows it otherwise.
  void ReportPerFileError(const std::string& path, bool noWarnings, unsigned caught);
  // After ReportPerFileError for a run refused before its loop: its one failure stands for
  // each of the `files` the run was given, each counted as failed (each a row in a preview).
  void CountRefusedFiles(const std::vector<std::string>& files);
  // The same for a run that has no list of its files: `count` failures, no rows.
  void CountRefusedFiles(std::size_t count);
  // Inside ForEachFile's step: how the file in hand ended (Changed unless told otherwise).
  void NoteFileOutcome(TFileOutcome outcome) { outcome_ = outcome; }
  // The item in hand is a folder (an undo's folder rename): counted with the folders.
  void NoteFolderOutcome(TFileOutcome outcome) {
    outcome_ = outcome;
    folderItem_ = true;
  }
  // The same with the reason a preview shows for it ("no tag", ...).
  void NoteFileOutcome(TFileOutcome outcome, std::string reason);

  // The row of the file (or folder) in hand: ForEachFile starts it with the path and tells
  // it to the host after the file's step (when RowsKept); the choke points fill it in.
  TPlanRow& PlanRow() { return row_; }
  // A status the outcome alone would not tell (a collision, a name too long); it stands
  // even when the step then raises its per-file error.
  void NotePlanStatus(TPlanStatus status);
  // For a step outside ForEachFile (renaming's folder step): a fresh row for `path`...
  void BeginPlanRow(const std::string& path, bool folder);
  // ...and the row told to the host when rows are kept, its status taken from `outcome`
  // unless one was noted.
  void SendPlanRow(TFileOutcome outcome);
  // The per-file message of the exception in flight (one of `caught`), or empty for one
  // shown with no message (a blank field); `path` names the file in it.
  static std::string PerFileMessage(const std::string& path, unsigned caught,
                                    const std::string& cause);
  // A preview's per-file error: the row says why, as the real run's message would.
  void NotePlanFailure(std::string reason);
  // The counts so far; told to the host when the run ends.
  const TRunSummary& Summary() const { return summary_; }
  // Renaming's folder step, counted apart from the files.
  TRunSummary::TFolderCounts& FolderCounts() { return summary_.folders; }
  // Counts a folder's step by its outcome; a failure also tells the host (its message was
  // shown by the step).
  void CountFolderOutcome(TFileOutcome outcome, const std::string& path);
  // The run's own summary line, told with the counts (TRunSummary::report).
  void NoteRunReport(std::string line) { summary_.report = std::move(line); }
  // The run is refused as a whole, for the reason `why` (shown by the caller).
  void NoteRunRefused(std::string why) {
    summary_.report = std::move(why);
    summary_.refused = true;
  }
  // Whether the exception in flight is a per-file error of the set `caught`.
  static bool IsCaughtError(unsigned caught);
  // True once the host asked the run to stop (remembered in the summary).
  bool StopRequested();

  TWindowHandle ProgressWindow = nullptr;
  TWindowHandle Owner = nullptr;
  std::string MessageText;
  bool Answer = false;
  // An exception outside the per-file set ends Execute; it is held and discarded.
  std::exception_ptr FatalException;

 private:
  IOperationHost& host_;
  bool previewing_ = false;
  bool rowsKept_ = false;
  std::shared_ptr<IRunJournal> journal_;
  bool started_ = false;
  void CountFolder(const std::string& path);
  TFileOutcome outcome_ = TFileOutcome::Changed;
  bool folderItem_ = false;
  TRunSummary summary_;
  TPlanRow row_;
  bool rowStatusNoted_ = false;
};

template <class T, class... Args>
void StartWorker(Args&&... args) {
  (new T(std::forward<Args>(args)...))->Start();
}
