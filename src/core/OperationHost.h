#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/RunJournal.h"
#include "core/RunPlan.h"

// What a worker may ask of the user-interface side. The desktop program implements it with
// Qt windows; the command line and the tests implement it on the terminal or in memory.
using TWindowHandle = void*;

inline constexpr unsigned WM_PROCESSING_PROGRESS = 0x406;  // WParam index, LParam count
inline constexpr unsigned WM_PROCESSING_CLOSE = 0x407;
// To the main window; LParam points to a std::string with the new folder path, valid
// while the message is being sent.
inline constexpr unsigned WM_FOLDER_RENAMED = 0x409;

// Files a tag run reached, by device and inode, with the path each was first reached by.
using TReachedFiles = std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>;
// Names a rename run reached, by the device and inode of their folder and the name in it,
// with the path each file was first reached by.
using TReachedNames =
    std::map<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>, std::string>;

// What one run did, file by file. Every file the run reached is in exactly one of the four
// counts; with `stopped` the files after them were not reached.
struct TRunSummary {
  std::size_t files = 0;      // files the run was given
  std::size_t changed = 0;    // written, renamed or removed
  std::size_t unchanged = 0;  // nothing to change
  std::size_t skipped = 0;    // a declined question, a blank field, no tag, ...
  std::size_t failed = 0;     // a per-file error
  bool stopped = false;       // the user stopped the run before its last file
  std::size_t Reached() const { return changed + unchanged + skipped + failed; }

  // Renaming's folder step, counted apart from the files; all 0 when it did not run.
  struct TFolderCounts {
    std::size_t renamed = 0, unchanged = 0, skipped = 0, failed = 0;
    std::size_t Reached() const { return renamed + unchanged + skipped + failed; }
  } folders;
  // A run whose counts would not tell what it did (a playlist: every file only read) gives
  // its own summary line here; empty for the others.
  std::string report;
  // The run was refused as a whole before its first file; `report` says why, and the
  // message that told it was shown already.
  bool refused = false;
};

class IOperationHost {
 public:
  virtual ~IOperationHost() = default;

  // Creates and shows a progress window owned by `owner` and disables the owner.
  virtual TWindowHandle ShowProgressWindow(TWindowHandle owner) = 0;
  // Delivers a message without waiting for it to be handled.
  virtual void PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                           std::intptr_t lParam) = 0;
  // Delivers a message and waits until it has been handled.
  virtual void SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                           std::intptr_t lParam) = 0;
  // Runs `step` on the user-interface thread and waits for it.
  virtual void Synchronize(const std::function<void()>& step) = 0;
  // Runs a worker's thread body: on a new thread in the desktop program, inline (to
  // completion, before returning) on the terminal and in tests.
  virtual void StartThread(std::function<void()> body) = 0;

  // The four boxes. The two-button ones return true for OK.
  virtual bool AskQuestion(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  virtual bool ShowWarning(const std::string& text) = 0;

  // A file of the run failed with a per-file error (told whether or not a box is shown),
  // so a front end can tell that not every file succeeded. Skipped files are not failures.
  virtual void NotePerFileFailure(const std::string& path) { (void)path; }
  // An error outside the per-file set ended a run before its last file; `reason` is the
  // error's text; told on the worker's thread. The window shows nothing; a front end may
  // still count the run as failed.
  virtual void NoteRunEndedEarly(const std::string& reason) { (void)reason; }
  // The run's counts, told once on the worker's thread when its work ends (also after a
  // stop or an early end), before the close message.
  virtual void NoteRunSummary(const TRunSummary& summary) { (void)summary; }
  // Polled by the worker between files, on its own thread: true once the user asked the run
  // to stop. A run never stops inside a file's change.
  virtual bool StopRequested() { return false; }
  // For a worker that waits on something other than its files (a server's answer): `action`
  // runs on the user-interface thread when the user stops the run of `progressWindow`, so
  // the wait can end at once. Keep what it touches alive (shared) as long as the window.
  virtual void OnStop(TWindowHandle progressWindow, std::function<void()> action) {
    (void)progressWindow;
    (void)action;
  }

  // A preview: the run computes every file's change and changes nothing (no question, no
  // write, no rename, no folder made); each file it reached is told to NotePlanRow, on the
  // worker's thread. Asked once, when a worker is made.
  virtual bool Previewing() { return false; }
  virtual void NotePlanRow(const TPlanRow& row) { (void)row; }
  // A real run that tells NotePlanRow a row for each file it reached, as a preview would,
  // so what it did can be held against its preview. Asked once, when a worker is made.
  virtual bool KeepsRunRows() { return false; }
  // In such a run: whether its preview had a row for the file `path`. A file it had none for
  // (one that came into the folder since) is skipped: nobody saw its change.
  virtual bool PreviewedFile(const std::string& path) {
    (void)path;
    return true;
  }
  // In a preview: whether the run's journal could keep `path`, a file a rename would
  // replace (false, with the cause set, when the run would refuse that rename). True when
  // runs are not journaled.
  virtual bool PlanKeepsReplaced(const std::string& path) {
    (void)path;
    return true;
  }
  // The journal the coming run records its changes in, or null when runs are not journaled
  // (and always in a preview). Asked once, when a worker is made; the worker keeps it.
  virtual std::shared_ptr<IRunJournal> Journal() { return nullptr; }
  // The files the tag runs on this host reached so far, when its runs are one run (a
  // command's folders, one run each): a file reached by an earlier one under another name is
  // not written again. Null: each run knows only its own. Used on the workers' thread.
  virtual TReachedFiles* ReachedFiles() { return nullptr; }
  // The same for rename runs: the names they reached (a rename moves a name, not the file),
  // so a name reached again through another folder given, or under the name an earlier run
  // gave it, is not renamed again. Null: each run knows only its own.
  virtual TReachedNames* ReachedNames() { return nullptr; }
  // In a preview, the names the renames of the host's earlier runs would take, with the path
  // each would come from: a later run's rename onto one collides in the batch, as it would
  // fail in the real run. Null: each preview knows only its own.
  virtual TReachedNames* PlannedNames() { return nullptr; }
};
