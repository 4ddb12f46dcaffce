#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileUtils.h"
#include "core/RunJournal.h"
#include "undo/TagRegions.h"

// How many runs the journal keeps, from the preferences (Global/UndoRuns, Global/UndoMaxMB).
struct TJournalSettings {
  int runs = 20;    // the newest runs kept; 0: runs are not journaled
  int maxMB = 500;  // the journals together; the oldest runs go first
};

// The journal of one run, written to a file of the journal folder (see TJournalStore). The
// file is made at the first entry, so a run that changes nothing leaves none (a run whose every
// change failed has its file removed at the end); making it
// applies the retention of `settings` to the older runs. Entries are stored into a shared
// mapping of space reserved ahead in the file: a store there is in the page cache at once,
// as a write() would be, so an entry survives a kill of the program without a system call
// of its own; no room to reserve refuses the entry. Finish (or the destructor) marks the run
// ended, gives back the space not used and flushes the file to disk once. A power cut may
// lose the last entries: undo promises to take back runs the program ended or that were
// killed, not a crashed system. Used on one thread at a time (the run's worker).
class TRunJournal : public IRunJournal {
 public:
  // `description` names the run in listings ("write --title X /music").
  TRunJournal(std::string folder, std::string description, TJournalSettings settings);
  ~TRunJournal() override;
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  bool BeforeTagChange(const std::string& path) override;
  bool BeforeTagWrite(const std::string& path, TTagEnds ends, const TReadFile* loaded) override;
  bool BeforeTagChangeOfEnds(const std::string& path, std::int64_t leading,
                             std::int64_t trailing) override;
  // Also keeps what the change is to leave; a leading tag written in place is kept as the
  // bytes the write replaces (a patch), not whole.
  bool BeforePlannedTagChange(const std::string& path, TTagEnds ends,
                              const TPlannedTags& plan) override;
  void AfterTagChange(const std::string& path, bool done) override;
  // Takes the new state from `written`; an end it does not tell is as the entry kept it.
  void AfterTagChangeWritten(const std::string& path, const TWrittenState& written) override;
  // A folder is told by `folder` or by the journal's own look at `oldPath`.
  bool BeforeRename(const std::string& oldPath, const std::string& newPath, bool folder) override;
  void AfterRename(const std::string& oldPath, const std::string& newPath, bool done) override;
  // Keeps the file to be replaced in the journal's folder (see KeepReplacedFile); a copy
  // only while the run's journal stays within settings.maxMB with it.
  bool BeforeReplacingRename(const std::string& oldPath, const std::string& newPath) override;
  void RefilledAfterRename(const std::string& oldPath, const std::string& newPath) override;
  bool BeforeMakingFolders(const std::vector<std::string>& folders) override;
  bool FoldersNotMade(const std::vector<std::string>& folders) override;

  // Ends the run: the end record and one flush to disk; later entries are refused.
  void Finish();
  // The run's id, empty while it has no file.
  const std::string& Id() const { return id_; }
  const std::string& Description() const { return description_; }
  // Entries written so far (files and folders changed or about to be).
  std::size_t Entries() const { return entries_; }
  // Whether the run's file stays when it ends as it stands now (it changed something).
  bool Kept() const { return fd_ >= 0 && !ChangedNothing(); }
  // Whether the last refusal was for lack of room (a full disk, a quota) where the journal is.
  bool NoRoom() const { return noRoom_; }

