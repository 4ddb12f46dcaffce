#include "core/frmOperationHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <utility>

#include "app/clTrans.h"
#include "core/frmProcessing.h"
#include "writing/TagFields.h"

namespace {

bool OnThreadOf(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

}  // namespace

std::string TagChangeField(const TTagChange& change) {
  if (change.key == "tag" && (change.tag == "ID3v1" || change.tag == "ID3v2")) {
    // The whole tag, named as the preferences name the two tags.
    return change.tag == "ID3v1" ? Translator.Translate("ID3v1TagLong", "General", "ID3v1 tag")
                                 : Translator.Translate("ID3v2TagLong", "General", "ID3v2 tag");
  }
  if (change.fieldNumber < 0 || TagFieldName(change.fieldNumber).empty()) return change.field;
  // The caption keys of the Writing tab's check boxes, with their English texts.
  const std::string_view key = TagFieldName(change.fieldNumber);
  const std::string_view def = change.fieldNumber == tfDiscNumber ? "Disc #" : key;
  return change.tag + " " + Translator.Translate(key, "General", def);
}

std::string TagChangeLine(const TTagChange& change) {
  return TagChangeField(change) + ": \"" + change.oldValue + "\" -> \"" + change.newValue + "\"";
}

TQtOperationHost::TQtOperationHost() = default;

TQtOperationHost::~TQtOperationHost() {
  if (QCoreApplication::instance() != nullptr && OnThreadOf(this)) {
    WaitForThreads();
  }
  std::lock_guard lock(mutex_);
  for (TThread& t : threads_) {
    if (t.thread.joinable()) t.thread.join();
  }
}

TWindowHandle TQtOperationHost::ShowProgressWindow(TWindowHandle owner) {
  TWindowHandle window = nullptr;
  stopRequested_ = false;  // a new run; its Stop is yet to come
  Synchronize([&] {
    Tfrm_Processing* progress = ::ShowProgressWindow(qobject_cast<QWidget*>(ObjectOf(owner)));
    connect(progress, &Tfrm_Processing::StopClicked, this, [this] { RequestStop(); });
    window = HandleOf(progress);
  });
  std::lock_guard lock(mutex_);
  lastOwner_ = owner;
  return window;
}

void TQtOperationHost::OnStop(TWindowHandle progressWindow, std::function<void()> action) {
  if (progressWindow == nullptr) return;
  Synchronize([&] {
    auto* progress = qobject_cast<Tfrm_Processing*>(ObjectOf(progressWindow));
    if (progress != nullptr) connect(progress, &Tfrm_Processing::StopClicked, this, action);
  });
}

void TQtOperationHost::PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                                   std::intptr_t lParam) {
  if (window == nullptr) return;
  QCoreApplication::postEvent(ObjectOf(window), new TRzMessageEvent(msg, wParam, lParam));
}

