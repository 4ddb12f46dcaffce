#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "undo/JournalFormat.h"

// The files overwriting renames replace, kept in the journal's folder until their run goes.

// Keeps `path`, the file a rename is about to replace, as `keptPath`: a second name of the
// file itself when both lie on one file system (nothing is copied), else a copy (0600) of
// at most `maxCopy` bytes. Fills `kept` but its entry. False, with the cause set, when it
// cannot be kept; nothing is left at `keptPath` then.
bool KeepReplacedFile(const std::string& path, const std::string& keptPath, std::int64_t maxCopy,
                      journal::TKept& kept);

// A preview's stand-in for the journal a run would keep in `journalFolder` with a limit of
// `maxMB`: whether it could keep each file a rename replaces, as KeepReplacedFile would (a
// second name on the journal's file system, else a copy within the room the copies before
// it left).
class TPlannedKeeping {
 public:
  TPlannedKeeping(std::string journalFolder, int maxMB);
  // False, with the cause KeepReplacedFile would give, when `path` could not be kept.
  bool CanKeep(const std::string& path);

 private:
  std::string folder_;
  std::int64_t room_;
};

// Puts the file kept as `keptPath` back at `path`, never replacing anything: the file itself
// moved out of the journal's folder when it was kept by a second name, else a copy built
// unnamed in the target's folder (with the kept mode and modification time) and linked in. False,
// with the cause set, when the kept file is gone or not the one kept (errno ENOENT), or `path` is
// taken (EEXIST).
bool RestoreKeptFile(const std::string& keptPath, const journal::TKept& kept,
                     const std::string& path);

// Whether `path` holds the file kept as `kept` (put back earlier).
bool HoldsKeptFile(const std::string& path, const journal::TKept& kept);
