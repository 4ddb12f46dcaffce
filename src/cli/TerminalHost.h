#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/OperationHost.h"
#include "core/functions.h"
#include "undo/KeptFiles.h"

// The command line's stop request. The first SIGINT or SIGTERM asks the run in hand to end
// after its file; a second one ends the program at once, yet never inside a step held by a
// TExitGuard (core/ExitGuard.h), with the status 128 + the signal.
void InstallStopSignalHandlers();
// The signal that asked the runs to stop, or 0.
int StopSignal();
// What the handler does with `signal`; tests call it in place of a signal.
void NoteStopSignal(int signal);
void ResetStopSignal();

// The operation host of the command line. Workers run inline on the calling thread; the
// progress "window" is a one-line bar on standard error, drawn only when that is a
// terminal; questions are asked on the terminal; every box is printed.
class TTerminalHost : public IOperationHost {
 public:
  struct TAnswering {
    bool yes = false;     // every question: OK
    bool dryRun = false;  // every question printed, then Cancel
    std::istream* in = nullptr;
    bool inIsTerminal = false;
  };

  TTerminalHost(std::ostream& out, std::ostream& err, TAnswering answering, bool drawProgress);
  ~TTerminalHost() override;
  TTerminalHost(const TTerminalHost&) = delete;
  TTerminalHost& operator=(const TTerminalHost&) = delete;

  // A preview (--plan): the runs change nothing and each row is printed on standard output,
  // as a line or (json) as one JSON object.
  void SetPlan(bool json) {
    plan_ = true;
    planJson_ = json;
  }
  bool Previewing() override { return plan_; }
  // The journal the runs would keep, asked in a preview about the files a rename replaces.
  void SetPlannedKeeping(TPlannedKeeping keeping) { keeping_.emplace(std::move(keeping)); }
  bool PlanKeepsReplaced(const std::string& path) override {
    return !keeping_ || keeping_->CanKeep(path);
  }
  void NotePlanRow(const TPlanRow& row) override;
  // The count line of the rows printed (on standard error with json, so the output stays
  // one object per line).
  void PrintPlanSummary();

  // Optional: the files of the coming run, so the bar can show the name of file n.
  void SetFileNames(std::vector<std::string> names) { names_ = std::move(names); }
  // The folders the coming runs walk, one run each, in order: each progress window that
  // opens takes the next one and lists its files for the bar, as the worker will.
  void QueueFolders(std::vector<std::string> folders, bool recurse);

  TWindowHandle ShowProgressWindow(TWindowHandle owner) override;
  void PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void Synchronize(const std::function<void()>& step) override { step(); }
  void StartThread(std::function<void()> body) override { body(); }
  bool AskQuestion(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool ShowWarning(const std::string& text) override;
  void NotePerFileFailure(const std::string& path) override;
  void NoteRunEndedEarly(const std::string& reason) override;
  // Adds the run's counts to the total of the command.
  void NoteRunSummary(const TRunSummary& summary) override;
  bool StopRequested() override { return StopSignal() != 0; }
  // The worker waits on a server inline, so a watcher thread runs `action` once a stop
  // signal came, until the progress window closes.
  void OnStop(TWindowHandle progressWindow, std::function<void()> action) override;
  // The journal the command's runs record their changes in (one for the whole command);
  // none in a preview.
  void SetJournal(std::shared_ptr<IRunJournal> journal) { journal_ = std::move(journal); }
  std::shared_ptr<IRunJournal> Journal() override { return Previewing() ? nullptr : journal_; }
  // The runs of one command (a folder each) are one run, as their journal and counts are.
  TReachedFiles* ReachedFiles() override { return &reached_; }
  TReachedNames* ReachedNames() override { return &reachedNames_; }
  TReachedNames* PlannedNames() override { return &plannedNames_; }

  // The counts of every run of the command added up; `Runs()` is 0 when no run told any.
  const TRunSummary& Total() const { return total_; }
  int Runs() const { return runs_; }
  // Prints the summary line of the runs (FormatRunSummary) on standard output, once, when a
  // run told its counts.
  void PrintSummary(TRunKind kind);

  // Error boxes shown, per-file failures (those too that --no-warnings kept quiet) and runs
  // that an unexpected error ended before their last file.
  bool AnyFailure() const { return errorsShown_ > 0 || failures_ > 0 || runsEndedEarly_ > 0; }
  int ErrorsShown() const { return errorsShown_; }
  int Failures() const { return failures_; }
  const std::vector<std::string>& RenamedFolders() const { return renamedFolders_; }

 private:
  bool Answer(const std::string& text);
  void DrawProgress(std::size_t index, std::size_t count);
  void ClearProgress();

  std::ostream& out_;
  std::ostream& err_;
  TAnswering answering_;
  bool drawProgress_;
  bool barShown_ = false;
  int windows_ = 0;
  int errorsShown_ = 0;
  int failures_ = 0;
  int runsEndedEarly_ = 0;
  int runs_ = 0;
  bool summaryPrinted_ = false;
  TRunSummary total_;
  std::optional<TPlannedKeeping> keeping_;
  std::vector<std::string> names_;
  std::deque<std::string> queuedFolders_;
  bool recurse_ = false;
  std::vector<std::string> renamedFolders_;
  bool plan_ = false, planJson_ = false;
  std::string planFolder_;  // the folder argument of the run in hand: rows are shown below it
  std::string planFolderAbsolute_;
  // The plan's counts, the files' and the folder steps' apart, as a run counts them.
  struct TPlanCounts {
    std::size_t rows = 0, changes = 0, unchanged = 0, skipped = 0, fails = 0;
  };
  TPlanCounts planFiles_, planFolders_;

  void EndStopWatch();
  std::thread stopWatch_;
  std::mutex stopWatchMutex_;
  std::condition_variable stopWatchEnd_;
  bool stopWatchEnded_ = false;
  std::shared_ptr<IRunJournal> journal_;
  TReachedFiles reached_;
  TReachedNames reachedNames_, plannedNames_;
};
