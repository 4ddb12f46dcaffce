// A real run's rows held against its preview's: what counts as coming out otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RunPlan.h"

namespace {

TPlanRow Row(std::string path, TPlanStatus status = TPlanStatus::Changes,
             std::string newPath = "") {
  TPlanRow row;
  row.path = std::move(path);
  row.status = status;
  row.newPath = std::move(newPath);
  return row;
}

TPlanRow WithField(TPlanRow row, std::string oldValue) {
  row.fields = {{"ID3v2 Artist", std::move(oldValue), "New", "ID3v2", 0, "TPE1"}};
  return row;
}

struct TCase {
  const char* name;
  std::vector<TPlanRow> previewed, done;
  bool allReached;
  std::vector<std::string> differing;  // paths, in the order given
};

TPlanRow Declined(TPlanRow row) {
  row.status = TPlanStatus::Skipped;
  row.declined = true;
  return row;
}

TPlanRow Folder(TPlanRow row) {
  row.folder = true;
  return row;
}

TPlanRow Reason(TPlanRow row, std::string reason) {
  row.reason = std::move(reason);
  return row;
}

const TCase kCases[] = {
    {"SameRows",
     {Row("/m/a", TPlanStatus::Changes, "/m/b"), Row("/m/c")},
     {Row("/m/a", TPlanStatus::Changes, "/m/b"), Row("/m/c")},
     true,
     {}},
    {"OtherStatus", {Row("/m/a")}, {Row("/m/a", TPlanStatus::Fails)}, true, {"/m/a"}},
    {"OtherNewName",
     {Row("/m/a", TPlanStatus::Changes, "/m/b")},
     {Row("/m/a", TPlanStatus::Changes, "/m/c")},
     true,
     {"/m/a"}},
    {"OtherFieldValues",
     {WithField(Row("/m/a"), "Old")},
     {WithField(Row("/m/a"), "Other")},
     true,
     {"/m/a"}},
    {"OnlyTheReasonDiffers",
     {Reason(Row("/m/a", TPlanStatus::Fails), "would fail")},
     {Reason(Row("/m/a", TPlanStatus::Fails), "failed")},
     true,
     {}},
    {"DeclinedAtItsQuestion", {Row("/m/a")}, {Declined(Row("/m/a"))}, true, {}},
    {"NotInThePreview", {Row("/m/a")}, {Row("/m/a"), Row("/m/z")}, true, {"/m/z"}},
    {"GoneBeforeTheRun", {Row("/m/a"), Row("/m/b")}, {Row("/m/b")}, true, {"/m/a"}},
    {"NotReachedInAStoppedRun", {Row("/m/a"), Row("/m/b")}, {Row("/m/a")}, false, {}},
    {"FolderAndFileOfOnePath",
     {Row("/m/x"), Folder(Row("/m/x", TPlanStatus::Changes, "/m/y"))},
     {Folder(Row("/m/x", TPlanStatus::Changes, "/m/z")), Row("/m/x")},
     true,
     {"/m/x"}},
};

class ComparePlan : public ::testing::TestWithParam<TCase> {};

TEST_P(ComparePlan, NamesEachRowThatCameOutOtherwise) {
  const TCase& c = GetParam();
  std::vector<std::string> differing;
  for (const TPlanDifference& d : ComparePlanRows(c.previewed, c.done, c.allReached)) {
    differing.push_back(d.path);
    EXPECT_TRUE(d.previewed || d.done);
  }
  EXPECT_EQ(differing, c.differing);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComparePlan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComparePlan, TheFolderRowIsToldApart) {
  const auto d = ComparePlanRows({Folder(Row("/m", TPlanStatus::Changes, "/A"))},
                                 {Folder(Row("/m", TPlanStatus::Changes, "/B"))}, true);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].folder);
  EXPECT_EQ(d[0].previewed->newPath, "/A");
  EXPECT_EQ(d[0].done->newPath, "/B");
}

}  // namespace
