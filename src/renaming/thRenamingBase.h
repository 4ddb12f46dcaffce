#pragma once
// What every renaming operation shares: the question, the rules for an existing target, the
// move, the folder step and the per-file loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clSettings.h"
#include "core/thRorirozBaseThread.h"

class Tth_RenamingBase : public Vor_ArarozeVidiRideva {
 public:
  Tth_RenamingBase(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                   bool Confirm, bool NoWarning, bool ForceOverwrite,
                   bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                   TSpecialCharReplacements SpecialCharReplacements,
                   std::string codePage = "ISO-8859-1");

  // Replaces \ / : * ? " < > | in this order by the nine replacements.
  static std::string ReplaceSpecialChars(std::string_view text,
                                         const TSpecialCharReplacements& replacements);
  // Every control character (U+0000-U+001F, U+007F and the C1 range U+0080-U+009F) as "_":
  // a tag value that brings a newline or a terminal escape into a name would break
  // line-based tools and playlists, and reach the terminal through a listing.
  static std::string ReplaceControlChars(std::string_view text);

 protected:
  // The question (when Confirm is on), then DoRename. Skipped when the question was declined,
  // Unchanged when the names are equal. A new name that is empty or begins with a dot (a
  // file's ".mp3" too) is not used: ESomeBlankField.
  TFileOutcome ConfirmAndRename(const std::string& oldPath, const std::string& newPath);
  // The rules for an existing target, then the move. False when the names are equal.
  // A file of the run not yet renamed, one whose turn left it at its name, or one this run
  // renamed, is never a target: ERenameError.
  virtual bool DoRename(const std::string& oldPath, const std::string& newPath);
  // Whether both files hold the same number of MPEG frames; EReadingFileError when either
  // has none or cannot be read.
  bool HasSameAudioLength(const std::string& a, const std::string& b) const;

  // `prefix` (a folder ending in '/', or empty) + `name` as one path component: '/' and NUL
  // become '_', and a name "." or ".." becomes "_", so the target stays in that folder.
  virtual std::string TargetPath(const std::string& prefix, std::string_view name) const;

  using TStep = std::function<TFileOutcome(const std::string&)>;
  // The per-file loop of every renaming worker: fileStep for each file, then folderStep
  // with the last one when RenameFolder is on, that file's step ended without an error and
  // the run was not stopped; `caught` selects the reported errors.
  void RenameEach(const std::vector<std::string>& files, unsigned caught, const TStep& fileStep,
                  const TStep& folderStep);
  // The folder step: renames `folder` to a sibling called `newName` (after the question)
  // and tells the owner the new path.
  TFileOutcome RenameFolderTo(const std::string& folder, std::string_view newName);

  // A preview's view of the folder: whether something would be at `path` once the renames
  // planned so far were done (nothing moves in a preview).
  bool PlannedExists(const std::string& path) const;
  // A preview's stand-in for making the folders above a target: raises the error the real
  // creation would, else returns the folders it would make, outermost first.
  std::vector<std::string> PlanFolderCreation(const std::string& folder);
  // Folders a planned rename would make: later renames see them, and the row names them
  // (below `below`).
  void NotePlannedFolders(const std::vector<std::string>& folders, const std::string& below);
  void DropPlannedFolders(const std::vector<std::string>& folders);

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
  using TFileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  // When the name `path` was reached before by a run of the host (another folder given, the
  // same one twice), the reason its row gives for leaving it; else it is noted, and nullopt.
  std::optional<std::string> ReachedBefore(const std::string& path);
  // After a rename: the name reached moved to `newPath`.
  void FollowReachedName(const std::string& oldPath, const std::string& newPath);
  void RunFolderStep(const std::string& lastFile, unsigned caught, const TStep& folderStep);
  void ReportFolderError(const std::string& folder);
  bool IsPendingFile(const std::string& path) const;
  bool IsLeftBehind(const std::string& path) const;
  // The old name of the file at `path` when this run gave it its present name, else empty.
  std::string RenamedFrom(const std::string& path) const;
  // Whether both names lead to one file (a second spelling or link of it).
  bool IsSameTarget(const std::string& oldPath, const std::string& newPath) const;
  // A preview's move: the checks the move itself would fail on, then the plan's view updated.
  bool PlanMove(const std::string& oldPath, const std::string& newPath, bool replace, bool same);
  // The status a move's target gives the row, alike in a preview and a run that keeps rows:
  // a refusal before the move (returned as the error the move meets, else 0)...
  int NoteTargetRefusal(const std::string& newPath, bool taken, bool replace);
  // ...and the kind of a move that is done (or would be).
  void NoteMoveKind(const std::string& oldPath, const std::string& newPath, bool replaced);
  // NameChangeErrorIn for a folder that may be one the plan would make: it takes the rights
  // of the nearest folder that is there.
  int PlannedNameChangeError(std::string folder) const;

  // A preview's view: names planned renames took (with the old name) and left, and folders
  // they would make.
  std::map<std::string, std::string> planTaken_;
  std::set<std::string> planFreed_, planFolders_;

  // The files of the run whose turn has not come yet.
  std::set<TFileId> pending_;
  // The files whose turn ended with them still at their names though not unchanged (their
  // rename failed, was declined or had no name to go by).
  std::set<TFileId> leftBehind_;
  // The files this run renamed, with their old names.
  std::map<TFileId, std::string> renamed_;
  TReachedNames* reachedNames_ = nullptr;         // the host's, during RenameEach
  TReachedNames* plannedNames_ = nullptr;         // the host's, in a preview
  std::set<TReachedNames::key_type> ownPlanned_;  // those this run put there
  // The path an earlier run of the host would rename onto `path`, in a preview; else empty.
  std::string PlannedByEarlierRun(const std::string& path) const;
};

// Path helpers of the renaming workers.
// The folder holding `path`, without trailing separators ("/music//a.mp3" -> "/music").
std::string FolderOfFile(const std::string& path);
// Everything up to and including the last '/', or empty.
std::string ParentPrefix(const std::string& path);
// Every occurrence of `from` replaced by `to`, left to right, replaced text not rescanned.
void ReplaceAllText(std::string& text, std::string_view from, std::string_view to);
