#include "app/frmPreview.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/clTrans.h"
#include "core/frmOperationHost.h"
#include "core/functions.h"

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 440;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string Tr(const char* section, const char* key, const char* def) {
  return Translator.Translate(key, section, def);
}

std::string StatusCaption(TPlanStatus status) {
  switch (status) {
    case TPlanStatus::Changes:
      return Tr("Preview", "StatusChanges", "changes");
    case TPlanStatus::Unchanged:
      return Tr("Preview", "StatusUnchanged", "unchanged");
    case TPlanStatus::Skipped:
      return Tr("Preview", "StatusSkipped", "skipped");
    case TPlanStatus::Fails:
      return Tr("Preview", "StatusFails", "would fail");
    case TPlanStatus::CaseOnly:
      return Tr("Preview", "StatusCaseOnly", "case-only change");
    case TPlanStatus::CollidesInBatch:
      return Tr("Preview", "StatusCollidesInBatch", "collides with another file of this batch");
    case TPlanStatus::CollidesExisting:
      return Tr("Preview", "StatusCollidesExisting", "collides with an existing file");
    case TPlanStatus::ReplacesExisting:
      return Tr("Preview", "StatusReplacesExisting", "replaces an existing file");
    case TPlanStatus::TooLong:
      return Tr("Preview", "StatusTooLong", "name too long");
  }
  return {};
}

// Item data: the row's group (UserRole) and whether it is marked (kMarkRole).
constexpr int kMarkRole = Qt::UserRole + 1;

}  // namespace

std::string DifferenceSummary(const std::vector<TPlanDifference>& differences) {
  std::size_t files = 0;
  bool folder = false;
  for (const TPlanDifference& d : differences) {
    if (d.folder)
      folder = true;
    else
      ++files;
  }
  const std::string n = std::to_string(files);
  if (files == 0)
    return folder ? Tr("Preview", "DifferedFolder", "The folder differed from the preview") : "";
  if (files == 1)
    return folder ? Tr("Preview", "DifferedFileAndFolder",
                       "1 file and the folder differed from the preview")
                  : Tr("Preview", "DifferedFile", "1 file differed from the preview");
  return FormatText(folder ? Tr("Preview", "DifferedFilesAndFolder",
                                "%d files and the folder differed from the preview")
                           : Tr("Preview", "DifferedFiles", "%d files differed from the preview"),
                    {n});
}

std::string PlanStatusText(const TPlanRow& row) {
  // "replaces the existing x.mp3" says it all.
  if (row.status == TPlanStatus::ReplacesExisting && !row.reason.empty()) return row.reason;
  std::string text = StatusCaption(row.status);
  if (!row.reason.empty()) text += " (" + row.reason + ")";
  return text;
}

Tfrm_Preview::TGroup Tfrm_Preview::GroupOf(TPlanStatus status) {
  switch (status) {
    case TPlanStatus::Changes:
    case TPlanStatus::CaseOnly:
      return gChanges;
    case TPlanStatus::Unchanged:
      return gUnchanged;
    case TPlanStatus::Skipped:
      return gSkipped;
    case TPlanStatus::Fails:
    case TPlanStatus::TooLong:
      return gFails;
    case TPlanStatus::CollidesInBatch:
    case TPlanStatus::CollidesExisting:
    case TPlanStatus::ReplacesExisting:
      return gCollisions;
  }
  return gFails;
}

