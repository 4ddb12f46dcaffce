#include "renaming/thRenamingBase.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cerrno>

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

std::string Tth_RenamingBase::ReplaceControlChars(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      result += '_';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      result += '_';  // a C1 control in UTF-8
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

TFileOutcome Tth_RenamingBase::ConfirmAndRename(const std::string& oldPath,
                                                const std::string& newPath) {
  // A hidden name (".mp3", ".b.mp3"), or a new folder level of it (".x/a.mp3"), would make
  // the file vanish from every later run.
  if (newPath != oldPath) {
    const std::string prefix = ParentPrefix(oldPath);
    std::string_view rest = newPath;
    rest = rest.starts_with(prefix) ? rest.substr(prefix.size()) : ExtractFileName(newPath);
    for (std::size_t at = 0;;) {
      const std::size_t slash = rest.find('/', at);
      const std::string_view level = rest.substr(at, slash - at);
      if (level.empty() || level.front() == '.')
        throw ESomeBlankField("The new name is empty or begins with a dot.");
      if (slash == std::string_view::npos) break;
      at = slash + 1;
    }
  }
  PlanRow().newPath = newPath;
  if (Confirm && !Previewing()) {  // a preview asks nothing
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

bool Lexists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Whether the names differ only in the case of letters.
bool CaseOnlyChange(const std::string& a, const std::string& b) {
  if (a.size() > 4096 || b.size() > 4096) return false;
  UChar ua[4096], ub[4096];
  int32_t la = 0, lb = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(ua, 4096, &la, a.data(), static_cast<int32_t>(a.size()), &status);
  u_strFromUTF8(ub, 4096, &lb, b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return false;
  return u_strCaseCompare(ua, la, ub, lb, U_FOLD_CASE_DEFAULT, &status) == 0 && U_SUCCESS(status);
}

// A component over NAME_MAX bytes, or a path the system takes no longer.
bool NameTooLong(const std::string& path) {
  if (path.size() >= PATH_MAX) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > NAME_MAX) return true;
    start = end + 1;
  }
  return false;
}

// 0 when the folder lets names be added and removed, else the error a move would meet.
int NameChangeErrorIn(const std::string& folder) {
  const char* dir = folder.empty() ? "/" : folder.c_str();
  return faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The mount that holds the entry `path` names (a symlink itself, not what it points to):
// its id, or without those (an old kernel) its file system's device.
std::optional<std::uint64_t> MountOf(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0)
    return std::nullopt;
  if ((sx.stx_mask & STATX_MNT_ID) != 0) return sx.stx_mnt_id;
  return std::uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
}

// EXDEV when a rename from `oldPath` into the folder `to` would cross mounts (a bind mount
// of the same file system too): rename() moves a name within one mount only.
int CrossMountRefusalFor(const std::string& oldPath, const std::string& to) {
  const auto from = MountOf(FolderOfFile(oldPath));
  const auto into = MountOf(to);
  return from && into && *from != *into ? EXDEV : 0;
}

// EBUSY when `path` is the root of a mount (a folder given that is a stick or a share
// mounted there): rename() never moves one.
int MountRootRefusalFor(const std::string& path) {
  const auto parent = MountOf(FolderOfFile(path));
  const auto own = MountOf(path);
  return parent && own && *parent != *own ? EBUSY : 0;
}

// Whether this process may remove any user's name from a sticky folder (CAP_FOWNER).
bool MayActAsAnyOwner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// EPERM when the sticky bit of the folder of `path` (a shared folder such as /tmp) keeps
// this user from taking its name away: the entry is neither the user's nor the folder
// owner's. Write access to the folder alone does not tell it.
int StickyRefusalFor(const std::string& path) {
  const std::string folder = ExtractFileDir(path);
  struct stat dir {
  }, entry{};
  if (::stat(folder.empty() ? "/" : folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0 ||
      ::lstat(path.c_str(), &entry) != 0)
    return 0;
  const uid_t me = geteuid();
  return entry.st_uid == me || dir.st_uid == me || MayActAsAnyOwner() ? 0 : EPERM;
}

// `a` and `b` name one file (see IsSameFile) as two entries of its folders: a hard link.
// One entry found under a name in another case (a file system that ignores case) is not.
bool IsOtherLinkOfSameFile(const std::string& a, const std::string& b) {
  struct stat st {};
  if (lstat(a.c_str(), &st) != 0 || st.st_nlink < 2 || S_ISDIR(st.st_mode)) return false;
  return ExtractFileDir(a) != ExtractFileDir(b) ||
         !CaseOnlyChange(ExtractFileName(a), ExtractFileName(b));
}

}  // namespace

namespace {

std::optional<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>> NameKeyOf(
    const std::string& path) {
  struct stat st {};
  const std::string folder = FolderOfFile(path);
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return std::pair{std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino},
                   ExtractFileName(path)};
}

}  // namespace

std::optional<std::string> Tth_RenamingBase::ReachedBefore(const std::string& path) {
  if (reachedNames_ == nullptr) return std::nullopt;
  const auto key = NameKeyOf(path);
  if (!key) return std::nullopt;
  const auto [first, fresh] = reachedNames_->try_emplace(*key, path);
  if (fresh) return std::nullopt;
  if (first->second == path)
    return Translator.Translate("ReachedAlready", "Writing", "reached already in this run");
  std::string shown = first->second;
  const std::string below =
      Directory.empty() || Directory.back() == '/' ? Directory : Directory + "/";
  if (!Directory.empty() && shown.compare(0, below.size(), below) == 0)
    shown = "./" + shown.substr(below.size());
  return FormatText(Translator.Translate("SameFile", "Writing", "the same file as %s"), {shown});
}

void Tth_RenamingBase::FollowReachedName(const std::string& oldPath, const std::string& newPath) {
  if (reachedNames_ == nullptr) return;
  std::string first = oldPath;
  if (const auto from = NameKeyOf(oldPath)) {
    if (auto hit = reachedNames_->find(*from); hit != reachedNames_->end()) {
      first = hit->second;
      reachedNames_->erase(hit);
    }
  }
  if (const auto to = NameKeyOf(newPath)) (*reachedNames_)[*to] = first;
}

bool Tth_RenamingBase::IsPendingFile(const std::string& path) const {
  if (Previewing() && planFreed_.count(path) > 0) return false;  // moved on in the plan
  auto id = IdentityOf(path);
  return id && pending_.count(*id) > 0;
}

bool Tth_RenamingBase::IsLeftBehind(const std::string& path) const {
  if (Previewing() && planFreed_.count(path) > 0) return false;
  auto id = IdentityOf(path);
  return id && leftBehind_.count(*id) > 0;
}

std::string Tth_RenamingBase::RenamedFrom(const std::string& path) const {
  if (Previewing()) {
    auto hit = planTaken_.find(path);
    return hit == planTaken_.end() ? std::string() : hit->second;
  }
  auto id = IdentityOf(path);
  auto hit = id ? renamed_.find(*id) : renamed_.end();
  return hit == renamed_.end() ? std::string() : hit->second;
}

bool Tth_RenamingBase::IsSameTarget(const std::string& oldPath, const std::string& newPath) const {
  if (Previewing() && (planFreed_.count(newPath) > 0 || planTaken_.count(newPath) > 0))
    return false;
  return IsSameFile(oldPath, newPath);
}

std::string Tth_RenamingBase::PlannedByEarlierRun(const std::string& path) const {
  if (plannedNames_ == nullptr || planTaken_.count(path) > 0) return {};
  const auto key = NameKeyOf(path);
  if (!key || ownPlanned_.count(*key) > 0) return {};
  const auto hit = plannedNames_->find(*key);
  return hit == plannedNames_->end() ? std::string() : hit->second;
}

bool Tth_RenamingBase::PlannedExists(const std::string& path) const {
  if (planTaken_.count(path) > 0 || planFolders_.count(path) > 0) return true;
  if (!PlannedByEarlierRun(path).empty()) return true;
  return planFreed_.count(path) == 0 && Lexists(path);
}

bool Tth_RenamingBase::PlanMove(const std::string& oldPath, const std::string& newPath,
                                bool replace, bool same) {
  auto fail = [&](int error) {
    SetFailureCauseFromErrno(error);
    if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
    throw ERenameError("Could not rename the file.");
  };
  const bool taken = !same && PlannedExists(newPath);
  // An earlier run of the command takes the name first: the real rename finds it there.
  if (const std::string from = PlannedByEarlierRun(newPath); taken && !from.empty()) {
    NotePlanStatus(TPlanStatus::CollidesInBatch);
    SetFailureCause(ExtractFileName(newPath) + " is the new name of " + from +
                    ", renamed before in this run");
    if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
    throw ERenameError("Could not rename the file.");
  }
  if (int error = NoteTargetRefusal(newPath, taken, replace)) fail(error);
  // rename() puts no file over a folder.
  if (replace && DirectoryExists(newPath) && !DirectoryExists(oldPath)) fail(EISDIR);
  // The run keeps the file it replaces first, or refuses the rename.
  if (taken && replace && planTaken_.count(newPath) == 0 && !Host().PlanKeepsReplaced(newPath)) {
    SetFailureCause(ExtractFileName(newPath) +
                    ", which the rename would replace, could not be kept for undo (" +
                    TakeFailureCause() + ")");
    throw ERenameError("Could not rename the file.");
  }
  const std::string from = ExtractFileDir(oldPath), to = ExtractFileDir(newPath);
  std::string existingTo = FolderOfFile(newPath);
  while (planFolders_.count(existingTo) > 0) existingTo = FolderOfFile(existingTo);
  if (int error = CrossMountRefusalFor(oldPath, existingTo)) fail(error);
  if (int error = NameChangeErrorIn(from)) fail(error);
  if (int error = StickyRefusalFor(oldPath)) fail(error);
  if (to != from)
    if (int error = PlannedNameChangeError(to)) fail(error);
  if (replace)
    if (int error = StickyRefusalFor(newPath)) fail(error);
  if (int error = MountRootRefusalFor(oldPath)) fail(error);
  planFreed_.insert(oldPath);
  planFreed_.erase(newPath);
  planTaken_.erase(oldPath);
  planTaken_[newPath] = ExtractFileName(oldPath);
  if (plannedNames_ != nullptr)
    if (const auto key = NameKeyOf(newPath)) {
      (*plannedNames_)[*key] = oldPath;
      ownPlanned_.insert(*key);
    }
  NoteMoveKind(oldPath, newPath, taken);
  return true;
}

int Tth_RenamingBase::NoteTargetRefusal(const std::string& newPath, bool taken, bool replace) {
  if (NameTooLong(newPath)) {
    NotePlanStatus(TPlanStatus::TooLong);
    return ENAMETOOLONG;
  }
  if (taken && !replace) {
    NotePlanStatus(TPlanStatus::CollidesExisting);
    return EEXIST;
  }
  return 0;
}

void Tth_RenamingBase::NoteMoveKind(const std::string& oldPath, const std::string& newPath,
                                    bool replaced) {
  if (replaced) {
    NotePlanStatus(TPlanStatus::ReplacesExisting);
    PlanRow().reason =
        FormatText(Translator.Translate("Replaces", "Preview", "replaces the existing %s"),
                   {ExtractFileName(newPath)});
  } else if (CaseOnlyChange(oldPath, newPath)) {
    NotePlanStatus(TPlanStatus::CaseOnly);
  }
}

int Tth_RenamingBase::PlannedNameChangeError(std::string folder) const {
  while (planFolders_.count(folder) > 0) folder = ExtractFileDir(folder);
  return NameChangeErrorIn(folder);
}

std::vector<std::string> Tth_RenamingBase::PlanFolderCreation(const std::string& folder) {
  // As the real creation goes: level by level, outermost first.
  std::vector<std::string> missing;
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (!(i == folder.size() || folder[i] == '/') || folder[i - 1] == '/') continue;
    const std::string level = folder.substr(0, i);
    if (!missing.empty() || (planFolders_.count(level) == 0 && !DirectoryExists(level))) {
      int error = 0;
      if (missing.empty() && PlannedExists(level))
        error = ENOTDIR;  // a file is in the way
      else if (ExtractFileName(level).size() > NAME_MAX || level.size() >= PATH_MAX)
        error = ENAMETOOLONG;
      else if (missing.empty())
        error = PlannedNameChangeError(ExtractFileDir(level));
      if (error != 0) {
        if (error == ENAMETOOLONG) NotePlanStatus(TPlanStatus::TooLong);
        SetFailureCauseFromErrno(error);
        throw ECreatingDirectoriesInRename("Could not create the specified directories.");
      }
      missing.push_back(level);
    }
  }
  return missing;
}

