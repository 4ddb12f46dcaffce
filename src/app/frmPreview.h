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
class QTreeWidgetItem;

// What a preview found, shown before anything changes: the counts at the top, then one row
// per file (its path below the folder, what would change, the status with its reason).
// Apply accepts the window (the caller then runs the real operation, which checks every
// file again when it reaches it); Close rejects it and nothing happens.
class Tfrm_Preview : public QDialog {
  Q_OBJECT

 public:
  // The groups of the counts and of the filter; every status belongs to exactly one.
  // gDiffers, no status's group, only after MarkDifferences: the rows that came out otherwise.
  enum TGroup {
    gAll,
    gChanges,
    gUnchanged,
    gSkipped,
    gFails,
    gCollisions,
    kGroupCount,
    gDiffers = kGroupCount
  };
  static TGroup GroupOf(TPlanStatus status);

  // `folder` is the folder the run was started on: paths below it are shown as "./sub/x.mp3".
  Tfrm_Preview(const std::string& folder, const std::vector<TPlanRow>& rows,
               const TRunSummary& summary, QWidget* owner = nullptr);

  // The file rows of `group`; the folder rows (a rename's folder step) are counted apart, as
  // a run counts them.
  std::size_t Count(TGroup group) const { return counts_[group]; }
  std::size_t FolderCount(TGroup group) const { return folderCounts_[group]; }
  // Turns the window, made with the rows of the real run that Apply started, into the
  // account of what came out otherwise than previewed: those rows are marked (bold, with what
  // the preview said), the previewed files the run did not find are added, only they are
  // shown at first, and there is nothing to apply.
  void MarkDifferences(const std::vector<TPlanDifference>& differences);
  bool Marked(const QTreeWidgetItem* item) const;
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

  // kPreviewColumn, shown after MarkDifferences only: what the preview said of a marked row.
  enum TColumn { kFileColumn, kChangeColumn, kStatusColumn, kPreviewColumn };

 private:
  void BuildLayout();
  void ApplyCaptions(const TRunSummary& summary);
  QTreeWidgetItem* AddRow(const TPlanRow& row);
  std::string ChangeText(const TPlanRow& row) const;
  void FitColumns();
  void Mark(QTreeWidgetItem* item, const std::string& previewed);

  std::string folder_;
  std::array<std::size_t, kGroupCount + 1> counts_{}, folderCounts_{};
};

// A row's status as the window shows it, with its reason: "skipped (no tag)".
std::string PlanStatusText(const TPlanRow& row);
// How many files (and whether the folder) came out otherwise than previewed: "2 files
// differed from the preview". The folder's row is not a file, as in a run's counts.
std::string DifferenceSummary(const std::vector<TPlanDifference>& differences);
