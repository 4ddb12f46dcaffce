#include "support/TestHost.h"

TWindowHandle TTestHost::ShowProgressWindow(TWindowHandle) {
  ++progressWindowsOpened;
  return reinterpret_cast<TWindowHandle>(
      static_cast<std::intptr_t>(0x1000 + progressWindowsOpened));
}

void TTestHost::PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                            std::intptr_t lParam) {
  messages.push_back({window, msg, wParam, lParam, {}});
}

void TTestHost::SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                            std::intptr_t lParam) {
  std::string text;
  if (msg == WM_FOLDER_RENAMED && lParam != 0) text = *reinterpret_cast<const std::string*>(lParam);
  messages.push_back({window, msg, wParam, lParam, text});
}

bool TTestHost::NextAnswer() {
  if (answers_.empty()) return defaultAnswer;
  bool a = answers_.front();
  answers_.pop_front();
  return a;
}

bool TTestHost::AskQuestion(const std::string& text) {
  questions.push_back(text);
  return NextAnswer();
}

void TTestHost::ShowError(const std::string& text) {
  errors.push_back(text);
}
void TTestHost::ShowInfo(const std::string& text) {
  infos.push_back(text);
}

bool TTestHost::ShowWarning(const std::string& text) {
  warnings.push_back(text);
  return NextAnswer();
}

void TTestHost::ScriptAnswers(std::initializer_list<bool> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<std::pair<std::intptr_t, std::intptr_t>> TTestHost::Progress() const {
  std::vector<std::pair<std::intptr_t, std::intptr_t>> out;
  for (const auto& m : messages)
    if (m.msg == WM_PROCESSING_PROGRESS) out.emplace_back(m.wParam, m.lParam);
  return out;
}

bool TTestHost::Closed() const {
  for (const auto& m : messages)
    if (m.msg == WM_PROCESSING_CLOSE) return true;
  return false;
}

std::vector<std::string> TTestHost::RenamedFolders() const {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.msg == WM_FOLDER_RENAMED) out.push_back(m.text);
  return out;
}
