#pragma once
// Which records the unfilled-files finder lists, for the window and the command line alike,
// and the record list its loader fills while the window may already filter it.

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "tools/clUnfilledFiles_FileInfo.h"
#include "writing/TagFields.h"

// The check boxes of the finder. A tag box checked: "the file has no such tag" is a
// criterion and that version's field boxes are not. A tag box unchecked: each checked field
// box of that version is a criterion, "the field is not filled".
struct TUnfilledCriteria {
  bool JoinAnd = true;  // false: OR
  bool Tag1 = true;
  TagFieldMask Fields1 = 0;  // ID3v1 field boxes checked (only the seven ID3v1 bits count)
  bool Tag2 = true;
  TagFieldMask Fields2 = 0;  // ID3v2 field boxes checked
};

// AND: every active criterion holds, and with none every record is shown. OR: at least one
// holds, and with none no record is shown.
bool IsUnfilledShown(const TUnfilledFiles_FileInfo& record, const TUnfilledCriteria& criteria);
// Indices of the records shown, in list order.
std::vector<std::size_t> FilterUnfilledFiles(std::span<const TUnfilledFiles_FileInfo> records,
                                             const TUnfilledCriteria& criteria);
// The path as the finder lists it: the first occurrence of the folder replaced by "."
// (case-sensitive), so "./sub/x.mp3".
std::string UnfilledDisplayPath(const std::string& fileName, const std::string& folder);

// The records of one load. The loader appends on its thread while the window filters on its
// own; both take the lock, so a filter pass sees whole records only.
class TUnfilledFilesList {
 public:
  void Clear();
  void Reserve(std::size_t count);
  void Append(TUnfilledFiles_FileInfo record);
  std::size_t Size() const;
  // Copies of the records shown, in list order, taken in one pass under the lock.
  std::vector<TUnfilledFiles_FileInfo> Shown(const TUnfilledCriteria& criteria) const;

 private:
  mutable std::mutex mutex_;
  std::vector<TUnfilledFiles_FileInfo> records_;
};
