#include "tools/UnfilledFilter.h"

namespace {

constexpr TagFieldMask kID3v1Fields = 0x7F;

struct TTally {
  int active = 0;
  int holding = 0;
  void Add(bool holds) {
    ++active;
    if (holds) ++holding;
  }
};

// One criterion per checked field box: the field is not filled.
void AddFieldCriteria(TTally& t, TagFieldMask checked, TagFieldMask filled) {
  for (int f = 0; f < kTagFieldCount; ++f) {
    const TagFieldMask bit = TagFieldBit(f);
    if ((checked & bit) != 0) t.Add((filled & bit) == 0);
  }
}

}  // namespace

bool IsUnfilledShown(const TUnfilledFiles_FileInfo& record, const TUnfilledCriteria& criteria) {
  TTally t;
  if (criteria.Tag1)
    t.Add(!record.HasV1);
  else
    AddFieldCriteria(t, criteria.Fields1 & kID3v1Fields, record.FilledV1);
  if (criteria.Tag2)
    t.Add(!record.HasV2);
  else
    AddFieldCriteria(t, criteria.Fields2, record.FilledV2);
  return criteria.JoinAnd ? t.holding == t.active : t.holding > 0;
}

std::vector<std::size_t> FilterUnfilledFiles(std::span<const TUnfilledFiles_FileInfo> records,
                                             const TUnfilledCriteria& criteria) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (IsUnfilledShown(records[i], criteria)) shown.push_back(i);
  return shown;
}

std::string UnfilledDisplayPath(const std::string& fileName, const std::string& folder) {
  if (folder.empty()) return fileName;
  const std::size_t at = fileName.find(folder);
  if (at == std::string::npos) return fileName;
  return fileName.substr(0, at) + "." + fileName.substr(at + folder.size());
}

void TUnfilledFilesList::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

void TUnfilledFilesList::Reserve(std::size_t count) {
  std::lock_guard lock(mutex_);
  records_.reserve(count);
}

void TUnfilledFilesList::Append(TUnfilledFiles_FileInfo record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::size_t TUnfilledFilesList::Size() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::vector<TUnfilledFiles_FileInfo> TUnfilledFilesList::Shown(
    const TUnfilledCriteria& criteria) const {
  std::lock_guard lock(mutex_);
  std::vector<TUnfilledFiles_FileInfo> out;
  for (std::size_t i : FilterUnfilledFiles(records_, criteria)) out.push_back(records_[i]);
  return out;
}
