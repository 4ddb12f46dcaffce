#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/TagChange.h"

// A preview run computes, for every file, what the real run would do, and changes nothing.
// Each file (and a renamed folder) it reached gives one row.
enum class TPlanStatus {
  Changes,           // the file would be written, renamed or have a tag removed
  Unchanged,         // nothing to change
  Skipped,           // reason: no tag, a blank field, no match of the expression, ...
  Fails,             // reason: a damaged tag, no write access, a name too long, ...
  CaseOnly,          // a rename that changes only the case of letters (a change)
  CollidesInBatch,   // the new name is another file of this run's (reason names it); fails
  CollidesExisting,  // the new name is an existing file the overwrite rules keep; fails
  ReplacesExisting,  // the new name is an existing file the overwrite rules replace
  TooLong,           // the new name is too long for the file system; fails
};

// The status as the command line and the JSON rows write it: "changes", "unchanged",
// "skipped", "fails", "case-only", "collides-batch", "collides-existing",
// "replaces-existing", "too-long".
std::string_view PlanStatusKey(TPlanStatus status);

struct TPlanRow {
  std::string path;  // full path of the file (or folder) the run reached
  bool folder = false;
  TPlanStatus status = TPlanStatus::Unchanged;
  std::string newPath;             // renames: the full new path
  std::vector<TTagChange> fields;  // writes and removals: each field's old and new value
  std::string reason;              // why it is skipped, fails or collides
  bool declined = false;           // a real run: the user said no to the file's question
};

// A file (or the folder) that a real run did otherwise than its preview said, or reached
// with no row in the preview, or (in a run that reached all its files) did not reach.
struct TPlanDifference {
  std::string path;
  bool folder = false;
  std::optional<TPlanRow> previewed;  // none: the preview had no row of it
  std::optional<TPlanRow> done;       // none: the run did not reach it
};

// The rows of a run held against its preview's, by path: the status, the new path and the
// fields. A file the user declined at its question is not a difference; nor, in a run that
// did not reach all its files (`allReached` false), a previewed file it did not reach.
// In the order of the run's rows, then the preview's rows not reached.
std::vector<TPlanDifference> ComparePlanRows(const std::vector<TPlanRow>& previewed,
                                             const std::vector<TPlanRow>& done, bool allReached);