Tfrm_Preview::Tfrm_Preview(const std::string& folder, const std::vector<TPlanRow>& rows,
                           const TRunSummary& summary, QWidget* owner)
    : QDialog(owner), folder_(folder) {
  setObjectName(QStringLiteral("frm_Preview"));
  BuildLayout();
  for (const TPlanRow& row : rows) AddRow(row);
  FitColumns();
  for (const TPlanRow& row : rows) ++(row.folder ? folderCounts_ : counts_)[gAll];
  ApplyCaptions(summary);
  // Sorted by the path at first; a click on a header sorts by that column.
  lv_Files->setSortingEnabled(true);
  lv_Files->sortByColumn(kFileColumn, Qt::AscendingOrder);
  // Apply only when there is something to apply: a replacing rename is a change too.
  btn_Apply->setEnabled(counts_[gChanges] > 0 || folderCounts_[gChanges] > 0 ||
                        std::any_of(rows.begin(), rows.end(), [](const TPlanRow& r) {
                          return r.status == TPlanStatus::ReplacesExisting;
                        }));
  connect(cb_Filter, &QComboBox::currentIndexChanged, this,
          [this] { ShowGroup(static_cast<TGroup>(cb_Filter->currentData().toInt())); });
  connect(btn_Apply, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_Preview::BuildLayout() {
  setModal(true);
  resize(kWidth, kHeight);
  lbl_Counts = new QLabel;
  lbl_Counts->setObjectName(QStringLiteral("lbl_Counts"));
  lbl_Counts->setWordWrap(true);
  lbl_Filter = new QLabel;
  lbl_Filter->setObjectName(QStringLiteral("lbl_Filter"));
  cb_Filter = new QComboBox;
  cb_Filter->setObjectName(QStringLiteral("cb_Filter"));
  lbl_Filter->setBuddy(cb_Filter);
  lv_Files = new QTreeWidget;
  lv_Files->setObjectName(QStringLiteral("lv_Files"));
  lv_Files->setColumnCount(4);
  lv_Files->setColumnHidden(kPreviewColumn, true);
  lv_Files->setRootIsDecorated(false);
  lv_Files->setAlternatingRowColors(true);
  lv_Files->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_Files->setWordWrap(false);
  lv_Files->header()->setStretchLastSection(true);
  btn_Apply = new QPushButton;
  btn_Apply->setObjectName(QStringLiteral("btn_Apply"));
  btn_Close = new QPushButton;
  btn_Close->setObjectName(QStringLiteral("btn_Close"));
  btn_Close->setDefault(true);  // Enter never changes files by accident

  auto* filter = new QHBoxLayout;
  filter->addWidget(lbl_Filter);
  filter->addWidget(cb_Filter);
  filter->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_Apply);
  buttons->addWidget(btn_Close);
  auto* column = new QVBoxLayout(this);
  column->addWidget(lbl_Counts);
  column->addLayout(filter);
  column->addWidget(lv_Files, 1);
  column->addLayout(buttons);
}

void Tfrm_Preview::ApplyCaptions(const TRunSummary& summary) {
  setWindowTitle(Q(Tr("Preview", "Caption", "Preview")));
  const std::string unchanged = Tr("Preview", "CountUnchanged", "%d unchanged");
  const std::string skipped = Tr("Preview", "CountSkipped", "%d skipped");
  const std::string fails = Tr("Preview", "CountFails", "%d would fail");
  // Each group's words: for one row, and for any other number.
  const std::pair<TGroup, std::pair<std::string, std::string>> words[] = {
      {gChanges,
       {Tr("Preview", "CountChange", "1 change"), Tr("Preview", "CountChanges", "%d changes")}},
      {gUnchanged, {unchanged, unchanged}},
      {gSkipped, {skipped, skipped}},
      {gFails, {fails, fails}},
      {gCollisions,
       {Tr("Preview", "CountCollision", "1 collision"),
        Tr("Preview", "CountCollisions", "%d collisions")}},
  };
  std::string counts, folders;
  for (const auto& [group, word] : words) {
    counts += (counts.empty() ? "" : ", ") + CountText(counts_[group], word.first, word.second);
    // The folder's outcome alone: it is one row, mostly.
    if (folderCounts_[group] > 0)
      folders +=
          (folders.empty() ? "" : ", ") + CountText(folderCounts_[group], word.first, word.second);
  }
  if (summary.stopped) {
    counts =
        FormatText(summary.files == 1 ? Tr("Preview", "StoppedOne", "Stopped after %d of %d file")
                                      : Tr("Preview", "Stopped", "Stopped after %d of %d files"),
                   {std::to_string(summary.Reached()), std::to_string(summary.files)}) +
        ": " + counts;
  }
  if (folderCounts_[gAll] > 0)
    counts += "; " + (folderCounts_[gAll] == 1
                          ? FormatText(Tr("Preview", "CountOneFolder", "1 folder: %s"), {folders})
                          : FormatText(Tr("Preview", "CountFolders", "%d folders: %s"),
                                       {std::to_string(folderCounts_[gAll]), folders}));
  lbl_Counts->setText(Q(counts));
  lbl_Filter->setText(Q(Tr("Preview", "Filter", "&Show:")));
  const std::pair<TGroup, std::string> items[] = {
      {gAll, Tr("Preview", "FilterAll", "all files")},
      {gChanges, Tr("Preview", "FilterChanges", "changes")},
      {gUnchanged, Tr("Preview", "FilterUnchanged", "unchanged")},
      {gSkipped, Tr("Preview", "FilterSkipped", "skipped")},
      {gFails, Tr("Preview", "FilterFails", "would fail")},
      {gCollisions, Tr("Preview", "FilterCollisions", "collisions")},
  };
  for (const auto& [group, text] : items) cb_Filter->addItem(Q(text), static_cast<int>(group));
  lv_Files->setHeaderLabels({Q(Tr("Preview", "FileColumn", "File")),
                             Q(Tr("Preview", "ChangeColumn", "Change")),
                             Q(Tr("Preview", "StatusColumn", "Status")),
                             Q(Tr("Preview", "PreviewColumn", "In the preview"))});
  btn_Apply->setText(Q(Tr("Preview", "ApplyButton", "&Apply")));
  btn_Close->setText(Q(Tr("Preview", "CloseButton", "&Close")));
}

std::string Tfrm_Preview::ShownPath(const std::string& path) const {
  if (path == folder_) return ".";
  const std::string below = folder_.empty() || folder_.back() == '/' ? folder_ : folder_ + "/";
  if (!below.empty() && path.compare(0, below.size(), below) == 0)
    return "./" + path.substr(below.size());
  return path;
}

// The paths and the changes are what a preview is read for: their columns take the width
// their texts need, up to a limit; the status takes the rest.
void Tfrm_Preview::FitColumns() {
  constexpr int kWidest = 560;
  for (int column : {kFileColumn, kChangeColumn, kPreviewColumn}) {
    if (lv_Files->isColumnHidden(column)) continue;
    lv_Files->resizeColumnToContents(column);
    lv_Files->setColumnWidth(column, std::min(lv_Files->columnWidth(column), kWidest));
  }
}

std::string Tfrm_Preview::ChangeText(const TPlanRow& row) const {
  // A renamed folder is the run's own folder or one beside it: shown as its neighbours.
  if (row.folder && !row.newPath.empty() && row.path == folder_) {
    const std::size_t slash = folder_.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : folder_.substr(0, slash + 1);
    if (!parent.empty() && row.newPath.compare(0, parent.size(), parent) == 0 &&
        row.newPath.find('/', parent.size()) == std::string::npos)
      return "→ ../" + row.newPath.substr(parent.size());
  }
  if (!row.newPath.empty()) return "→ " + ShownPath(row.newPath);
  std::string text;
  for (const TTagChange& change : row.fields) {
    if (!text.empty()) text += "\n";
    if (change.key == "tag") {
      text += TagChangeField(change) + ": " + Tr("Preview", "TagRemoved", "removed");
    } else {
      text +=
          TagChangeField(change) + ": \"" + change.oldValue + "\" → \"" + change.newValue + "\"";
    }
  }
  return text;
}

QTreeWidgetItem* Tfrm_Preview::AddRow(const TPlanRow& row) {
  const TGroup group = GroupOf(row.status);
  ++(row.folder ? folderCounts_ : counts_)[group];
  auto* item = new QTreeWidgetItem(lv_Files);
  item->setText(kFileColumn, Q(ShownPath(row.path)));
  item->setToolTip(kFileColumn, Q(row.path));
  item->setText(kChangeColumn, Q(ChangeText(row)));
  item->setText(kStatusColumn, Q(PlanStatusText(row)));
  item->setData(kFileColumn, Qt::UserRole, static_cast<int>(group));
  return item;
}

bool Tfrm_Preview::Marked(const QTreeWidgetItem* item) const {
  return item->data(kFileColumn, kMarkRole).toBool();
}

void Tfrm_Preview::Mark(QTreeWidgetItem* item, const std::string& previewed) {
  item->setData(kFileColumn, kMarkRole, true);
  item->setText(kPreviewColumn, Q(previewed));
  for (int c = 0; c < lv_Files->columnCount(); ++c) {
    QFont font = item->font(c);
    font.setBold(true);
    item->setFont(c, font);
  }
  ++counts_[gDiffers];
}

void Tfrm_Preview::MarkDifferences(const std::vector<TPlanDifference>& differences) {
  auto said = [this](const TPlanRow& row) {
    const std::string change = ChangeText(row);
    return PlanStatusText(row) + (change.empty() ? "" : ": " + change);
  };
  lv_Files->setSortingEnabled(false);  // rows are looked up and added by position
  for (const TPlanDifference& d : differences) {
    if (!d.done) {  // previewed, and gone when the run looked for it
      auto* item = new QTreeWidgetItem(lv_Files);
      item->setText(kFileColumn, Q(ShownPath(d.path)));
      item->setToolTip(kFileColumn, Q(d.path));
      item->setText(kStatusColumn, Q(Tr("Preview", "NotFound", "not found by the run")));
      item->setData(kFileColumn, Qt::UserRole, -1);  // in no group of the counts
      Mark(item, said(*d.previewed));
      continue;
    }
    for (int i = 0; i < lv_Files->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = lv_Files->topLevelItem(i);
      if (item->toolTip(kFileColumn) != Q(d.path) || Marked(item)) continue;
      Mark(item, d.previewed ? said(*d.previewed)
                             : Tr("Preview", "NotPreviewed", "no row in the preview"));
      break;
    }
  }
  lv_Files->setSortingEnabled(true);
  lv_Files->setColumnHidden(kPreviewColumn, false);
  FitColumns();
  setWindowTitle(Q(Tr("Preview", "DifferencesCaption", "Differences from the preview")));
  lbl_Counts->setText(Q(DifferenceSummary(differences)) + "\n" + lbl_Counts->text());
  cb_Filter->addItem(Q(Tr("Preview", "FilterDiffers", "differed from the preview")),
                     static_cast<int>(gDiffers));
  ShowGroup(gDiffers);
  btn_Apply->setEnabled(false);  // it was applied
  btn_Apply->hide();
}

void Tfrm_Preview::ShowGroup(TGroup group) {
  for (int i = 0; i < lv_Files->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lv_Files->topLevelItem(i);
    const bool in =
        group == gAll ||
        (group == gDiffers ? Marked(item) : item->data(kFileColumn, Qt::UserRole).toInt() == group);
    item->setHidden(!in);
  }
  const int index = cb_Filter->findData(static_cast<int>(group));
  if (index >= 0 && cb_Filter->currentIndex() != index) cb_Filter->setCurrentIndex(index);
}
