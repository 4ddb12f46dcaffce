#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/OperationHost.h"
#include "writing/thWritingBase.h"

class QWidget;

// Window handles of the desktop program are QObject pointers; these two casts are the only
// place where a handle becomes an object again.
inline TWindowHandle HandleOf(QObject* object) {
  return static_cast<void*>(object);
}
inline QObject* ObjectOf(TWindowHandle handle) {
  return static_cast<QObject*>(handle);
}

// A window message (WM_PROCESSING_PROGRESS, WM_PROCESSING_CLOSE, WM_FOLDER_RENAMED) as a
// Qt event. Each message number has its own event type, User + number.
class TRzMessageEvent : public QEvent {
 public:
  TRzMessageEvent(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)
      : QEvent(TypeOf(msg)), msg_(msg), wParam_(wParam), lParam_(lParam) {}

  static QEvent::Type TypeOf(unsigned msg) { return static_cast<QEvent::Type>(QEvent::User + msg); }

  unsigned Msg() const { return msg_; }
  std::intptr_t WParam() const { return wParam_; }
  std::intptr_t LParam() const { return lParam_; }

 private:
  unsigned msg_;
  std::intptr_t wParam_;
  std::intptr_t lParam_;
};

// A change's field as the Writing tab names it in the language in use ("ID3v2 Title"). On
// the user-interface thread.
std::string TagChangeField(const TTagChange& change);
// A change line of a write question: the field, then "old" -> "new".
std::string TagChangeLine(const TTagChange& change);

// The operation host of the desktop program: progress windows and boxes are Qt widgets,
// messages are Qt events, a worker body runs on its own std::thread, and a synchronised
// step runs on the user-interface thread through a blocking queued call.
// The host must outlive every worker it started; its destructor waits for them.
// It also carries what a run tells in passing to the windows: the changes a write question
// is about, the stop asked for in the progress window and the counts at the end.
class TQtOperationHost : public QObject, public IOperationHost, public ITagChangeObserver {
  Q_OBJECT

 public:
  TQtOperationHost();
  ~TQtOperationHost() override;

  TWindowHandle ShowProgressWindow(TWindowHandle owner) override;
  void PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void Synchronize(const std::function<void()>& step) override;
  void StartThread(std::function<void()> body) override;

  bool AskQuestion(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool ShowWarning(const std::string& text) override;

  // On the worker's thread, just before its write question: the question then lists them.
  void TagChanges(const std::string& path, const std::vector<TTagChange>& changes) override;
  // On the worker's thread; handed to the user-interface thread as RunSummaryNoted.
  void NoteRunSummary(const TRunSummary& summary) override;
  // True once the progress window's Stop was used during the current run.
  bool StopRequested() override { return stopRequested_; }
  // What Stop and Escape in the progress window do. A new progress window clears it.
  void RequestStop() { stopRequested_ = true; }
  void OnStop(TWindowHandle progressWindow, std::function<void()> action) override;

  // The workers made between BeginPreview and EndPreview run as previews: their rows are
  // kept and their counts go to PreviewEnded instead of RunSummaryNoted. EndPreview tells
  // whether such a worker was started.
  void BeginPreview();
  bool EndPreview();
  bool Previewing() override;
  // On the worker's thread; kept until the preview's thread has ended.
  void NotePlanRow(const TPlanRow& row) override;
  // The workers made between BeginCheckedRun and EndCheckedRun are real runs that keep a
  // row of each file, as their preview did: when such a run's thread has ended, its rows and
  // counts go to CheckedRunEnded (its counts to RunSummaryNoted as well). EndCheckedRun
  // tells whether such a worker was started.
  // `previewed`: the files the preview had rows for, which alone the run changes.
  void BeginCheckedRun(std::set<std::string> previewed = {});
  bool EndCheckedRun();
  bool KeepsRunRows() override;
  bool PreviewedFile(const std::string& path) override;
  // The journal the next workers record in (null: none); never given to a preview.
  void SetJournal(std::shared_ptr<IRunJournal> journal);
  std::shared_ptr<IRunJournal> Journal() override;
  // What a preview asks of a file a rename would replace: whether the run's journal could
  // keep it (see IOperationHost::PlanKeepsReplaced); none: runs are not journaled.
  void SetPlanKeeping(std::function<bool(const std::string&)> keeps);
  bool PlanKeepsReplaced(const std::string& path) override;

  // Worker threads started and not yet joined.
  int RunningThreads() const;
  // Runs the event loop until every worker thread has ended (for tests and shutdown).
  void WaitForThreads();

 signals:
  // Emitted on the user-interface thread after a worker thread has ended and been joined.
  void ThreadFinished();
  // Emitted on the user-interface thread when a run has told its counts; `owner` is the
  // window that the run's progress window covered (nullptr for a run without one).
  void RunSummaryNoted(TWindowHandle owner, const TRunSummary& summary);
  // Emitted on the user-interface thread after a preview's thread has ended and been joined,
  // with every row it told, in the order told.
  void PreviewEnded(TWindowHandle owner, const std::vector<TPlanRow>& rows,
                    const TRunSummary& summary);
  // The same for a checked run (BeginCheckedRun), after its RunSummaryNoted.
  void CheckedRunEnded(TWindowHandle owner, const std::vector<TPlanRow>& rows,
                       const TRunSummary& summary);

 private:
  struct TThread {
    std::thread thread;
    TWindowHandle owner = nullptr;
    bool done = false;
    bool preview = false;
    bool checked = false;  // a real run that keeps its rows
    TRunSummary summary;   // a preview's or a checked run's counts
  };
  void JoinFinished();
  TWindowHandle OwnerOfThisThread() const;
  TThread* ThisThread();

  mutable std::mutex mutex_;
  std::list<TThread> threads_;
  // The owner of the progress window opened last: the worker that starts next is its run.
  TWindowHandle lastOwner_ = nullptr;
  std::atomic<bool> stopRequested_{false};
  std::vector<TTagChange> pendingChanges_;  // for the next question
  bool previewNext_ = false;                // between BeginPreview and EndPreview
  bool previewMade_ = false;                // a worker asked while previewNext_; starts next
  bool previewStarted_ = false;             // a preview thread started since BeginPreview
  bool checkNext_ = false, checkMade_ = false, checkStarted_ = false;  // the same for checks
  std::set<std::string> previewed_;  // the checked run's previewed files
  // Rows of the preview (or checked run) that runs; a worker may note them from its helper
  // threads.
  std::vector<TPlanRow> planRows_;
  std::shared_ptr<IRunJournal> journal_;
  std::function<bool(const std::string&)> planKeeps_;
};
