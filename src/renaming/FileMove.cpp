#include "renaming/FileMove.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "core/FailureCause.h"
#include "core/RunJournal.h"

namespace {

// Notes why a move failed; keeps errno for the caller.
bool Failed(int error) {
  SetFailureCauseFromErrno(error);
  errno = error;
  return false;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file system has no RENAME_NOREPLACE: a file keeps its old name until its new hard
// link exists; folders (which take no hard links) are moved after a check, the best a
// plain rename allows.
bool MoveNoReplaceFallback(const std::string& from, const std::string& to) {
  if (!IsFolder(from)) {
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0) return true;
      int error = errno;
      unlink(to.c_str());  // the source stays; take the new name back
      errno = error;
      return false;
    }
    if (errno == EEXIST) return false;
  }
  if (Exists(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

bool MoveNoReplaceDirect(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  return MoveNoReplaceFallback(from, to);
}

// A name beside `path` that nothing uses yet.
std::string TemporaryNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  std::size_t slash = path.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (;;) {
    std::string name = prefix + ".roriroz-rename-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    if (!Exists(name)) return name;
  }
}

// Same file under both names: step aside to a free name, then take the new one. When the
// new name still exists after the first step it was a second hard link, not the source,
// so the source goes back.
bool MoveSameFile(const std::string& from, const std::string& to) {
  std::string temp = TemporaryNameBeside(from);
  if (!MoveNoReplaceDirect(from, temp)) return false;
  if (MoveNoReplaceDirect(temp, to)) return true;
  int error = errno;
  MoveNoReplaceDirect(temp, from);
  errno = error;
  return false;
}

// rename() cannot put a folder over a file. The two swap names in one step and the file,
// now under the folder's old name, goes; should that fail they swap back.
bool MoveFolderOverFile(const std::string& folder, const std::string& file) {
  if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  if (unlink(folder.c_str()) == 0) return true;
  int error = errno;
  renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE);
  errno = error;
  return false;
}

// "a/b/c" -> "a", "a/b", "a/b/c"; "/x//y/" -> "/x", "/x//y".
std::vector<std::string> FolderLevels(const std::string& folder) {
  std::vector<std::string> levels;
  for (std::size_t i = 1; i <= folder.size(); ++i)
    if ((i == folder.size() || folder[i] == '/') && folder[i - 1] != '/')
      levels.push_back(folder.substr(0, i));
  return levels;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (lstat(a.c_str(), &sa) != 0 || lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (from == to) return Exists(from) || Failed(ENOENT);
  if (MoveNoReplaceDirect(from, to)) return true;
  int error = errno;
  // Only a taken name can be the source itself under another spelling.
  if (error == EEXIST && IsSameFile(from, to)) {
    if (MoveSameFile(from, to)) return true;
    error = errno;
  }
  return Failed(error);
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  if (IsSameFile(from, to)) return MoveNoReplace(from, to);
  bool moved = IsFolder(from) && Exists(to) && !IsFolder(to)
                   ? MoveFolderOverFile(from, to)
                   : rename(from.c_str(), to.c_str()) == 0;
  return moved || Failed(errno);
}

std::vector<std::string> MissingFolders(const std::string& folder) {
  std::vector<std::string> levels = FolderLevels(folder);
  // Below a missing folder nothing exists: the first one missing starts the list.
  auto first = levels.begin();
  while (first != levels.end() && Exists(*first)) ++first;
  levels.erase(levels.begin(), first);
  return levels;
}

bool MakeFolders(const std::vector<std::string>& folders, std::vector<std::string>& created) {
  for (const std::string& level : folders) {
    if (mkdir(level.c_str(), 0777) == 0) {
      created.push_back(level);
      continue;
    }
    int error = errno;
    struct stat st {};
    if (error == EEXIST && stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Failed(error == EEXIST ? ENOTDIR : error);  // a file is in the way
  }
  return true;
}

bool CreateMissingFolders(const std::string& folder, std::vector<std::string>& created) {
  return MakeFolders(FolderLevels(folder), created);
}

bool CreateMissingFolders(const std::string& folder, std::vector<std::string>& created,
                          IRunJournal* journal) {
  if (journal == nullptr) return CreateMissingFolders(folder, created);
  const std::vector<std::string> missing = MissingFolders(folder);
  if (missing.empty()) return true;
  // On disk before the first mkdir: a kill right after it leaves a folder the undo knows.
  if (!journal->BeforeMakingFolders(missing)) return false;
  const std::size_t had = created.size();
  const bool made = MakeFolders(missing, created);
  const int error = errno;
  const std::string cause = made ? std::string() : TakeFailureCause();
  std::vector<std::string> notMade;
  for (const std::string& level : missing)
    if (std::find(created.begin() + static_cast<std::ptrdiff_t>(had), created.end(), level) ==
        created.end())
      notMade.push_back(level);
  if (!journal->FoldersNotMade(notMade)) {
    errno = EIO;  // the journal's cause stands
    return false;
  }
  if (made) return true;
  SetFailureCause(cause);
  errno = error;
  return false;
}

void RemoveCreatedFolders(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it)
    if (rmdir(it->c_str()) != 0) return;  // not empty: something else lives there now
}