void TQtOperationHost::SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                                   std::intptr_t lParam) {
  if (window == nullptr) return;
  QObject* target = ObjectOf(window);
  auto deliver = [=] {
    TRzMessageEvent event(msg, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
  };
  if (OnThreadOf(target)) {
    deliver();
  } else {
    // Queued behind the progress messages posted before it, so they arrive in order.
    QMetaObject::invokeMethod(target, deliver, Qt::BlockingQueuedConnection);
  }
}

void TQtOperationHost::Synchronize(const std::function<void()>& step) {
  if (OnThreadOf(this)) {
    step();
  } else {
    QMetaObject::invokeMethod(
        this, [&step] { step(); }, Qt::BlockingQueuedConnection);
  }
}

void TQtOperationHost::StartThread(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  TThread& entry = threads_.emplace_back();
  entry.owner = std::exchange(lastOwner_, nullptr);
  entry.preview = std::exchange(previewMade_, false);
  previewStarted_ = previewStarted_ || entry.preview;
  entry.checked = std::exchange(checkMade_, false);
  checkStarted_ = checkStarted_ || entry.checked;
  entry.thread = std::thread([this, &entry, body = std::move(body)] {
    body();
    {
      std::lock_guard inner(mutex_);
      entry.done = true;
    }
    QMetaObject::invokeMethod(
        this, [this] { JoinFinished(); }, Qt::QueuedConnection);
  });
}

void TQtOperationHost::JoinFinished() {
  struct TEnded {
    TWindowHandle owner;
    TRunSummary summary;
    bool preview;
  };
  std::vector<TEnded> ended;
  std::vector<TPlanRow> rows;
  {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done) {
        it->thread.join();
        if (it->preview || it->checked) ended.push_back({it->owner, it->summary, it->preview});
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    if (!ended.empty()) rows.swap(planRows_);
  }
  // Told outside the lock: the window that shows them may start the real run at once.
  for (const TEnded& e : ended) {
    if (e.preview)
      emit PreviewEnded(e.owner, rows, e.summary);
    else
      emit CheckedRunEnded(e.owner, rows, e.summary);
  }
  emit ThreadFinished();
}

int TQtOperationHost::RunningThreads() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

void TQtOperationHost::WaitForThreads() {
  while (RunningThreads() > 0) {
    QEventLoop loop;
    connect(this, &TQtOperationHost::ThreadFinished, &loop, &QEventLoop::quit);
    if (RunningThreads() == 0) break;
    loop.exec();
  }
}

TQtOperationHost::TThread* TQtOperationHost::ThisThread() {
  for (TThread& t : threads_) {
    if (t.thread.get_id() == std::this_thread::get_id()) return &t;
  }
  return nullptr;
}

TWindowHandle TQtOperationHost::OwnerOfThisThread() const {
  std::lock_guard lock(mutex_);
  for (const TThread& t : threads_) {
    if (t.thread.get_id() == std::this_thread::get_id()) return t.owner;
  }
  return nullptr;
}

void TQtOperationHost::NoteRunSummary(const TRunSummary& summary) {
  {
    std::lock_guard lock(mutex_);
    TThread* t = ThisThread();
    if (t != nullptr && t->preview) {
      t->summary = summary;  // for PreviewEnded; a preview changed nothing to count
      return;
    }
    if (t != nullptr && t->checked) t->summary = summary;  // for CheckedRunEnded
  }
  const TWindowHandle owner = OwnerOfThisThread();
  // Queued ahead of the close message that the worker sends next, so the window has the
  // counts by the time it is enabled again.
  QMetaObject::invokeMethod(
      this, [this, owner, summary] { emit RunSummaryNoted(owner, summary); }, Qt::QueuedConnection);
}

void TQtOperationHost::BeginPreview() {
  std::lock_guard lock(mutex_);
  previewNext_ = true;
  previewMade_ = false;
  previewStarted_ = false;
  planRows_.clear();
}

bool TQtOperationHost::EndPreview() {
  std::lock_guard lock(mutex_);
  previewNext_ = false;
  previewMade_ = false;  // a worker whose constructor threw never started
  return std::exchange(previewStarted_, false);
}

bool TQtOperationHost::Previewing() {
  std::lock_guard lock(mutex_);
  if (previewNext_) previewMade_ = true;
  return previewNext_;
}

void TQtOperationHost::BeginCheckedRun(std::set<std::string> previewed) {
  std::lock_guard lock(mutex_);
  previewed_ = std::move(previewed);
  checkNext_ = true;
  checkMade_ = false;
  checkStarted_ = false;
  planRows_.clear();
}

bool TQtOperationHost::EndCheckedRun() {
  std::lock_guard lock(mutex_);
  checkNext_ = false;
  checkMade_ = false;  // a worker whose constructor threw never started
  return std::exchange(checkStarted_, false);
}

bool TQtOperationHost::PreviewedFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  return previewed_.count(path) > 0;
}

bool TQtOperationHost::KeepsRunRows() {
  std::lock_guard lock(mutex_);
  if (checkNext_) checkMade_ = true;
  return checkNext_;
}

void TQtOperationHost::NotePlanRow(const TPlanRow& row) {
  std::lock_guard lock(mutex_);
  planRows_.push_back(row);
}

void TQtOperationHost::SetJournal(std::shared_ptr<IRunJournal> journal) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(journal);
}

void TQtOperationHost::SetPlanKeeping(std::function<bool(const std::string&)> keeps) {
  std::lock_guard lock(mutex_);
  planKeeps_ = std::move(keeps);
}

bool TQtOperationHost::PlanKeepsReplaced(const std::string& path) {
  std::function<bool(const std::string&)> keeps;
  {
    std::lock_guard lock(mutex_);
    keeps = planKeeps_;
  }
  return !keeps || keeps(path);
}

std::shared_ptr<IRunJournal> TQtOperationHost::Journal() {
  std::lock_guard lock(mutex_);
  return previewNext_ ? nullptr : journal_;
}

void TQtOperationHost::TagChanges(const std::string&, const std::vector<TTagChange>& changes) {
  std::lock_guard lock(mutex_);
  pendingChanges_ = changes;
}

bool TQtOperationHost::AskQuestion(const std::string& text) {
  std::vector<TTagChange> changes;
  {
    std::lock_guard lock(mutex_);
    changes.swap(pendingChanges_);
  }
  // Named here, on the user-interface thread, where the language file is never half loaded.
  std::vector<std::string> details;
  for (const TTagChange& c : changes) details.push_back(TagChangeLine(c));
  return ::AskQuestion(text, details);
}

void TQtOperationHost::ShowError(const std::string& text) {
  ::ShowError(text);
}

void TQtOperationHost::ShowInfo(const std::string& text) {
  ::ShowInfo(text);
}

bool TQtOperationHost::ShowWarning(const std::string& text) {
  return ::ShowWarning(text);
}
