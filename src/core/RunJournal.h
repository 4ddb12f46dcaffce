#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TReadFile;
struct TWrittenState;
struct TPlannedTags;

// The ends of an MP3 file a tag change may touch: the leading ID3v2 tag, and the trailing
// Lyrics3 block and ID3v1 tag. An end a change leaves alone need not be kept.
struct TTagEnds {
  bool leading = true;
  bool trailing = true;
};

// What a run records so that it can be taken back. Every worker that changes files tells the
// journal of its host (IOperationHost::Journal) about each change: before it, so that what
// restores the file is on disk first, and after it, so that an undo can tell whether the
// file changed again since. Used on the worker's thread only.
class IRunJournal {
 public:
  virtual ~IRunJournal() = default;

  // Before the tags of `path` change (a write or a removal, both tags in one step): keeps
  // the file's present tag bytes. False, with the failure cause set, when they could not be
  // kept: the change must not go ahead.
  virtual bool BeforeTagChange(const std::string& path) = 0;
  // The same for a write that touches only `ends` of the file. `loaded`, when not null, is
  // the load the write follows at once (TLoadBasis::AsLoaded): the bytes it read stand for
  // the file, so they need not be read again.
  virtual bool BeforeTagWrite(const std::string& path, TTagEnds ends, const TReadFile* loaded) {
    (void)ends;
    (void)loaded;
    return BeforeTagChange(path);
  }
  // The same for a change whose ends the caller knows (an undo, from the journal it takes
  // back): the leading tag is `leading` bytes long and the trailing tags `trailing`, whatever
  // a fresh look would take them for (a header that declares more than the file holds).
  virtual bool BeforeTagChangeOfEnds(const std::string& path, std::int64_t leading,
                                     std::int64_t trailing) {
    (void)leading;
    (void)trailing;
    return BeforeTagChange(path);
  }
  // The same, told by the writer once it knows what the change leaves (`plan`), right
  // before the change: the entry also keeps that, for the undo of a run killed during it.
  virtual bool BeforePlannedTagChange(const std::string& path, TTagEnds ends,
                                      const TPlannedTags& plan) {
    (void)plan;
    return BeforeTagWrite(path, ends, nullptr);
  }
  // After that change; `done` false when it failed or did not happen after all.
  virtual void AfterTagChange(const std::string& path, bool done) = 0;
  // After a change that succeeded, with what the writer knows the file now holds, so that
  // the journal need not look at the file again.
  virtual void AfterTagChangeWritten(const std::string& path, const TWrittenState& written) {
    (void)written;
    AfterTagChange(path, true);
  }

  // Before `oldPath` is renamed to `newPath` (a file, or a folder with `folder`). False, with
  // the failure cause set, when the entry could not be kept: the rename must not go ahead.
  virtual bool BeforeRename(const std::string& oldPath, const std::string& newPath,
                            bool folder) = 0;
  virtual void AfterRename(const std::string& oldPath, const std::string& newPath, bool done) = 0;
  // The same before a rename that replaces the file at `newPath`: the entry also keeps that
  // file, so that an undo can bring it back. False, with the failure cause set, when it
  // cannot be kept: the rename must not go ahead, or the file would be lost for good.
  virtual bool BeforeReplacingRename(const std::string& oldPath, const std::string& newPath) {
    return BeforeRename(oldPath, newPath, false);
  }
  // Between a rename and its AfterRename: an undo put a kept file back at `oldPath`, the name
  // the rename gave up (see BeforeReplacingRename), so that undoing the undo may replace it.
  virtual void RefilledAfterRename(const std::string& oldPath, const std::string& newPath) {
    (void)oldPath;
    (void)newPath;
  }
  // Folders a rename is about to make for its target (outermost first), told before the
  // first of them is made and before its BeforeRename, so that an undo (also of a run killed
  // in between) can remove them again once they are empty. False, with the failure cause
  // set, when the entry could not be kept: neither the folders nor the rename may go ahead.
  virtual bool BeforeMakingFolders(const std::vector<std::string>& folders) {
    (void)folders;
    return true;
  }
  // Those of the folders told that were not made after all (a failure, or another made one
  // first): an undo leaves them alone. False, with the cause, when that could not be kept.
  virtual bool FoldersNotMade(const std::vector<std::string>& folders) {
    (void)folders;
    return true;
  }
};
