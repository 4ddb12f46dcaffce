// The main window's status bar: the folder the commands work on, and what the last run did.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "core/functions.h"

TElidedLabel::TElidedLabel(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(label_);
  // Any width will do: the text is shortened to what the status bar leaves.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  Fit();
}

QString TElidedLabel::ShownText() const {
  return label_->text();
}

void TElidedLabel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Fit();
}

void TElidedLabel::Fit() {
  label_->setText(label_->fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
}

void Voru_ZaduzidErez::BuildStatusBar() {
  stb_Main = statusBar();
  stb_Main->setObjectName(QStringLiteral("stb_Main"));
  stb_Main->setSizeGripEnabled(false);
  lbl_CurrentFolder = new TElidedLabel;
  lbl_CurrentFolder->setObjectName(QStringLiteral("lbl_CurrentFolder"));
  lbl_RunSummary = new QLabel;
  lbl_RunSummary->setObjectName(QStringLiteral("lbl_RunSummary"));
  lbl_RunSummary->setContentsMargins(0, 0, 6, 0);  // clear of the window's edge
  stb_Main->addWidget(lbl_CurrentFolder, 1);
  stb_Main->addPermanentWidget(lbl_RunSummary);
  if (auto* qtHost = dynamic_cast<TQtOperationHost*>(&host_)) {
    connect(qtHost, &TQtOperationHost::RunSummaryNoted, this,
            [this](TWindowHandle owner, const TRunSummary& summary) {
              // Runs of dialogs with progress windows of their own tell their own story.
              if (owner == Handle()) ShowRunSummary(summary);
            });
  }
}

// The tree gets a new selection model whenever it is refreshed.
void Voru_ZaduzidErez::WatchFolderSelection() {
  connect(Shell1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { ShowCurrentFolder(); });
  ShowCurrentFolder();
}

void Voru_ZaduzidErez::ShowCurrentFolder() {
  const QString folder = QString::fromStdString(SelectedPath());
  if (folder == lbl_CurrentFolder->FullText()) return;
  lbl_CurrentFolder->SetFullText(folder);
  // The counts were about the folder before.
  lbl_RunSummary->clear();
}

std::string Voru_ZaduzidErez::CurrentFolderShown() const {
  return lbl_CurrentFolder->FullText().toStdString();
}

std::string Voru_ZaduzidErez::RunSummaryShown() const {
  return lbl_RunSummary->text().toStdString();
}

void Voru_ZaduzidErez::ShowRunSummary(const TRunSummary& summary) {
  std::string line = FormatRunSummary(summary, runKind_);
  // The folder step is told apart from the files, as the command line does.
  if (const std::string folders = FormatFolderSummary(summary, runKind_);
      !folders.empty() && summary.report.empty())
    line += "; " + folders;
  lbl_RunSummary->setText(QString::fromStdString(line));
  runKind_ = TRunKind::Changed;
}

bool Voru_ZaduzidErez::ConfirmClearedFields(int setByRun) {
  const std::vector<int> cleared =
      FieldsClearedBy(GetTagFieldValues(), GetTagFieldMask(), GetTagVersions(), setByRun);
  if (cleared.empty()) return true;
  // Named as the tab shows them, in its order (Disc # below Track).
  constexpr int kScreenOrder[] = {tfArtist, tfAlbum,    tfTitle,   tfTrack,    tfDiscNumber,
                                  tfYear,   tfGenre,    tfComment, tfComposer, tfCopyright,
                                  tfLink,   tfLanguage, tfEncoder};
  const auto rows = TagRows();  // in field order
  std::string names;
  for (int field : kScreenOrder) {
    if (std::find(cleared.begin(), cleared.end(), field) == cleared.end()) continue;
    if (!names.empty()) names += ", ";
    names += rows[static_cast<std::size_t>(field)].check->text().toStdString();
  }
  const std::string text =
      FormatText(Translator.Translate("ClearFieldsWarning", "Writing",
                                      "Go! will clear %s in every file of the folder. Continue?"),
                 {names});
  return ShowWarning(text, TDefaultButton::Cancel);
}
