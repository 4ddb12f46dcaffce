#include "core/thRorirozBaseThread.h"

#include <memory>

#include "app/clTrans.h"
#include "core/Exceptions.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/functions.h"

namespace {

std::string ReasonOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

Vor_ArarozeVidiRideva::Vor_ArarozeVidiRideva(IOperationHost& host, TWindowHandle owner)
    : Owner(owner), host_(host) {
  previewing_ = host_.Previewing();
  rowsKept_ = previewing_ || host_.KeepsRunRows();
  if (!previewing_) journal_ = host_.Journal();
  ProgressWindow = host_.ShowProgressWindow(owner);
}

// A worker whose subclass constructor threw never starts; its progress window must still
// close, or the owner window would stay disabled.
Vor_ArarozeVidiRideva::~Vor_ArarozeVidiRideva() {
  if (!started_) host_.SendMessage(ProgressWindow, WM_PROCESSING_CLOSE, 0, 0);
}

void Vor_ArarozeVidiRideva::Start() {
  started_ = true;
  host_.StartThread([this] {
    std::unique_ptr<Vor_ArarozeVidiRideva> self(this);  // freed on every way out
    ClearFailureCause();  // the thread may have run another worker before
    try {
      Execute();
    } catch (...) {
      FatalException = std::current_exception();
    }
    host_.NoteRunSummary(summary_);
    host_.SendMessage(ProgressWindow, WM_PROCESSING_CLOSE, 0, 0);
    if (FatalException) host_.NoteRunEndedEarly(ReasonOf(FatalException));
    if (OnTerminate) host_.Synchronize(OnTerminate);
  });
}

void Vor_ArarozeVidiRideva::SyncShowError() {
  host_.Synchronize([this] { host_.ShowError(MessageText); });
}

void Vor_ArarozeVidiRideva::SyncAskQuestion() {
  host_.Synchronize([this] { Answer = host_.AskQuestion(MessageText); });
  if (!Answer) row_.declined = true;
}

void Vor_ArarozeVidiRideva::PostProgress(std::size_t index, std::size_t count) {
  host_.PostMessage(ProgressWindow, WM_PROCESSING_PROGRESS, static_cast<std::intptr_t>(index),
                    static_cast<std::intptr_t>(count));
}

std::vector<std::string> Vor_ArarozeVidiRideva::ListRunFiles(const std::string& folder,
                                                             bool recurse, bool noWarnings) {
  std::vector<std::string> files;
  std::vector<TUnreadFolder> unread;
  ListFilesWithExtension(folder, recurse, files, ".mp3", &unread);
  for (const TUnreadFolder& u : unread) {
    SetFailureCauseFromErrno(u.error);
    const std::string text = FormatText(Translator.Translate("FolderReadingError", "General",
                                                             "Could not read the folder %s ."),
                                        {u.path}) +
                             " (" + TakeFailureCause() + ")";
    host_.NotePerFileFailure(u.path);
    if (rowsKept_) {  // a run held against its preview tells it as the preview did
      BeginPlanRow(u.path, true);
      NotePlanFailure(text);
      SendPlanRow(TFileOutcome::Failed);
    }
    if (!previewing_ && !noWarnings) {
      MessageText = text;
      SyncShowError();
    }
  }
  return files;
}

void Vor_ArarozeVidiRideva::ForEachFile(
    const std::vector<std::string>& files, bool noWarnings, unsigned caught,
    const std::function<void(std::size_t, const std::string&)>& process) {
  summary_.files += files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (StopRequested()) return;
    PostProgress(i, files.size());
    outcome_ = TFileOutcome::Changed;
    folderItem_ = false;
    ClearFailureCause();  // a cause noted for an earlier file is not this file's
    BeginPlanRow(files[i], false);
    if (rowsKept_ && !previewing_ && !Host().PreviewedFile(files[i])) {
      // Came since the preview was shown: nobody saw what the run would do to it.
      ++summary_.skipped;
      row_.reason = Translator.Translate("NotInPreview", "Preview", "not in the preview");
      SendPlanRow(TFileOutcome::Skipped);
      continue;
    }
    try {
      process(i, files[i]);
    } catch (const EAbort&) {
      ReportPerFileError(files[i], noWarnings, caught);
      SendPlanRow(TFileOutcome::Failed);
      continue;
    } catch (...) {
      ++summary_.failed;  // the file in hand; the run ends with it
      if (rowsKept_) {
        NotePlanFailure(ReasonOf(std::current_exception()));
        SendPlanRow(TFileOutcome::Failed);
      }
      throw;
    }
    if (folderItem_) {
      CountFolder(files[i]);
      continue;
    }
    switch (outcome_) {
      case TFileOutcome::Changed:
        ++summary_.changed;
        break;
      case TFileOutcome::Unchanged:
        ++summary_.unchanged;
        break;
      case TFileOutcome::Skipped:
        ++summary_.skipped;
        break;
      case TFileOutcome::Failed:
        ++summary_.failed;
        host_.NotePerFileFailure(files[i]);
        break;
    }
    SendPlanRow(outcome_);
  }
}

void Vor_ArarozeVidiRideva::CountFolder(const std::string& path) {
  --summary_.files;
  CountFolderOutcome(outcome_, path);
  SendPlanRow(outcome_);
}

