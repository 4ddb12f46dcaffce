#include "renaming/thRenamingBase.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "app/clTrans.h"
#include "core/Exceptions.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "renaming/FileMove.h"
#include "tags/MPEGaudio.h"

Tth_RenamingBase::Tth_RenamingBase(IOperationHost& host, TWindowHandle owner, std::string Directory,
                                   bool SubDir, bool Confirm, bool NoWarning, bool ForceOverwrite,
                                   bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                                   TSpecialCharReplacements SpecialCharReplacements,
                                   std::string codePage)
    : Vor_ArarozeVidiRideva(host, owner),
      Directory(std::move(Directory)),
      SubDir(SubDir),
      Confirm(Confirm),
      NoWarning(NoWarning),
      ForceOverwrite(ForceOverwrite),
      ForceOverwrite_OnlySameAudioLength(ForceOverwrite_OnlySameAudioLength),
      RenameFolder(RenameFolder),
      SpecialCharReplacements(std::move(SpecialCharReplacements)),
      CodePageName(std::move(codePage)) {}

std::string Tth_RenamingBase::ReplaceSpecialChars(std::string_view text,
                                                  const TSpecialCharReplacements& replacements) {
  static constexpr std::string_view kSpecial = "\\/:*?\"<>|";
  std::string result(text);
  for (std::size_t k = 0; k < kSpecial.size(); ++k)
    ReplaceAllText(result, kSpecial.substr(k, 1), replacements[k]);
  return result;
}

TFileOutcome Tth_RenamingBase::ConfirmAndRename(const std::string& oldPath,
                                                const std::string& newPath) {
  if (Confirm) {
    MessageText = FormatText(Translator.Translate("RenameConfirmation", "Renaming",
                                                  "Would you like to rename file %s to %s ?"),
                             {ExtractFileName(oldPath), ExtractFileName(newPath)});
    SyncAskQuestion();
    if (!Answer) return TFileOutcome::Skipped;
  }
  return DoRename(oldPath, newPath) ? TFileOutcome::Changed : TFileOutcome::Unchanged;
}

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> IdentityOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

}  // namespace

bool Tth_RenamingBase::IsPendingFile(const std::string& path) const {
  auto id = IdentityOf(path);
  return id && pending_.count(*id) > 0;
}

std::string Tth_RenamingBase::RenamedFrom(const std::string& path) const {
  auto id = IdentityOf(path);
  auto hit = id ? renamed_.find(*id) : renamed_.end();
  return hit == renamed_.end() ? std::string() : hit->second;
}

bool Tth_RenamingBase::DoRename(const std::string& oldPath, const std::string& newPath) {
  if (oldPath == newPath) return false;
  // Its own turn would have renamed it: replacing it now would lose it, and every count
  // after it would be wrong.
  if (IsPendingFile(newPath) && !IsSameFile(oldPath, newPath)) {
    SetFailureCause(ExtractFileName(newPath) + " is a file of this run not renamed yet");
    throw ERenameError("The new name is taken by a file of the run.");
  }
  // The name this run gave another file: replacing it would turn two files into one.
  if (std::string from = RenamedFrom(newPath); !from.empty() && !IsSameFile(oldPath, newPath)) {
    SetFailureCause(ExtractFileName(newPath) + " is a file this run renamed from " + from);
    throw ERenameError("The new name is taken by a file of the run.");
  }
  // Overwriting is one atomic rename over the old target, never delete-then-rename, so a
  // failed move cannot cost the target. The source itself is never an "existing target".
  bool replace = ForceOverwrite && FileExists(newPath) && !IsSameFile(oldPath, newPath) &&
                 (!ForceOverwrite_OnlySameAudioLength || HasSameAudioLength(oldPath, newPath));
  // What takes the rename back is kept before it; without it the name stays.
  IRunJournal* journal = Journal();
  // The journal tells a folder by its own look at it; none is asked here for every file.
  if (journal != nullptr && !journal->BeforeRename(oldPath, newPath, false)) {
    if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
    throw ERenameError("Could not rename the file.");
  }
  bool moved = replace ? MoveReplacing(oldPath, newPath) : MoveNoReplace(oldPath, newPath);
  if (journal != nullptr) journal->AfterRename(oldPath, newPath, moved);
  if (moved) {
    if (auto id = IdentityOf(newPath)) renamed_[*id] = ExtractFileName(oldPath);
    return true;
  }
  if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
  throw ERenameError("Could not rename the file.");
}