void Tth_RenamingBase::NotePlannedFolders(const std::vector<std::string>& folders,
                                          const std::string& below) {
  if (folders.empty()) return;
  std::string list;
  for (const std::string& f : folders) {
    planFolders_.insert(f);
    const bool inside = !below.empty() && f.compare(0, below.size(), below) == 0;
    list += (list.empty() ? "" : ", ") + (inside ? f.substr(below.size()) : f);
  }
  PlanRow().reason =
      folders.size() == 1
          ? FormatText(Translator.Translate("NewFolder", "Preview", "new folder %s"), {list})
          : FormatText(Translator.Translate("NewFolders", "Preview", "new folders %s"), {list});
}

void Tth_RenamingBase::DropPlannedFolders(const std::vector<std::string>& folders) {
  for (const std::string& f : folders) planFolders_.erase(f);
}

bool Tth_RenamingBase::DoRename(const std::string& oldPath, const std::string& newPath) {
  if (oldPath == newPath) return false;
  const bool same = IsSameTarget(oldPath, newPath);
  // A second hard link of the file, not the file's own name in another case: no rename
  // takes its name (both names would stay), and replacing it would replace nothing.
  if (same && IsOtherLinkOfSameFile(oldPath, newPath)) {
    NotePlanStatus(TPlanStatus::CollidesExisting);
    SetFailureCause(FormatText(
        Translator.Translate("SameFileLinked", "Renaming", "%s is another name of the same file"),
        {ExtractFileName(newPath)}));
    throw ERenameError("The new name is taken by another name of the file.");
  }
  // Its own turn would have renamed it: replacing it now would lose it, and every count
  // after it would be wrong.
  if (IsPendingFile(newPath) && !same) {
    NotePlanStatus(TPlanStatus::CollidesInBatch);
    SetFailureCause(ExtractFileName(newPath) + " is a file of this run not renamed yet");
    throw ERenameError("The new name is taken by a file of the run.");
  }
  // Its own rename did not happen, so it still waits under its name: it is no duplicate to
  // collapse, and replacing it would lose it.
  if (IsLeftBehind(newPath) && !same) {
    NotePlanStatus(TPlanStatus::CollidesInBatch);
    SetFailureCause(ExtractFileName(newPath) + " is a file of this run that was not renamed");
    throw ERenameError("The new name is taken by a file of the run.");
  }
  // The name this run gave another file: replacing it would turn two files into one.
  if (std::string from = RenamedFrom(newPath); !from.empty() && !same) {
    NotePlanStatus(TPlanStatus::CollidesInBatch);
    SetFailureCause(ExtractFileName(newPath) + " is a file this run renamed from " + from);
    throw ERenameError("The new name is taken by a file of the run.");
  }
  // Overwriting is one atomic rename over the old target, never delete-then-rename, so a
  // failed move cannot cost the target. The source itself is never an "existing target".
  const bool exists = Previewing() ? PlannedExists(newPath) && FileExists(newPath) && !same
                                   : FileExists(newPath) && !same;
  bool replace = ForceOverwrite && exists &&
                 (!ForceOverwrite_OnlySameAudioLength || HasSameAudioLength(oldPath, newPath));
  if (Previewing()) return PlanMove(oldPath, newPath, replace, same);
  // A file whose last write a kill cut short names its new copy beside it, which a file
  // taking its old name would later find there without a file to go with it: the copy is
  // put over the file first, or the file keeps its name.
  if (!FinishInterruptedWrite(oldPath)) throw ERenameError("Could not rename the file.");
  // A run held against its preview notes what the preview would have noted.
  const bool taken = RowsKept() && !same && Lexists(newPath);
  if (RowsKept()) NoteTargetRefusal(newPath, taken, replace);
  // What takes the rename back is kept before it; without it the name stays.
  IRunJournal* journal = Journal();
  // The journal tells a folder by its own look at it; none is asked here for every file.
  // A file the rename replaces is kept by it first, or the rename does not happen.
  if (journal != nullptr && !(replace ? journal->BeforeReplacingRename(oldPath, newPath)
                                      : journal->BeforeRename(oldPath, newPath, false))) {
    if (DirectoryExists(oldPath)) throw ERenameFolderError("Could not rename the folder.");
    throw ERenameError("Could not rename the file.");
  }
  bool moved = replace ? MoveReplacing(oldPath, newPath) : MoveNoReplace(oldPath, newPath);
  if (journal != nullptr) journal->AfterRename(oldPath, newPath, moved);
  if (moved) {
    if (RowsKept()) NoteMoveKind(oldPath, newPath, taken);
    if (auto id = IdentityOf(newPath)) renamed_[*id] = ExtractFileName(oldPath);
    FollowReachedName(oldPath, newPath);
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
  leftBehind_.clear();
  renamed_.clear();
  planTaken_.clear();
  planFreed_.clear();
  planFolders_.clear();
  for (const std::string& path : files)
    if (auto id = IdentityOf(path)) pending_.insert(*id);
  reachedNames_ = Host().ReachedNames();
  plannedNames_ = Previewing() ? Host().PlannedNames() : nullptr;
  ownPlanned_.clear();
  bool lastFileDone = false;
  try {
    ForEachFile(files, NoWarning, caught, [&](std::size_t i, const std::string& path) {
      const auto id = IdentityOf(path);
      if (id) pending_.erase(*id);
      lastFileDone = i + 1 == files.size();
      if (auto reached = ReachedBefore(path)) {
        NoteFileOutcome(TFileOutcome::Unchanged, std::move(*reached));
        return;
      }
      if (id) {
        leftBehind_.insert(*id);  // until its step ends renamed or unchanged
      }
      const TFileOutcome outcome = fileStep(path);
      NoteFileOutcome(outcome);
      // An unchanged file may still be replaced: that is how --overwrite collapses duplicates.
      if (id && (outcome == TFileOutcome::Changed || outcome == TFileOutcome::Unchanged))
        leftBehind_.erase(*id);
      lastFileDone = i + 1 == files.size();
    });
  } catch (...) {
    pending_.clear();
    throw;
  }
  pending_.clear();
  // renamed_ and leftBehind_ are kept: the folder step may not replace those files either.
  if (RenameFolder && lastFileDone && !StopRequested())
    RunFolderStep(files.back(), caught, folderStep);
}

void Tth_RenamingBase::RunFolderStep(const std::string& lastFile, unsigned caught,
                                     const TStep& folderStep) {
  TRunSummary::TFolderCounts& folders = FolderCounts();
  ClearFailureCause();
  BeginPlanRow(FolderOfFile(lastFile), true);
  if (auto reached = ReachedBefore(FolderOfFile(lastFile))) {
    ++folders.unchanged;
    PlanRow().reason = std::move(*reached);
    SendPlanRow(TFileOutcome::Unchanged);
    return;
  }
  try {
    const TFileOutcome outcome = folderStep(lastFile);
    CountFolderOutcome(outcome, FolderOfFile(lastFile));  // a failed step showed its message
    SendPlanRow(outcome);
  } catch (const EAbort& e) {
    bool blank = dynamic_cast<const ESomeBlankField*>(&e) != nullptr;
    if (blank && IsCaughtError(caught)) {
      ++folders.skipped;
      PlanRow().reason = e.what();
      SendPlanRow(TFileOutcome::Skipped);
      return;
    }
    ++folders.failed;
    if (!IsCaughtError(caught)) {
      if (RowsKept()) {
        NotePlanFailure(e.what());
        SendPlanRow(TFileOutcome::Failed);
      }
      throw;
    }
    ReportFolderError(FolderOfFile(lastFile));
    SendPlanRow(TFileOutcome::Failed);
  } catch (...) {
    ++folders.failed;  // the error ends the run
    SendPlanRow(TFileOutcome::Failed);
    throw;
  }
}

// The folder, not the last file, is what failed: the message names the folder.
void Tth_RenamingBase::ReportFolderError(const std::string& folder) {
  std::string cause = TakeFailureCause();
  std::string text = FormatText(Translator.Translate("RenameFolderError", "Renaming",
                                                     "Error occured during renaming folder %s ."),
                                {ExtractFileName(folder)});
  if (!cause.empty()) text += " (" + cause + ")";
  if (Previewing()) {
    NotePlanFailure(std::move(text));  // no box, and nothing failed: the row tells it
    return;
  }
  if (RowsKept()) NotePlanFailure(text);
  Host().NotePerFileFailure(folder);
  if (NoWarning) return;
  MessageText = std::move(text);
  SyncShowError();
}

TFileOutcome Tth_RenamingBase::RenameFolderTo(const std::string& folder, std::string_view newName) {
  std::string newFolder = TargetPath(ParentPrefix(folder), newName);
  TFileOutcome outcome = ConfirmAndRename(folder, newFolder);
  // In a preview the folder keeps its name: the owner must not follow it.
  if (!Previewing())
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
