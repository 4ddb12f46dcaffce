#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/HttpRequest.h"
#include "core/OperationHost.h"

// Message-box styles of the end notice, as the window system's flags.
inline constexpr int kVersionBoxNone = -1;     // show nothing
inline constexpr int kVersionBoxError = 0x10;  // error icon, OK button
inline constexpr int kVersionBoxInfo = 0x40;   // information icon, OK button

// The sign of (current - latest) over the first three dotted parts, compared as numbers
// (a fourth part is never compared). Empty when a part that the comparison reaches is
// missing or is not a whole decimal number.
std::optional<int> CompareVersions(std::string_view current, std::string_view latest);

enum class TVersionOutcome { Newer, Current, Error, Stopped };

struct TVersionAnswer {
  TVersionOutcome outcome = TVersionOutcome::Error;
  std::vector<std::string> notes;  // lines 3 and later of the answer (release notes)
  std::string reason;              // why a check failed, for the command line
};

// What the answer body says against the current version: its lines split at CR, LF or CR
// LF; line 1 exactly "roriroz", line 2 the latest version, then the release notes.
TVersionAnswer JudgeVersionAnswer(std::string_view body, std::string_view current);

// The server from the settings, else the one the build was given; empty when neither.
std::string VersionCheckServer(const std::string& setting);
// server + "?program=roriroz&ver=" + current (a server without a path gets "/"); empty
// when the server is not an http:// or https:// address.
std::string VersionCheckRequestURL(std::string_view server, std::string_view current);

// Asks the server and judges the answer, on the calling thread. The answer body may be at
// most 64 KiB.
TVersionAnswer RunVersionCheck(const std::string& server, std::string_view current,
                               THttpAbort* abort = nullptr, long timeoutSeconds = 90);

struct TVersionMessage {
  std::string text;
  std::string caption;
  int style = kVersionBoxNone;
  std::string reason;  // why the check failed (the box leaves it out)
};
// The box of the end notice. Looks its texts up with Translate, so it is called on the
// user-interface thread, where a language file is never half loaded.
TVersionMessage VersionMessage(const TVersionAnswer& answer, std::string_view current,
                               bool interactive);

// The version check on its own thread: silent (only a newer version is shown) or
// interactive (every outcome is shown, with a progress window over the owner meanwhile;
// its Stop abandons the request at once and the check ends with no box).
// It frees itself when it ends; its end notice runs on the user-interface thread.
class Tth_VersionThread {
 public:
  // Shows the box of the end notice (text, caption, style), on the user-interface thread.
  using TShowBox = std::function<void(const TVersionMessage&)>;

  // Starts a check against `server` (see VersionCheckServer). A silent check with no
  // server does nothing.
  static void Start(IOperationHost& host, TWindowHandle owner, const std::string& currentVersion,
                    bool interactive, const std::string& server, TShowBox showBox,
                    long timeoutSeconds = 90);

  ~Tth_VersionThread();
  Tth_VersionThread(const Tth_VersionThread&) = delete;
  Tth_VersionThread& operator=(const Tth_VersionThread&) = delete;

  TWindowHandle ProgressWindow = nullptr;
  std::string MessageText;
  std::string MessageCaption;
  int BoxStyle = kVersionBoxNone;
  std::string CurrentVersion;
  bool Interactive = false;

 private:
  Tth_VersionThread(IOperationHost& host, TWindowHandle owner, std::string currentVersion,
                    bool interactive, std::string server, TShowBox showBox, long timeoutSeconds);
  void Execute();
  void EndNotice();

  IOperationHost& host_;
  std::string server_;
  TShowBox showBox_;
  long timeoutSeconds_;
  TVersionAnswer answer_;
  // Shared with the progress window's Stop, which may come after the check has ended.
  std::shared_ptr<THttpAbort> abort_ = std::make_shared<THttpAbort>();
  std::atomic<bool> abandoned_{false};  // the program is closing: no end notice

  friend void AbandonRunningVersionChecks();
  // True for the progress window of an interactive check: closing the program over it loses
  // nothing.
  bool IsVersionCheckWindow(TWindowHandle window);
  friend bool IsVersionCheckWindow(TWindowHandle window);
};

// Abandons the checks running now (the program is closing): their requests end at once,
// and their end notices show nothing and touch no window.
void AbandonRunningVersionChecks();
// True for the progress window of an interactive check: closing the program over it loses
// nothing.
bool IsVersionCheckWindow(TWindowHandle window);