 private:
  // Every entry's change failed, and no folder it made is left: nothing to take back.
  bool ChangedNothing() const;
  // A tag entry waiting for its after record; a free slot has entry 0 and an empty path,
  // and keeps the path's buffer for the next entry.
  struct TPendingTag {
    std::string path;
    std::uint32_t entry = 0;
    TTagEnds ends;
    std::int64_t keptNs = 0;  // when the entry was kept, before the change
    bool planned = false;
    std::uint64_t plannedLeadingHash = 0;  // of the leading tag the plan told
    void Free() {
      path.clear();
      entry = 0;
    }
  };
  // The lengths of a file's ends as the caller knows them.
  struct TKnownEnds {
    std::int64_t leading = 0, trailing = 0;
  };
  // The entry of a tag change of `ends` from the open `file` (a TReadFile or TUpdateFile),
  // its ends as `known` tells when the file is long enough for them, else as found, with
  // what `plan` (when given) says the change leaves; false with the cause set.
  template <class File>
  bool KeepTags(const std::string& path, const File& file, TTagEnds ends,
                const TPlannedTags* plan = nullptr, const TKnownEnds* known = nullptr);
  // The same, the file opened by path.
  bool KeepTagsOfPath(const std::string& path, TTagEnds ends, const TPlannedTags* plan = nullptr,
                      const TKnownEnds* known = nullptr);
  // Moves an end of `regions` found in the changed file so that the middle is as long as the
  // last entry kept it.
  void MatchKeptMiddle(TTagRegions& regions) const;
  // Makes the file on the first entry; false with the cause set.
  bool Ready();
  bool Rename(const std::string& oldPath, const std::string& newPath, bool folder, bool replacing);
  // Stores one record after the last; false with the cause set when there is no room for it.
  bool Append(std::span<const std::uint8_t> record);
  // An after record: failing, it leaves the entry open and the failure cause as it was.
  void AppendAfter(std::span<const std::uint8_t> record);
  // Room for `bytes` more after the last record, reserved and mapped; false with the cause.
  bool Reserve(std::size_t bytes);
  // The next step of space, reserved and mapped by a thread of its own while the run goes on
  // (see TAhead); once the present mapping is used up the run moves on to it.
  struct TAhead {
    std::int64_t start = 0, end = 0;  // [start, end) of the file, zeros
    std::uint8_t* map = nullptr;      // its mapping, every page touched; null: none
    int error = 0;                    // the reserve failed (and left what it wrote)
  };
  // Starts the step after the mapping; `done`, the mapping left, is given back there too.
  void ReserveAhead(std::uint8_t* done = nullptr, std::int64_t doneLength = 0);
  // Waits for the step ahead: its zeros count as reserved, a failed one is cut off again.
  // Its mapping, when it has one and `keepMap`, is returned; else it is given back.
  TAhead TakeAhead(bool keepMap);
  // Stores a record that runs past the present mapping into it and the step ahead, which
  // becomes the mapping; false when the step ahead has no room for the rest.
  bool AppendAcross(std::span<const std::uint8_t> record);
  void Unmap();
  // The pending entry of `path`, or with an empty path a free slot; null when there is none.
  TPendingTag* PendingTag(std::string_view path);
  // The cause every refused entry carries: "the undo journal could not be written (...)".
  bool Refuse(const std::string& why);
  std::string Absolute(const std::string& path) const;
  // The path an entry records: its folder resolved (links, "..").
  std::string Recorded(const std::string& path);

  std::string folder_, description_;
  TJournalSettings settings_;
  std::string cwd_;
  std::map<std::string, std::string> resolved_;  // folders Recorded resolved, and to what
  std::string id_;
  int fd_ = -1;
  std::int64_t length_ = 0;        // bytes of the file in whole records
  std::int64_t reserved_ = 0;      // the file's length, the space reserved ahead included
  std::int64_t keptBytes_ = 0;     // the files kept beside it
  std::int64_t flushStarted_ = 0;  // the bytes the disk was asked to start writing
  // The mapping of [mapStart_, mapEnd_); null when the file cannot be mapped, and records
  // are written with pwrite() instead.
  std::uint8_t* map_ = nullptr;
  std::int64_t mapStart_ = 0, mapEnd_ = 0;
  bool unmappable_ = false;
  std::future<TAhead> ahead_;  // valid while a step ahead is under way or waiting
  bool finished_ = false;
  bool noRoom_ = false;
  std::uint32_t entries_ = 0;
  std::uint32_t notDone_ = 0;             // entries whose change failed or did not happen
  std::vector<std::string> foldersMade_;  // by renames, to be removed again by an undo
  struct TPendingRename {
    std::uint32_t entry = 0;
    std::uint64_t device = 0, inode = 0;
    std::string keptPath;  // the file it is to replace, kept; empty when none
    std::int64_t keptSize = 0;
  };
  std::vector<TPendingTag> pendingTags_;  // few: one, as a worker goes file by file
  std::map<std::string, TPendingRename> pendingRenames_;
  // The regions the last entry kept, for the after record of a write that tells only the
  // end it changed.
  struct TKeptBefore {
    std::uint32_t entry = 0;
    std::int64_t size = 0;
    std::int64_t leadingLength = 0;
    // Kept as a patch: the old leading bytes are not here, and a write of the leading tag
    // follows (which tells its own hash).
    bool patch = false;
    std::vector<std::uint8_t> leading, trailing;
  } kept_;
  TReadFile reader_;  // reused for every file, with its buffers
  std::vector<std::uint8_t> leading_, trailing_, patchOld_, patchNew_;
  std::vector<std::uint8_t> record_;  // the storage of the last tag record, built again
};
