#pragma once
// What every renaming operation shares: the question, the rules for an existing target, the
// move, the folder step and the per-file loop.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clSettings.h"
#include "core/thRorirozBaseThread.h"

// Outcomes of one run, for front ends that report them (the command line). Optional: the
// desktop program passes none.
struct TRenameCounts {
  struct TBucket {
    int renamed = 0;
    int unchanged = 0;  // the new name equals the old one
    int skipped = 0;    // question declined or a blank field
    int failed = 0;     // a per-file error
  };
  TBucket files;
  TBucket folders;
  bool endedEarly = false;  // an error outside the per-file set ended the run
};

class Tth_RenamingBase : public Vor_ArarozeVidiRideva {
 public:
  Tth_RenamingBase(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                   bool Confirm, bool NoWarning, bool ForceOverwrite,
                   bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                   TSpecialCharReplacements SpecialCharReplacements,
                   std::string codePage = "ISO-8859-1", TRenameCounts* counts = nullptr);

  // Replaces \ / : * ? " < > | in this order by the nine replacements.
  static std::string ReplaceSpecialChars(std::string_view text,
                                         const TSpecialCharReplacements& replacements);

 protected:
  // The question (when Confirm is on), then DoRename.
  void ConfirmAndRename(const std::string& oldPath, const std::string& newPath);
  // The rules for an existing target, then the move. False when the names are equal.
  virtual bool DoRename(const std::string& oldPath, const std::string& newPath);
  // Whether both files hold the same number of MPEG frames; EReadingFileError when either
  // has none or cannot be read.
  bool HasSameAudioLength(const std::string& a, const std::string& b) const;

  // `prefix` (a folder ending in '/', or empty) + `name` as one path component: '/' and NUL
  // become '_', and a name "." or ".." becomes "_", so the target stays in that folder.
  virtual std::string TargetPath(const std::string& prefix, std::string_view name) const;

  // The per-file loop of every renaming worker: fileStep for each file, then folderStep
  // for the last one when RenameFolder is on; `caught` selects the reported errors.
  void RenameEach(const std::vector<std::string>& files, unsigned caught,
                  const std::function<void(const std::string&)>& fileStep,
                  const std::function<void(const std::string&)>& folderStep);
  // The folder step: renames `folder` to a sibling called `newName` (after the question)
  // and tells the owner the new path.
  void RenameFolderTo(const std::string& folder, std::string_view newName);

  std::string Directory;
  bool SubDir;
  bool Confirm;
  bool NoWarning;
  bool ForceOverwrite;
  bool ForceOverwrite_OnlySameAudioLength;
  bool RenameFolder;
  TSpecialCharReplacements SpecialCharReplacements;
  std::string CodePageName;

 private:
  TRenameCounts ownCounts_;
  TRenameCounts* counts_;
  TRenameCounts::TBucket* bucket_;
};

// Path helpers of the renaming workers.
// The folder holding `path`, without trailing separators ("/music//a.mp3" -> "/music").
std::string FolderOfFile(const std::string& path);
// Everything up to and including the last '/', or empty.
std::string ParentPrefix(const std::string& path);
// Every occurrence of `from` replaced by `to`, left to right, replaced text not rescanned.
void ReplaceAllText(std::string& text, std::string_view from, std::string_view to);