void Vor_ArarozeVidiRideva::CountFolderOutcome(TFileOutcome outcome, const std::string& path) {
  TRunSummary::TFolderCounts& folders = summary_.folders;
  switch (outcome) {
    case TFileOutcome::Changed:
      ++folders.renamed;
      break;
    case TFileOutcome::Unchanged:
      ++folders.unchanged;
      break;
    case TFileOutcome::Skipped:
      ++folders.skipped;
      break;
    case TFileOutcome::Failed:
      ++folders.failed;
      host_.NotePerFileFailure(path);
      break;
  }
}

void Vor_ArarozeVidiRideva::CountRefusedFiles(std::size_t count) {
  summary_.files += count;
  if (summary_.failed > 0) --summary_.failed;
  summary_.failed += count;
}

void Vor_ArarozeVidiRideva::CountRefusedFiles(const std::vector<std::string>& files) {
  CountRefusedFiles(files.size());
  if (!rowsKept_) return;
  const std::string reason = row_.reason;  // the refusal ReportPerFileError noted
  for (const std::string& path : files) {
    BeginPlanRow(path, false);
    NotePlanFailure(reason);
    SendPlanRow(TFileOutcome::Failed);
  }
}

void Vor_ArarozeVidiRideva::NoteFileOutcome(TFileOutcome outcome, std::string reason) {
  outcome_ = outcome;
  row_.reason = std::move(reason);
}

void Vor_ArarozeVidiRideva::NotePlanStatus(TPlanStatus status) {
  row_.status = status;
  rowStatusNoted_ = true;
}

void Vor_ArarozeVidiRideva::BeginPlanRow(const std::string& path, bool folder) {
  if (!rowsKept_) return;
  row_ = TPlanRow{};
  row_.path = path;
  row_.folder = folder;
  rowStatusNoted_ = false;
}

void Vor_ArarozeVidiRideva::NotePlanFailure(std::string reason) {
  row_.reason = std::move(reason);
  if (!rowStatusNoted_) NotePlanStatus(TPlanStatus::Fails);
}

void Vor_ArarozeVidiRideva::SendPlanRow(TFileOutcome outcome) {
  if (!rowsKept_) return;
  if (!rowStatusNoted_) {
    switch (outcome) {
      case TFileOutcome::Changed:
        row_.status = TPlanStatus::Changes;
        break;
      case TFileOutcome::Unchanged:
        row_.status = TPlanStatus::Unchanged;
        break;
      case TFileOutcome::Skipped:
        row_.status = TPlanStatus::Skipped;
        break;
      case TFileOutcome::Failed:
        row_.status = TPlanStatus::Fails;
        break;
    }
  }
  host_.NotePlanRow(row_);
}

bool Vor_ArarozeVidiRideva::StopRequested() {
  if (!summary_.stopped && host_.StopRequested()) summary_.stopped = true;
  return summary_.stopped;
}

namespace {

struct TPerFileMessage {
  bool caught = false;
  const char* section = nullptr;  // nullptr: skipped without a message
  const char* key = nullptr;
  const char* text = nullptr;
  bool reading = false;  // the file could not be read at all
};

TPerFileMessage Classify(unsigned caught) {
  try {
    throw;
  } catch (const ESomeBlankField&) {
    return {(caught & kCatchBlank) != 0};
  } catch (const EReadingFileError&) {
    return {(caught & kCatchReading) != 0, "General", "FileReadingError",
            "Could not read the file %s .", true};
  } catch (const EWritingTagError&) {
    return {(caught & kCatchWriting) != 0, "Writing", "TagWritingError",
            "Could not write tag to the %s ."};
  } catch (const ETagNotFound&) {
    return {(caught & kCatchTagNotFound) != 0, "Renaming", "TagNotFound", "No tag found in %s ."};
  } catch (const ERenameError&) {
    return {(caught & kCatchRename) != 0, "Renaming", "RenameError",
            "Error occured during renaming file %s ."};
  } catch (const EBadCountOfRows&) {
    return {(caught & kCatchBadCount) != 0, "Writing", "BadCountOfRows",
            "Row count not equal to file count."};
  } catch (...) {
    return {};
  }
}

std::string WhatOfCurrent() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

bool Vor_ArarozeVidiRideva::IsCaughtError(unsigned caught) {
  return Classify(caught).caught;
}

std::string Vor_ArarozeVidiRideva::PerFileMessage(const std::string& path, unsigned caught,
                                                  const std::string& cause) {
  TPerFileMessage m = Classify(caught);
  if (m.section == nullptr) return {};
  std::string text =
      FormatText(Translator.Translate(m.key, m.section, m.text), {ExtractFileName(path)});
  if (!cause.empty()) text += " (" + cause + ")";
  return text;
}

void Vor_ArarozeVidiRideva::ReportPerFileError(const std::string& path, bool noWarnings,
                                               unsigned caught) {
  TPerFileMessage m = Classify(caught);
  if (!m.caught) {
    ++summary_.failed;  // outside this operation's set: the run ends with this file
    throw;
  }
  std::string cause = TakeFailureCause();
  if (m.section == nullptr) {
    ++summary_.skipped;
    if (rowsKept_) {
      row_.reason = WhatOfCurrent();
      if (!rowStatusNoted_) NotePlanStatus(TPlanStatus::Skipped);
    }
    return;
  }
  ++summary_.failed;
  // A preview changes nothing, so only a file it could not read failed in it.
  if (!previewing_ || m.reading) host_.NotePerFileFailure(path);
  if (previewing_ || noWarnings) {
    if (rowsKept_) NotePlanFailure(PerFileMessage(path, caught, cause));
    return;  // no box: in a preview the row tells it
  }
  MessageText = PerFileMessage(path, caught, cause);
  if (rowsKept_) NotePlanFailure(MessageText);
  SyncShowError();
}
