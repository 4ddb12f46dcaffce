#include "core/RunPlan.h"

#include <map>
#include <utility>

std::string_view PlanStatusKey(TPlanStatus status) {
  switch (status) {
    case TPlanStatus::Changes:
      return "changes";
    case TPlanStatus::Unchanged:
      return "unchanged";
    case TPlanStatus::Skipped:
      return "skipped";
    case TPlanStatus::Fails:
      return "fails";
    case TPlanStatus::CaseOnly:
      return "case-only";
    case TPlanStatus::CollidesInBatch:
      return "collides-batch";
    case TPlanStatus::CollidesExisting:
      return "collides-existing";
    case TPlanStatus::ReplacesExisting:
      return "replaces-existing";
    case TPlanStatus::TooLong:
      return "too-long";
  }
  return "unchanged";
}

namespace {

bool SameOutcome(const TPlanRow& a, const TPlanRow& b) {
  return a.status == b.status && a.newPath == b.newPath && a.fields == b.fields;
}

}  // namespace

std::vector<TPlanDifference> ComparePlanRows(const std::vector<TPlanRow>& previewed,
                                             const std::vector<TPlanRow>& done, bool allReached) {
  // A file and a folder of the same path are two rows.
  std::map<std::pair<std::string, bool>, const TPlanRow*> byPath;
  for (const TPlanRow& row : previewed) byPath.emplace(std::pair{row.path, row.folder}, &row);
  std::vector<TPlanDifference> out;
  for (const TPlanRow& row : done) {
    const auto hit = byPath.find({row.path, row.folder});
    const TPlanRow* before = hit == byPath.end() ? nullptr : hit->second;
    if (hit != byPath.end()) byPath.erase(hit);
    if (row.declined || (before != nullptr && SameOutcome(*before, row))) continue;
    TPlanDifference d{row.path, row.folder, std::nullopt, row};
    if (before != nullptr) d.previewed = *before;
    out.push_back(std::move(d));
  }
  if (!allReached) return out;
  for (const TPlanRow& row : previewed)
    if (byPath.count({row.path, row.folder}) > 0)
      out.push_back(TPlanDifference{row.path, row.folder, row, std::nullopt});
  return out;
}
