#pragma once
// The moves behind every rename: none of them deletes a file to make room, so a failure
// leaves both the source and any existing target as they were. Each move and the folder
// creation note the cause of a failure (core/FailureCause.h) before they return false.

#include <string>
#include <vector>

class IRunJournal;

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

// Creates `folder` and every missing folder above it, outermost first, and appends each one
// it made to `created`. True when it exists afterwards.
bool CreateMissingFolders(const std::string& folder, std::vector<std::string>& created);
// The folders CreateMissingFolders would make for `folder` as things stand, outermost first:
// what a journal records before they are made.
std::vector<std::string> MissingFolders(const std::string& folder);
// Makes `folders` (outermost first) and appends each one it made to `created`; one that
// exists already as a folder (made meanwhile by someone else) is not counted. True when they
// all exist afterwards.
bool MakeFolders(const std::vector<std::string>& folders, std::vector<std::string>& created);
// CreateMissingFolders for a rename of a journaled run: the folders are told to `journal`
// (when not null) before the first is made, and those it did not make after all after.
// False, with the cause and errno, when a folder cannot be made or the journal refuses.
bool CreateMissingFolders(const std::string& folder, std::vector<std::string>& created,
                          IRunJournal* journal);
// Removes the folders of `created`, innermost first, while they are empty: what a failed
// step made and did not use.
void RemoveCreatedFolders(const std::vector<std::string>& created);
