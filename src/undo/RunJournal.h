#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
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
// file is made at the first entry, so a run that changes nothing leaves none (a run whose
// every change failed has its file removed at the end); making it
// applies the retention of `settings` to the older runs. Every entry is one write() before
// the change (so it survives a kill of the program); what a change left is written with the
// next entry; Finish (or the destructor) marks the run ended and flushes the file to disk
// once. A power cut may lose the last entries: undo
// promises to take back runs the program ended or that were killed, not a crashed system.
// Used on one thread at a time (the run's worker).
class TRunJournal : public IRunJournal {
 public:
  // `description` names the run in listings ("write --title X /music").
  TRunJournal(std::string folder, std::string description, TJournalSettings settings);
  ~TRunJournal() override;
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  bool BeforeTagChange(const std::string& path) override;
  bool BeforeTagChangeOfLoaded(const std::string& path, const TReadFile& loaded) override;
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
  bool FoldersCreated(const std::vector<std::string>& folders) override;

  // Ends the run: the end record and one flush to disk; later entries are refused.
  void Finish();
  // The run's id, empty while it has no file.
  const std::string& Id() const { return id_; }
  const std::string& Description() const { return description_; }
  // Entries written so far (files and folders changed or about to be).
  std::size_t Entries() const { return entries_; }

 private:
  // Every entry's change failed, and no folder it made is left: nothing to take back.
  bool ChangedNothing() const;
  // The entry of a tag change from the open `file`; false with the cause set.
  bool KeepTags(const std::string& path, const TReadFile& file);
  // Moves an end of `regions` found in the changed file so that the middle is as long as the
  // last entry kept it.
  void MatchKeptMiddle(TTagRegions& regions) const;
  // Makes the file on the first entry; false with the cause set.
  bool Ready();
  bool Rename(const std::string& oldPath, const std::string& newPath, bool folder, bool replacing);
  // One record with one write(), after the deferred ones; a short write is cut off again,
  // so the file stays sound.
  bool Append(const std::vector<std::uint8_t>& record);
  // An after record: it goes with the next Append, saving a write per file.
  void Defer(const std::vector<std::uint8_t>& record);
  // The cause every refused entry carries: "the undo journal could not be written (...)".
  bool Refuse(const std::string& why);
  std::string Absolute(const std::string& path) const;

  std::string folder_, description_;
  TJournalSettings settings_;
  std::string cwd_;
  std::string id_;
  int fd_ = -1;
  std::int64_t length_ = 0;        // bytes of the file written in whole records
  std::int64_t keptBytes_ = 0;     // the files kept beside it
  std::int64_t flushStarted_ = 0;  // the bytes the disk was asked to start writing
  bool broken_ = false;            // a write failed and could not be cut off, or the run ended
  bool finished_ = false;
  std::uint32_t entries_ = 0;
  std::uint32_t notDone_ = 0;             // entries whose change failed or did not happen
  std::vector<std::string> foldersMade_;  // by renames, to be removed again by an undo
  struct TPendingRename {
    std::uint32_t entry = 0;
    std::uint64_t device = 0, inode = 0;
    std::string keptPath;  // the file it is to replace, kept; empty when none
    std::int64_t keptSize = 0;
  };
  std::map<std::string, std::uint32_t> pendingTags_;
  std::map<std::string, TPendingRename> pendingRenames_;
  // The regions the last entry kept, for the after record of a write that tells only the
  // end it changed.
  struct TKeptBefore {
    std::uint32_t entry = 0;
    std::int64_t size = 0;
    std::vector<std::uint8_t> leading, trailing;
  } kept_;
  TReadFile reader_;  // reused for every file, with its buffers
  std::vector<std::uint8_t> leading_, trailing_;
  std::vector<std::uint8_t> deferred_;
};
