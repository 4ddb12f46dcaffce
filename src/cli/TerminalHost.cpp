#include "cli/TerminalHost.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <istream>
#include <ostream>

#include "app/clTrans.h"
#include "core/ExitGuard.h"
#include "core/FileUtils.h"
#include "core/JsonWriter.h"
#include "core/functions.h"

namespace {

// A message as the terminal may show it: file names and tag texts are outside input, and an
// ESC or BEL among them would be acted on. Line breaks of the message itself stay.
std::string TerminalText(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t nl = text.find('\n');; nl = text.find('\n', from)) {
    out += VisibleControls(std::string_view(text).substr(from, nl - from));
    if (nl == std::string::npos) break;
    out += '\n';
    from = nl + 1;
  }
  return out;
}

}  // namespace

namespace {

constexpr int kBarWidth = 20;

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

extern "C" void OnStopSignal(int signal) {
  NoteStopSignal(signal);
}

bool IsYes(const std::string& line) {
  std::string a = Trim(line);
  for (char& c : a) c = AsciiLower(c);
  return a == "y" || a == "yes";
}

}  // namespace

void NoteStopSignal(int signal) {
  int none = 0;
  if (!gStopSignal.compare_exchange_strong(none, signal)) {
    ExitNowOrAfterGuards(128 + signal);
    return;  // a guarded step is in hand; its end exits
  }
  static const char kNote[] =
      "\nroriroz-cli: stopping after the file in hand (again to stop at once)\n";
  ssize_t written = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);  // async-signal-safe
  (void)written;  // nothing to do when even this fails
}

int StopSignal() {
  return gStopSignal.load();
}

void ResetStopSignal() {
  gStopSignal.store(0);
}

// SA_RESTART: a stop must not break the output or the question in hand; the run ends at
// the next file.
void InstallStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

TTerminalHost::TTerminalHost(std::ostream& out, std::ostream& err, TAnswering answering,
                             bool drawProgress)
    : out_(out), err_(err), answering_(answering), drawProgress_(drawProgress) {}

TTerminalHost::~TTerminalHost() {
  EndStopWatch();
}

void TTerminalHost::OnStop(TWindowHandle, std::function<void()> action) {
  EndStopWatch();
  stopWatchEnded_ = false;
  stopWatch_ = std::thread([this, action = std::move(action)] {
    std::unique_lock lock(stopWatchMutex_);
    // A signal handler may not run the action itself; a short poll is enough for a wait
    // on a server.
    while (!stopWatchEnded_) {
      if (StopSignal() != 0) {
        lock.unlock();
        action();
        return;
      }
      stopWatchEnd_.wait_for(lock, std::chrono::milliseconds(50));
    }
  });
}

void TTerminalHost::EndStopWatch() {
  if (!stopWatch_.joinable()) return;
  {
    std::lock_guard lock(stopWatchMutex_);
    stopWatchEnded_ = true;
  }
  stopWatchEnd_.notify_all();
  stopWatch_.join();
}

void TTerminalHost::QueueFolders(std::vector<std::string> folders, bool recurse) {
  queuedFolders_.assign(folders.begin(), folders.end());
  recurse_ = recurse;
}

TWindowHandle TTerminalHost::ShowProgressWindow(TWindowHandle) {
  ++windows_;
  if (!queuedFolders_.empty()) {
    // Listed only for a bar that is drawn; the worker lists the same folder the same way.
    if (drawProgress_) {
      names_.clear();
      ListFilesWithExtension(queuedFolders_.front(), recurse_, names_, ".mp3");
    }
    planFolder_ = queuedFolders_.front();
    // Some commands hand the worker the folder made absolute.
    std::error_code error;
    planFolderAbsolute_ = std::filesystem::absolute(planFolder_, error).lexically_normal().string();
    while (planFolderAbsolute_.size() > 1 && planFolderAbsolute_.back() == '/')
      planFolderAbsolute_.pop_back();
    queuedFolders_.pop_front();
  }
  return reinterpret_cast<TWindowHandle>(static_cast<std::intptr_t>(windows_));
}

void TTerminalHost::PostMessage(TWindowHandle, unsigned msg, std::intptr_t wParam,
                                std::intptr_t lParam) {
  if (msg == WM_PROCESSING_PROGRESS && drawProgress_ && wParam >= 0 && lParam > 0)
    DrawProgress(static_cast<std::size_t>(wParam), static_cast<std::size_t>(lParam));
}

