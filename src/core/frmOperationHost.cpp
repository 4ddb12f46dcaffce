#include "core/frmOperationHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "core/frmProcessing.h"

namespace {

bool OnThreadOf(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

}  // namespace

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
  Synchronize(
      [&] { window = HandleOf(::ShowProgressWindow(qobject_cast<QWidget*>(ObjectOf(owner)))); });
  return window;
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
  {
    std::lock_guard lock(mutex_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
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

bool TQtOperationHost::AskQuestion(const std::string& text) {
  return ::AskQuestion(text);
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
