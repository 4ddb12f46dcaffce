#include "cli/TerminalHost.h"

#include <istream>
#include <ostream>

#include "core/FileUtils.h"
#include "core/functions.h"

namespace {

constexpr int kBarWidth = 20;

bool IsYes(const std::string& line) {
  std::string a = Trim(line);
  for (char& c : a) c = AsciiLower(c);
  return a == "y" || a == "yes";
}

}  // namespace

TTerminalHost::TTerminalHost(std::ostream& out, std::ostream& err, TAnswering answering,
                             bool drawProgress)
    : out_(out), err_(err), answering_(answering), drawProgress_(drawProgress) {}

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
  if (msg == WM_PROCESSING_CLOSE) ClearProgress();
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
  if (names_.size() == count && index < count) line += " " + ExtractFileName(names_[index]);
  err_ << line << std::flush;
  barShown_ = true;
}

void TTerminalHost::ClearProgress() {
  if (!barShown_) return;
  err_ << "\r\033[K" << std::flush;
  barShown_ = false;
}

bool TTerminalHost::Answer(const std::string& text) {
  ClearProgress();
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
  err_ << text << "\n" << std::flush;
}

void TTerminalHost::ShowInfo(const std::string& text) {
  ClearProgress();
  out_ << text << "\n" << std::flush;
}

void TTerminalHost::NotePerFileFailure(const std::string&) {
  ++failures_;
}

void TTerminalHost::NoteRunEndedEarly(const std::string& reason) {
  ClearProgress();
  ++runsEndedEarly_;
  err_ << "roriroz-cli: an unexpected error ended the run early: " << reason << "\n" << std::flush;
}
