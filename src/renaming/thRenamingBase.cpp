#include "renaming/thRenamingBase.h"

#include <utility>

#include "app/clTrans.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "renaming/FileMove.h"
#include "tags/MPEGaudio.h"

Tth_RenamingBase::Tth_RenamingBase(IOperationHost& host, TWindowHandle owner, std::string Directory,
                                   bool SubDir, bool Confirm, bool NoWarning, bool ForceOverwrite,
                                   bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                                   TSpecialCharReplacements SpecialCharReplacements,
                                   std::string codePage, TRenameCounts* counts)
    : Vor_ArarozeVidiRideva(host, owner),
      Directory(std::move(Directory)),
      SubDir(SubDir),
      Confirm(Confirm),
      NoWarning(NoWarning),
      ForceOverwrite(ForceOverwrite),
      ForceOverwrite_OnlySameAudioLength(ForceOverwrite_OnlySameAudioLength),
      RenameFolder(RenameFolder),
      SpecialCharReplacements(std::move(SpecialCharReplacements)),
      CodePageName(std::move(codePage)),
      counts_(counts ? counts : &ownCounts_),
      bucket_(&counts_->files) {}

std::string Tth_RenamingBase::ReplaceSpecialChars(std::string_view text,
                                                  const TSpecialCharReplacements& replacements) {
  static constexpr std::string_view kSpecial = "\\/:*?\"<>|";
  std::string result(text);
  for (std::size_t k = 0; k < kSpecial.size(); ++k)
    ReplaceAllText(result, kSpecial.substr(k, 1), replacements[k]);
  return result;
}

void Tth_RenamingBase::ConfirmAndRename(const std::string& oldPath, const std::string& newPath) {
  if (Confirm) {
    MessageText = FormatText(Translator.Translate("RenameConfirmation", "Renaming",
                                                  "Would you like to rename file %s to %s ?"),
                             {ExtractFileName(oldPath), ExtractFileName(newPath)});
    SyncAskQuestion();
    if (!Answer) {
      ++bucket_->skipped;
      return;
    }
  }
  if (DoRename(oldPath, newPath))
    ++bucket_->renamed;
  else
    ++bucket_->unchanged;
}

bool Tth_RenamingBase::DoRename(const std::string& oldPath, const std::string& newPath) {
  if (oldPath == newPath) return false;
  // Overwriting is one atomic rename over the old target, never delete-then-rename, so a
  // failed move cannot cost the target. The source itself is never an "existing target".
  bool replace = ForceOverwrite && FileExists(newPath) && !IsSameFile(oldPath, newPath) &&
                 (!ForceOverwrite_OnlySameAudioLength || HasSameAudioLength(oldPath, newPath));
  bool moved = replace ? MoveReplacing(oldPath, newPath) : MoveNoReplace(oldPath, newPath);
  if (moved) return true;
  if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
  throw ERenameError("Could not rename the file.");
}

bool Tth_RenamingBase::HasSameAudioLength(const std::string& a, const std::string& b) const {
  auto frames = [this](const std::string& path) {
    TMPEGaudio audio(CodePageName);
    audio.LoadFile(path);  // a failed load leaves no frame count, handled below
    std::optional<std::int32_t> count = audio.FrameCount();
    if (!count) throw EReadingFileError("GetAudioLength: nejde precist soubor.");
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
                                  const std::function<void(const std::string&)>& fileStep,
                                  const std::function<void(const std::string&)>& folderStep) {
  auto one = [&](std::size_t i, const std::string& path) {
    bucket_ = &counts_->files;
    try {
      fileStep(path);
      if (RenameFolder && i + 1 == files.size()) {
        bucket_ = &counts_->folders;
        folderStep(path);
      }
    } catch (const ESomeBlankField&) {
      ++bucket_->skipped;
      throw;
    } catch (const EAbort&) {
      ++bucket_->failed;
      throw;
    }
  };
  try {
    ForEachFile(files, NoWarning, caught, one);
  } catch (...) {
    counts_->endedEarly = true;
    throw;
  }
}

void Tth_RenamingBase::RenameFolderTo(const std::string& folder, std::string_view newName) {
  std::string newFolder = TargetPath(ParentPrefix(folder), newName);
  ConfirmAndRename(folder, newFolder);
  Host().SendMessage(Owner, WM_FOLDER_RENAMED, 0, reinterpret_cast<std::intptr_t>(&newFolder));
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
