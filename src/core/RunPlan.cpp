#include "core/RunPlan.h"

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
