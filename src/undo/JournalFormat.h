#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/RunJournal.h"

// The file of one run's journal: a header (magic, version) and records stored one after the
// other, each [length u32][type u8][payload][check u32], big-endian, into space reserved
// ahead (zeros). Zeros after the last record are that space, not yet used (a run killed
// before its end leaves them); a record cut short or damaged (a run killed while storing
// it) ends the readable part, and what follows it is ignored.
namespace journal {

inline constexpr char kMagic[8] = {'R', 'Z', 'J', 'O', 'U', 'R', 'N', 'L'};
inline constexpr std::uint16_t kVersion = 3;
// The oldest version still read: its records are those of this one without the patches and
// plans of tag entries.
inline constexpr std::uint16_t kOldestVersion = 2;
inline constexpr std::size_t kHeaderSize = 12;  // magic, version u16, reserved u16
// No record is larger: a bigger length is damage, not a record.
inline constexpr std::uint32_t kMaxRecord = 0x40000000u;

enum class TRecordType : std::uint8_t {
  Run = 1,              // the run: when it began, its description
  TagBefore = 2,        // a file's tag regions before a tag change
  TagAfter = 3,         // what the change left
  RenameBefore = 4,     // a rename about to happen
  RenameAfter = 5,      // whether it did
  FoldersMade = 6,      // folders a rename is about to make for its target
  RunEnd = 7,           // the run ended (not killed)
  UndoneBy = 8,         // appended later: an undo run took this run back
  Kept = 9,             // the file an overwriting rename replaces, kept in the journal's folder
  Refilled = 10,        // an undo put a kept file back at the name a rename gave up
  FoldersNotMade = 11,  // folders of the record before that the run did not make after all
};

struct TRunRecord {
  std::int64_t startedNs = 0;  // wall-clock time, ns since 1970
  std::uint32_t pid = 0;
  std::string description;
};

// What a tag change was to leave at the ends its entry kept (told by the writer before it
// wrote): for the undo of a run killed before the change's after record.
struct TTagPlan {
  std::int64_t size = 0;
  std::int64_t leading = 0, trailing = 0;  // the new regions' lengths
  std::uint64_t leadingHash = 0;           // Hash64OfPadded of the new leading region
  std::uint64_t hash = 0;                  // HashTagRegions of both new regions
};

struct TTagBefore {
  std::uint32_t entry = 0;  // numbers the entries of the run from 1
  TTagEnds ends;            // the ends kept; one not kept is empty below (FindTagRegions)
  std::string path;         // absolute
  std::int64_t size = 0;
  std::vector<std::uint8_t> leading;  // [0, a); empty with a patch
  // A leading tag written in place keeps only the bytes the write replaced: `patchOld` at
  // `patchAt` (and the `patchNew` it wrote there), in a region `leadingLength` long. The rest
  // of the old region is what the change left there.
  bool patch = false;
  std::int64_t leadingLength = 0;
  std::uint32_t patchAt = 0;
  std::vector<std::uint8_t> patchOld, patchNew;
  std::vector<std::uint8_t> trailing;  // [b, size)
  std::optional<TTagPlan> planned;
  // The old leading region's length, whichever way it is kept.
  std::int64_t LeadingLength() const {
    return patch ? leadingLength : static_cast<std::int64_t>(leading.size());
  }
};

struct TTagAfter {
  std::uint32_t entry = 0;
  bool done = false;
  std::int64_t size = 0;
  // The modification time the change left; with `earliestNs` set, the latest it can be, and
  // the file's time must lie in [earliestNs, mtimeNs]: a later change gives it a later time,
  // a time set back falls before.
  std::int64_t mtimeNs = 0;
  std::int64_t earliestNs = 0;
  std::int64_t leading = 0;  // the new regions' lengths, of the ends kept before
  std::int64_t trailing = 0;
  std::uint64_t hash = 0;  // HashTagRegions of the new regions
  // The file's identity when the journal looked at it (0 when it did not), so that a later
  // undo knows the file it built again, also under another name.
  std::uint64_t device = 0, inode = 0;
  bool TimeFits(std::int64_t fileMtimeNs) const {
    return earliestNs != 0 ? fileMtimeNs >= earliestNs && fileMtimeNs <= mtimeNs
                           : fileMtimeNs == mtimeNs;
  }
};

struct TRenameBefore {
  std::uint32_t entry = 0;
  bool folder = false;
  bool replaces = false;  // a file stood at the new name and the rename may replace it
  std::string oldPath, newPath;
  std::uint64_t device = 0, inode = 0;
};

struct TRenameAfter {
  std::uint32_t entry = 0;
  bool done = false;
  std::uint64_t device = 0, inode = 0;
};

// Written with the RenameBefore of its rename, once the file is kept, under KeptName in the
// journal's folder.
struct TKept {
  std::uint32_t entry = 0;  // the rename that replaces it
  bool linked = false;      // a second name of the file itself (same file system), not a copy
  std::int64_t size = 0;
  std::uint32_t mode = 0;               // the replaced file's permission bits
  std::int64_t mtimeNs = 0;             // and its modification time
  std::uint64_t device = 0, inode = 0;  // of the kept file
};

// The rename `entry` of an undo gave a file back its old name and then put the kept file
// that rename's run had replaced at the name it left: an undo of the undo may replace that
// file (keeping it again), as long as it is still this one.
struct TRefilled {
  std::uint32_t entry = 0;
  std::uint64_t device = 0, inode = 0;  // of the file put back
};

// Written before the folders are made, as part of the entry that follows; a FoldersNotMade
// record after it names those that were not (made meanwhile by another, or a failure).
struct TFoldersMade {
  std::vector<std::string> folders;  // outermost first
  bool notMade = false;              // a FoldersNotMade record
};

struct TUndoneBy {
  std::string runId;  // empty when the undo run kept no journal
  std::int64_t atNs = 0;
};

std::vector<std::uint8_t> FileHeader();
// One whole record.
std::vector<std::uint8_t> Encode(const TRunRecord& r);
// The entries of a tag change, one pair for each file of a run: built in `reuse`'s storage.
std::vector<std::uint8_t> Encode(const TTagBefore& r, std::vector<std::uint8_t> reuse = {});
std::vector<std::uint8_t> Encode(const TTagAfter& r, std::vector<std::uint8_t> reuse = {});
std::vector<std::uint8_t> Encode(const TRenameBefore& r);
std::vector<std::uint8_t> Encode(const TRenameAfter& r);
std::vector<std::uint8_t> Encode(const TFoldersMade& r);
std::vector<std::uint8_t> EncodeRunEnd(std::int64_t atNs);
std::vector<std::uint8_t> Encode(const TUndoneBy& r);
std::vector<std::uint8_t> Encode(const TKept& r);
std::vector<std::uint8_t> Encode(const TRefilled& r);
// The name in the journal's folder of the file the rename `entry` of run `runId` replaces.
std::string KeptName(const std::string& runId, std::uint32_t entry);
// The run a name of the journal's folder keeps a file for; empty when it is no kept file.
std::string KeptFileRun(std::string_view name);

// A journal file as read: its records in file order, up to the first damaged one.
struct TParsedJournal {
  std::optional<TRunRecord> run;
  struct TEntry {
    // Exactly one of the two befores is set; `tagAfter` / `renameAfter` when told.
    std::optional<TTagBefore> tagBefore;
    std::optional<TTagAfter> tagAfter;
    std::optional<TRenameBefore> renameBefore;
    std::optional<TRenameAfter> renameAfter;
    std::optional<TKept> kept;                // with a rename that replaces a file
    std::optional<TRefilled> refilled;        // with a rename of an undo
    std::optional<TFoldersMade> foldersMade;  // a folder record stands alone
  };
  std::vector<TEntry> entries;  // in the order the changes were made
  bool ended = false;           // a RunEnd record
  std::optional<TUndoneBy> undoneBy;
  bool damagedTail = false;     // bytes after the last sound record that are not all zeros
  std::size_t soundLength = 0;  // where the last sound record ends
  // A sound record follows the damaged one: the file was damaged, not cut short by a kill,
  // and the records after `soundLength` are lost to the undo.
  bool damaged = false;
  std::int64_t endedNs = 0;
};

// What the header of a journal file tells.
enum class THeaderState {
  Sound,         // a journal of this version or of an older one still read
  NoJournal,     // too short, or neither a journal's header nor its first record
  Damaged,       // the header is damaged, its first record is sound
  OtherVersion,  // a journal of another format
};
THeaderState CheckHeader(std::span<const std::uint8_t> data, std::uint16_t& version);

// Parses the bytes of a journal file; nullopt when they do not begin with the header.
// `withTagBytes` false leaves the regions' bytes out (a listing needs only the counts).
std::optional<TParsedJournal> Parse(std::span<const std::uint8_t> data, bool withTagBytes = true);

}  // namespace journal
