#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "core/OperationHost.h"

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

// The operation host of the desktop program: progress windows and boxes are Qt widgets,
// messages are Qt events, a worker body runs on its own std::thread, and a synchronised
// step runs on the user-interface thread through a blocking queued call.
// The host must outlive every worker it started; its destructor waits for them.
class TQtOperationHost : public QObject, public IOperationHost {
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

  // Worker threads started and not yet joined.
  int RunningThreads() const;
  // Runs the event loop until every worker thread has ended (for tests and shutdown).
  void WaitForThreads();

 signals:
  // Emitted on the user-interface thread after a worker thread has ended and been joined.
  void ThreadFinished();

 private:
  struct TThread {
    std::thread thread;
    bool done = false;
  };
  void JoinFinished();

  mutable std::mutex mutex_;
  std::list<TThread> threads_;
};
