#pragma once

#include <QDialog>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/OperationHost.h"
#include "core/RunPlan.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// What a preview found, shown before anything changes: the counts at the top, then one row
// per file (its path below the folder, what would change, the status with its reason).
// Apply accepts the window (the caller then runs the real operation, which checks every
// file again when it reaches it); Close rejects it and nothing happens.
class Tfrm_Preview : public QDialog {
  Q_OBJECT

 public:
  // The groups of the counts and of the filter; every status belongs to exactly one.
  enum TGroup { gAll, gChanges, gUnchanged, gSkipped, gFails, gCollisions, kGroupCount };
  static TGroup GroupOf(TPlanStatus status);

  // `folder` is the folder the run was started on: paths below it are shown as "./sub/x.mp3".
  Tfrm_Preview(const std::string& folder, const std::vector<TPlanRow>& rows,
               const TRunSummary& summary, QWidget* owner = nullptr);

  std::size_t Count(TGroup group) const { return counts_[group]; }
  // Shows only the rows of `group` (gAll: every row); what the filter box does.
  void ShowGroup(TGroup group);
  // A path as a row shows it.
  std::string ShownPath(const std::string& path) const;

  QLabel* lbl_Counts = nullptr;
  QLabel* lbl_Filter = nullptr;
  QComboBox* cb_Filter = nullptr;  // item data: the TGroup
  QTreeWidget* lv_Files = nullptr;
  QPushButton* btn_Apply = nullptr;
  QPushButton* btn_Close = nullptr;

  enum TColumn { kFileColumn, kChangeColumn, kStatusColumn };

 private:
  void BuildLayout();
  void ApplyCaptions(const TRunSummary& summary);
  void AddRow(const TPlanRow& row);
  std::string ChangeText(const TPlanRow& row) const;

  std::string folder_;
  std::array<std::size_t, kGroupCount> counts_{};
};

// A row's status as the window shows it, with its reason: "skipped (no tag)".
std::string PlanStatusText(const TPlanRow& row);