bool Tth_RenamingBase::HasSameAudioLength(const std::string& a, const std::string& b) const {
  auto frames = [this](const std::string& path) {
    TMPEGaudio audio(CodePageName);
    audio.LoadFile(path);  // a failed load leaves no frame count, handled below
    std::optional<std::int32_t> count = audio.FrameCount();
    if (!count) {
      SetFailureCause("no audio frames to compare in " + ExtractFileName(path));
      throw EReadingFileError("GetAudioLength: nejde precist soubor.");
    }
    return *count;
  };
  std::int32_t framesA = frames(a);
  return framesA == frames(b);
}

std::string Tth_RenamingBase::TargetPath(const std::string& prefix, std::string_view name) const {
  std::string component(name);
  for (char& c : component)
    if (c == '/' || c == '\0') c = '_';
  if (component == "." || component == "..") component = "_";
  return prefix + component;
}

void Tth_RenamingBase::RenameEach(const std::vector<std::string>& files, unsigned caught,
                                  const TStep& fileStep, const TStep& folderStep) {
  pending_.clear();
  renamed_.clear();
  for (const std::string& path : files)
    if (auto id = IdentityOf(path)) pending_.insert(*id);
  bool lastFileDone = false;
  try {
    ForEachFile(files, NoWarning, caught, [&](std::size_t i, const std::string& path) {
      if (auto id = IdentityOf(path)) pending_.erase(*id);
      NoteFileOutcome(fileStep(path));
      lastFileDone = i + 1 == files.size();
    });
  } catch (...) {
    pending_.clear();
    throw;
  }
  pending_.clear();
  // renamed_ is kept: the folder step may not replace a file the loop renamed either.
  if (RenameFolder && lastFileDone && !StopRequested())
    RunFolderStep(files.back(), caught, folderStep);
}

void Tth_RenamingBase::RunFolderStep(const std::string& lastFile, unsigned caught,
                                     const TStep& folderStep) {
  TRunSummary::TFolderCounts& folders = FolderCounts();
  ClearFailureCause();
  try {
    switch (folderStep(lastFile)) {
      case TFileOutcome::Changed:
        ++folders.renamed;
        break;
      case TFileOutcome::Unchanged:
        ++folders.unchanged;
        break;
      case TFileOutcome::Skipped:
        ++folders.skipped;
        break;
      case TFileOutcome::Failed:  // the step showed its message
        ++folders.failed;
        Host().NotePerFileFailure(FolderOfFile(lastFile));
        break;
    }
  } catch (const EAbort& e) {
    bool blank = dynamic_cast<const ESomeBlankField*>(&e) != nullptr;
    if (blank && IsCaughtError(caught)) {
      ++folders.skipped;
      return;
    }
    ++folders.failed;
    if (!IsCaughtError(caught)) throw;
    ReportFolderError(FolderOfFile(lastFile));
  } catch (...) {
    ++folders.failed;  // the error ends the run
    throw;
  }
}

// The folder, not the last file, is what failed: the message names the folder.
void Tth_RenamingBase::ReportFolderError(const std::string& folder) {
  std::string cause = TakeFailureCause();
  Host().NotePerFileFailure(folder);
  if (NoWarning) return;
  MessageText = FormatText(Translator.Translate("RenameFolderError", "Renaming",
                                                "Error occured during renaming folder %s ."),
                           {ExtractFileName(folder)});
  if (!cause.empty()) MessageText += " (" + cause + ")";
  SyncShowError();
}

TFileOutcome Tth_RenamingBase::RenameFolderTo(const std::string& folder, std::string_view newName) {
  std::string newFolder = TargetPath(ParentPrefix(folder), newName);
  TFileOutcome outcome = ConfirmAndRename(folder, newFolder);
  Host().SendMessage(Owner, WM_FOLDER_RENAMED, 0, reinterpret_cast<std::intptr_t>(&newFolder));
  return outcome;
}

std::string FolderOfFile(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? std::string("/") : path.substr(0, end);
}

std::string ParentPrefix(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ReplaceAllText(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t hit = text.find(from);
  if (hit == std::string::npos) return;
  std::string out;
  std::size_t pos = 0;
  for (; hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}
