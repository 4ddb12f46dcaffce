#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a worker may ask of the user-interface side. The desktop program implements it with
// Qt windows; the command line and the tests implement it on the terminal or in memory.
using TWindowHandle = void*;

inline constexpr unsigned WM_PROCESSING_PROGRESS = 0x406;  // WParam index, LParam count
inline constexpr unsigned WM_PROCESSING_CLOSE = 0x407;
// To the main window; LParam points to a std::string with the new folder path, valid
// while the message is being sent.
inline constexpr unsigned WM_FOLDER_RENAMED = 0x409;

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
};
