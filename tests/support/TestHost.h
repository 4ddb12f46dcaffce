#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/OperationHost.h"

// An operation host for tests: runs workers inline, records every message, question and box,
// and answers questions from a script (OK when the script is empty, unless told otherwise).
class TTestHost : public IOperationHost {
 public:
  struct TMessage {
    TWindowHandle window;
    unsigned msg;
    std::intptr_t wParam, lParam;
    std::string text;  // the new path of WM_FOLDER_RENAMED
  };

  TWindowHandle ShowProgressWindow(TWindowHandle owner) override;
  void PostMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void SendMessage(TWindowHandle window, unsigned msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void Synchronize(const std::function<void()>& step) override { step(); }
  void StartThread(std::function<void()> body) override { body(); }
  bool AskQuestion(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool ShowWarning(const std::string& text) override;
  void NotePerFileFailure(const std::string& path) override { failedFiles.push_back(path); }
  void NoteRunSummary(const TRunSummary& s) override { summaries.push_back(s); }

  // Answers for the next questions (AskQuestion and ShowWarning), in order.
  void ScriptAnswers(std::initializer_list<bool> answers);
  bool defaultAnswer = true;

  std::vector<TMessage> messages;
  std::vector<std::string> questions;
  std::vector<std::string> errors;
  std::vector<std::string> infos;
  std::vector<std::string> warnings;
  std::vector<std::string> failedFiles;  // per-file failures, reported or kept quiet
  std::vector<TRunSummary> summaries;    // one per run, in order
  int progressWindowsOpened = 0;

  // (index, count) of every progress message, in order.
  std::vector<std::pair<std::intptr_t, std::intptr_t>> Progress() const;
  bool Closed() const;  // a WM_PROCESSING_CLOSE was sent
  std::vector<std::string> RenamedFolders() const;

 private:
  bool NextAnswer();
  std::deque<bool> answers_;
};

// A host (any test host `Base`) that previews, or holds a real run's rows against its
// preview, and keeps the rows the run tells.
template <class Base>
class TPlanRowsHost : public Base {
 public:
  bool Previewing() override { return previewing; }
  bool KeepsRunRows() override { return keepsRows; }
  void NotePlanRow(const TPlanRow& row) override { rows.push_back(row); }
  bool previewing = true;
  bool keepsRows = false;  // a real run held against its preview
  std::vector<TPlanRow> rows;
};
