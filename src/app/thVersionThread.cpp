#include "app/thVersionThread.h"

#include <charconv>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Deployment.h"
#include "app/clTrans.h"
#include "core/functions.h"

namespace {

constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
constexpr int kComparedParts = 3;

std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<long long> WholeNumber(std::string_view part) {
  if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Lines as a text list reads them: a final line break ends the last line, it starts none.
std::vector<std::string> SplitLines(std::string_view body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(body.substr(start));
      break;
    }
    lines.emplace_back(body.substr(start, end - start));
    start = end + 1;
    if (body[end] == '\r' && start < body.size() && body[start] == '\n') ++start;
  }
  return lines;
}

TVersionAnswer Failed(std::string reason) {
  TVersionAnswer a;
  a.reason = std::move(reason);
  return a;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::optional<int> CompareVersions(std::string_view current, std::string_view latest) {
  const auto a = SplitParts(current);
  const auto b = SplitParts(latest);
  for (std::size_t i = 0; i < kComparedParts; ++i) {
    if (i >= a.size() || i >= b.size()) return std::nullopt;
    const auto x = WholeNumber(a[i]);
    const auto y = WholeNumber(b[i]);
    if (!x || !y) return std::nullopt;
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

TVersionAnswer JudgeVersionAnswer(std::string_view body, std::string_view current) {
  std::vector<std::string> lines = SplitLines(body);
  if (lines.empty() || lines[0] != "roriroz") {
    return Failed("the answer does not come from a Roriroz version server");
  }
  if (lines.size() < 2) return Failed("the answer has no version line");
  const std::optional<int> order = CompareVersions(current, lines[1]);
  if (!order) return Failed("the answer's version line \"" + lines[1] + "\" cannot be read");
  TVersionAnswer a;
  if (*order < 0) {
    a.outcome = TVersionOutcome::Newer;
    a.notes.assign(std::make_move_iterator(lines.begin() + 2),
                   std::make_move_iterator(lines.end()));
  } else {
    a.outcome = TVersionOutcome::Current;
  }
  return a;
}

std::string VersionCheckServer(const std::string& setting) {
  return setting.empty() ? std::string(RORIROZ_VERSION_CHECK_URL) : setting;
}

std::string VersionCheckRequestURL(std::string_view server, std::string_view current) {
  std::size_t hostStart = 0;
  if (StartsWithNoCase(server, "http://")) {
    hostStart = 7;
  } else if (StartsWithNoCase(server, "https://")) {
    hostStart = 8;
  } else {
    return {};
  }
  // The query is ours alone; an address that brings one of its own is not taken.
  if (server.find_first_of("?# \t\r\n") != std::string_view::npos) return {};
  const std::size_t pathStart = server.find('/', hostStart);
  if (pathStart == hostStart) return {};  // no host
  std::string url(server);
  if (pathStart == std::string_view::npos) url += '/';
  return url + "?program=roriroz&ver=" + std::string(current);
}

TVersionAnswer RunVersionCheck(const std::string& server, std::string_view current,
                               THttpAbort* abort, long timeoutSeconds) {
  if (server.empty()) return Failed("no version-check server is set");
  THttpRequest request;
  request.url = VersionCheckRequestURL(server, current);
  if (request.url.empty())
    return Failed("\"" + server + "\" is not an http:// or https:// address");
  request.timeoutSeconds = timeoutSeconds;
  request.maxBodyBytes = kMaxAnswerBytes;
  const THttpAnswer answer = HttpPerform(request, abort);
  if (!answer.received) return Failed(answer.error);
  return JudgeVersionAnswer(answer.body, current);
}

TVersionMessage VersionMessage(const TVersionAnswer& answer, std::string_view current,
                               bool interactive) {
  TVersionMessage m;
  switch (answer.outcome) {
    case TVersionOutcome::Newer:
      m.text = Translator.Translate("WhatsNew", "NewVer", "What's new?") + "\r\n\r\n";
      for (const std::string& line : answer.notes) m.text += line + "\r\n";
      m.caption = Translator.Translate("NewVersionFound", "NewVer", "New version found!");
      m.style = kVersionBoxInfo;
      break;
    case TVersionOutcome::Current: {
      const std::string shown(current.substr(0, current.size() >= 2 ? current.size() - 2 : 0));
      m.text = FormatText(
          Translator.Translate("UsingActualVer", "NewVer", "Using current version (%s)."), {shown});
      m.caption = Translator.Translate("NoNewVersionFound", "NewVer", "No new version found");
      m.style = interactive ? kVersionBoxInfo : kVersionBoxNone;
      break;
    }
    case TVersionOutcome::Stopped:  // the user knows: the Stop was theirs
      break;
    case TVersionOutcome::Error:
      m.text =
          Translator.Translate("Error", "NewVer", "An error occured during new version check.");
      m.caption = Translator.Translate("ErrorCaption", "NewVer", "Error!");
      m.style = interactive ? kVersionBoxError : kVersionBoxNone;
      m.reason = answer.reason;
      break;
  }
  return m;
}

// --- The thread ---------------------------------------------------------------------------

namespace {

// The requests of the checks running now, so that closing the program can abandon them.
std::mutex gRunningMutex;
std::set<Tth_VersionThread*> gRunning;

}  // namespace

void AbandonRunningVersionChecks() {
  std::lock_guard lock(gRunningMutex);
  for (Tth_VersionThread* check : gRunning) {
    check->abandoned_ = true;
    check->abort_->Abort();
  }
}

bool IsVersionCheckWindow(TWindowHandle window) {
  if (window == nullptr) return false;
  std::lock_guard lock(gRunningMutex);
  for (const Tth_VersionThread* check : gRunning) {
    if (check->ProgressWindow == window) return true;
  }
  return false;
}

void Tth_VersionThread::Start(IOperationHost& host, TWindowHandle owner,
                              const std::string& currentVersion, bool interactive,
                              const std::string& server, TShowBox showBox, long timeoutSeconds) {
  if (!interactive && server.empty()) return;
  auto* check = new Tth_VersionThread(host, owner, currentVersion, interactive, server,
                                      std::move(showBox), timeoutSeconds);
  host.StartThread([check] {
    std::unique_ptr<Tth_VersionThread> self(check);  // freed on every way out
    check->Execute();
    // An abandoned check has no one left to tell; its owner may be gone already.
    if (!check->abandoned_) check->host_.Synchronize([check] { check->EndNotice(); });
  });
}

Tth_VersionThread::Tth_VersionThread(IOperationHost& host, TWindowHandle owner,
                                     std::string currentVersion, bool interactive,
                                     std::string server, TShowBox showBox, long timeoutSeconds)
    : CurrentVersion(std::move(currentVersion)),
      Interactive(interactive),
      host_(host),
      server_(std::move(server)),
      showBox_(std::move(showBox)),
      timeoutSeconds_(timeoutSeconds) {
  if (Interactive) {
    ProgressWindow = host_.ShowProgressWindow(owner);
    host_.OnStop(ProgressWindow, [abort = abort_] { abort->Abort(); });
  }
  std::lock_guard lock(gRunningMutex);
  gRunning.insert(this);
}

Tth_VersionThread::~Tth_VersionThread() {
  std::lock_guard lock(gRunningMutex);
  gRunning.erase(this);
}

void Tth_VersionThread::Execute() {
  try {
    answer_ = RunVersionCheck(server_, CurrentVersion, abort_.get(), timeoutSeconds_);
  } catch (const std::exception& e) {
    answer_ = Failed(e.what());
  }
  if (abort_->Aborted()) answer_.outcome = TVersionOutcome::Stopped;
}

// On the user-interface thread. The texts are looked up here, after any language load.
void Tth_VersionThread::EndNotice() {
  if (abandoned_) return;
  if (Interactive) host_.SendMessage(ProgressWindow, WM_PROCESSING_CLOSE, 0, 0);
  const TVersionMessage m = VersionMessage(answer_, CurrentVersion, Interactive);
  MessageText = m.text;
  MessageCaption = m.caption;
  BoxStyle = m.style;
  if (BoxStyle != kVersionBoxNone && showBox_) showBox_(m);
}