void TTerminalHost::SendMessage(TWindowHandle, unsigned msg, std::intptr_t, std::intptr_t lParam) {
  if (msg == WM_PROCESSING_CLOSE) {
    ClearProgress();
    EndStopWatch();
  }
  if (msg == WM_FOLDER_RENAMED && lParam != 0)
    renamedFolders_.push_back(*reinterpret_cast<const std::string*>(lParam));
}

void TTerminalHost::DrawProgress(std::size_t index, std::size_t count) {
  int percent = ProgressPercent(static_cast<long long>(index), static_cast<long long>(count));
  int filled = percent * kBarWidth / 100;
  std::string line = "\r\033[K[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " +
                     std::to_string(index + 1) + "/" + std::to_string(count);
  // A list of another length belongs to another run: no name rather than a wrong one.
  if (names_.size() == count && index < count)
    line += " " + VisibleControls(ExtractFileName(names_[index]));
  err_ << line << std::flush;
  barShown_ = true;
}

void TTerminalHost::ClearProgress() {
  if (!barShown_) return;
  err_ << "\r\033[K" << std::flush;
  barShown_ = false;
}

bool TTerminalHost::Answer(const std::string& question) {
  ClearProgress();
  const std::string text = TerminalText(question);
  if (answering_.dryRun) {
    out_ << text << " [dry run: Cancel]\n" << std::flush;
    return false;
  }
  if (answering_.yes) {
    err_ << text << " [y/N] y\n" << std::flush;
    return true;
  }
  if (!answering_.inIsTerminal || answering_.in == nullptr) {
    err_ << text << " [y/N] n (no terminal to answer on; Cancel. Use --yes to answer OK.)\n"
         << std::flush;
    return false;
  }
  err_ << text << " [y/N] " << std::flush;
  std::string line;
  if (!std::getline(*answering_.in, line)) {
    err_ << "\n";
    return false;
  }
  return IsYes(line);
}

bool TTerminalHost::AskQuestion(const std::string& text) {
  return Answer(text);
}

bool TTerminalHost::ShowWarning(const std::string& text) {
  return Answer(text);
}

void TTerminalHost::ShowError(const std::string& text) {
  ClearProgress();
  ++errorsShown_;
  err_ << TerminalText(text) << "\n" << std::flush;
}

void TTerminalHost::ShowInfo(const std::string& text) {
  ClearProgress();
  out_ << TerminalText(text) << "\n" << std::flush;
}

void TTerminalHost::NotePerFileFailure(const std::string&) {
  ++failures_;
}

void TTerminalHost::NoteRunEndedEarly(const std::string& reason) {
  ClearProgress();
  ++runsEndedEarly_;
  err_ << "roriroz-cli: an unexpected error ended the run early: " << TerminalText(reason) << "\n"
       << std::flush;
}

void TTerminalHost::NoteRunSummary(const TRunSummary& s) {
  ++runs_;
  total_.files += s.files;
  total_.changed += s.changed;
  total_.unchanged += s.unchanged;
  total_.skipped += s.skipped;
  total_.failed += s.failed;
  total_.stopped = total_.stopped || s.stopped;
  total_.refused = total_.refused || s.refused;
  total_.folders.renamed += s.folders.renamed;
  total_.folders.unchanged += s.folders.unchanged;
  total_.folders.skipped += s.folders.skipped;
  total_.folders.failed += s.folders.failed;
}

void TTerminalHost::PrintSummary(TRunKind kind) {
  // A plan has its own count line: it did nothing the words of a run's line would tell.
  if (runs_ == 0 || summaryPrinted_ || plan_) return;
  // A refused run told why on standard error; no count line would be true.
  if (total_.refused && total_.Reached() == 0) return;
  summaryPrinted_ = true;
  ClearProgress();
  out_ << FormatRunSummary(total_, kind) << "\n" << std::flush;
}

namespace {

// `path` as the other commands show it below the folder argument: "./sub/x.mp3", "." for
// the folder itself, "../name" beside it; empty when it is elsewhere.
std::string PathBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return {};
  if (path == folder) return ".";
  const std::string below = folder == "/" ? folder : folder + "/";
  if (path.compare(0, below.size(), below) == 0) return "./" + path.substr(below.size());
  // "d/." and "d/.." do not name their folder's parent: the normal form does.
  const std::string last = folder.substr(folder.rfind('/') + 1);
  if (last == "." || last == "..") return {};
  const std::string parent = folder.substr(0, folder.rfind('/') + 1);
  if (!parent.empty() && path.compare(0, parent.size(), parent) == 0 &&
      path.find('/', parent.size()) == std::string::npos)
    return "../" + path.substr(parent.size());
  return {};
}

