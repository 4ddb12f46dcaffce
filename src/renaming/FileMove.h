#pragma once
// The moves behind every rename: none of them deletes a file to make room, so a failure
// leaves both the source and any existing target as they were.

#include <string>

// Moves `from` to `to` only when nothing exists at `to`. When both names lead to the same
// file (a case-only rename on a file system that ignores case) the move goes through a
// temporary name, and a second name of a hard-linked file is never given up. False on any
// failure; the source then keeps its name.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Moves `from` to `to`, replacing a file at `to` in one atomic step. A folder takes the
// place of a file by swapping names with it; the file then goes.
bool MoveReplacing(const std::string& from, const std::string& to);

// Whether both paths exist and lead to the same file (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// Creates `folder` and every missing folder above it. True when it exists afterwards.
bool ForceDirectories(const std::string& folder);