// A machine reads the JSON rows from anywhere: their paths do not depend on the folder the
// command ran in.
std::string FullPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

std::string ShownPath(const std::string& path, const std::string& folder,
                      const std::string& absolute) {
  std::string shown = PathBelow(path, folder);
  if (shown.empty()) shown = PathBelow(path, absolute);
  return shown.empty() ? path : shown;
}

}  // namespace

void TTerminalHost::NotePlanRow(const TPlanRow& row) {
  ClearProgress();
  TPlanCounts& counts = row.folder ? planFolders_ : planFiles_;
  ++counts.rows;
  switch (row.status) {
    case TPlanStatus::Changes:
    case TPlanStatus::CaseOnly:
    case TPlanStatus::ReplacesExisting:
      ++counts.changes;
      break;
    case TPlanStatus::Unchanged:
      ++counts.unchanged;
      break;
    case TPlanStatus::Skipped:
      ++counts.skipped;
      break;
    default:
      ++counts.fails;
      break;
  }
  if (planJson_) {
    std::string line;
    TJsonWriter json(line);
    json.BeginObject()
        .Key("path")
        .ByteString(FullPath(row.path))
        .Key("status")
        .String(PlanStatusKey(row.status));
    if (!row.newPath.empty() && row.newPath != row.path)
      json.Key("newPath").ByteString(FullPath(row.newPath));
    if (!row.fields.empty()) {
      json.Key("fields").BeginObject();
      for (const char* version : {"ID3v2", "ID3v1"}) {
        bool open = false;
        for (const TTagChange& c : row.fields) {
          if (c.tag != version) continue;
          if (!open) json.KeyText(c.tag == "ID3v2" ? "v2" : "v1").BeginObject();
          open = true;
          json.KeyText(c.key).BeginArray().ByteString(c.oldValue).ByteString(c.newValue).EndArray();
        }
        if (open) json.EndObject();
      }
      json.EndObject();
    }
    if (!row.reason.empty()) json.Key("reason").ByteString(row.reason);
    json.EndObject();
    out_ << line << "\n" << std::flush;
    return;
  }
  std::string line = std::string(PlanStatusKey(row.status)) + " " +
                     VisibleControls(ShownPath(row.path, planFolder_, planFolderAbsolute_));
  if (!row.newPath.empty() && row.newPath != row.path)
    line += " -> " + VisibleControls(ShownPath(row.newPath, planFolder_, planFolderAbsolute_));
  std::string fields;
  for (const TTagChange& c : row.fields)
    fields += (fields.empty() ? "" : "; ") + c.field + ": \"" + VisibleControls(c.oldValue) +
              "\" -> \"" + VisibleControls(c.newValue) + "\"";
  if (!fields.empty()) line += ": " + fields;
  if (!row.reason.empty()) line += " (" + VisibleControls(row.reason) + ")";
  out_ << line << "\n" << std::flush;
}

void TTerminalHost::PrintPlanSummary() {
  ClearProgress();
  std::ostream& to = planJson_ ? err_ : out_;
  to << FormatText(planFiles_.rows == 1
                       ? Translator.Translate("PlanCountsOne", "Preview",
                                              "Plan: %s file: %s would change, %s unchanged, %s "
                                              "skipped, %s would fail")
                       : Translator.Translate("PlanCounts", "Preview",
                                              "Plan: %s files: %s would change, %s unchanged, %s "
                                              "skipped, %s would fail"),
                   {std::to_string(planFiles_.rows), std::to_string(planFiles_.changes),
                    std::to_string(planFiles_.unchanged), std::to_string(planFiles_.skipped),
                    std::to_string(planFiles_.fails)})
     << "\n";
  // As a run, which counts its folder steps on a line of their own when one was reached.
  if (planFolders_.rows > 0)
    to << FormatText(Translator.Translate("PlanFolderCounts", "Preview",
                                          "Folders: %s would change, %s unchanged, %s skipped, "
                                          "%s would fail"),
                     {std::to_string(planFolders_.changes), std::to_string(planFolders_.unchanged),
                      std::to_string(planFolders_.skipped), std::to_string(planFolders_.fails)})
       << "\n";
  to << std::flush;
}
