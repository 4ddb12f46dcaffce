// Previews of the main window's batch commands: the entries in the Go! pop-ups and in the
// Features buttons' context menus, the preview run, its results window and Apply.
#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "app/frmPreview.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "core/functions.h"
#include "renaming/frmCharsReplacingUserSelect.h"
#include "undo/JournalStore.h"
#include "undo/KeptFiles.h"
#include "writing/frmTagFromFilename.h"

namespace {

const QString kPreviewMenu = QStringLiteral("pm_Preview");

// The host's journal for the commands started inside one scope.
class TJournalScope {
 public:
  TJournalScope(TQtOperationHost* host, std::shared_ptr<IRunJournal> journal) : host_(host) {
    if (host_ != nullptr) host_->SetJournal(std::move(journal));
  }
  ~TJournalScope() {
    if (host_ != nullptr) host_->SetJournal(nullptr);
  }
  TJournalScope(const TJournalScope&) = delete;
  TJournalScope& operator=(const TJournalScope&) = delete;

 private:
  TQtOperationHost* host_;
};

}  // namespace

TQtOperationHost* Voru_ZaduzidErez::QtHost() const {
  return dynamic_cast<TQtOperationHost*>(&host_);
}

QMenu* Voru_ZaduzidErez::PreviewMenuOf(QWidget* button) {
  return button == nullptr ? nullptr
                           : button->findChild<QMenu*>(kPreviewMenu, Qt::FindDirectChildrenOnly);
}

void Voru_ZaduzidErez::RunJournaled(const TRunCommand& command) {
  RunJournaledAs(command, command.what + " " + SelectedPath());
}

void Voru_ZaduzidErez::RunJournaledAs(const TRunCommand& command, const std::string& description,
                                      const std::string& undoing) {
  TQtOperationHost* qt = QtHost();
  TJournalScope scope(qt, qt != nullptr ? NewRunJournal(description, undoing) : nullptr);
  command.start();
}

void Voru_ZaduzidErez::RunPreview(const TRunCommand& command) {
  TQtOperationHost* qt = QtHost();
  if (qt == nullptr) return;
  const std::string folder = SelectedPath();
  bool started = false;
  // The preview's thread asks it after this returns: it lives in the host till the next one.
  std::function<bool(const std::string&)> keeps;
  if (frm_Preferences->UndoRuns() > 0) {
    auto keeping = std::make_shared<TPlannedKeeping>(TJournalStore::DefaultFolder(),
                                                     frm_Preferences->UndoMaxMB());
    keeps = [keeping](const std::string& path) { return keeping->CanKeep(path); };
  }
  qt->SetPlanKeeping(std::move(keeps));
  qt->BeginPreview();
  try {
    command.start();
    started = qt->EndPreview();
  } catch (...) {
    qt->EndPreview();
    throw;
  }
  // The window opens when the run has ended (PreviewEnded).
  if (started)
    pendingPreview_ = std::make_unique<TPendingPreview>(TPendingPreview{command, folder});
  runKind_ = TRunKind::Changed;
}

void Voru_ZaduzidErez::ShowPreview(const std::vector<TPlanRow>& rows, const TRunSummary& summary) {
  if (!pendingPreview_) return;
  const std::unique_ptr<TPendingPreview> pending = std::move(pendingPreview_);
  Tfrm_Preview preview(pending->folder, rows, summary, this);
  if (RunModal(preview) != QDialog::Accepted) return;
  // The real run: every file is read and checked again when the run reaches it, and what
  // it did is held against the rows shown (ShowDifferences).
  TQtOperationHost* qt = QtHost();  // the preview ran on it
  checkedApply_ = std::make_unique<TCheckedApply>(TCheckedApply{pending->folder, rows});
  bool started = false;
  std::set<std::string> previewed;
  for (const TPlanRow& row : rows)
    if (!row.folder) previewed.insert(row.path);
  qt->BeginCheckedRun(std::move(previewed));
  try {
    RunJournaled(pending->command);
    started = qt->EndCheckedRun();
  } catch (...) {
    qt->EndCheckedRun();
    checkedApply_.reset();
    throw;
  }
  if (!started) checkedApply_.reset();
}

void Voru_ZaduzidErez::ShowDifferences(const std::vector<TPlanRow>& rows,
                                       const TRunSummary& summary) {
  if (!checkedApply_) return;
  const std::unique_ptr<TCheckedApply> checked = std::move(checkedApply_);
  const bool allReached = !summary.stopped && summary.Reached() >= summary.files;
  const std::vector<TPlanDifference> differences =
      ComparePlanRows(checked->previewed, rows, allReached);
  if (differences.empty()) return;
  // Beside the run's counts, which RunSummaryNoted has shown by now.
  const QString counts = lbl_RunSummary->text();
  const QString differed = QString::fromStdString(DifferenceSummary(differences));
  lbl_RunSummary->setText(counts.isEmpty() ? differed : counts + QStringLiteral(" — ") + differed);
  Tfrm_Preview window(checked->folder, rows, summary, this);
  window.MarkDifferences(differences);
  RunModal(window);
}

void Voru_ZaduzidErez::PreviewTitleFromFile() {
  std::string titles;
  if (AskTitlesFile(titles)) RunPreview(TitleFromFileCommand(titles));
}

void Voru_ZaduzidErez::PreviewCharacterSubstWriting() {
  std::string replaced, with;
  if (SelectReplacedChars(replaced, with)) RunPreview(CharacterSubstWritingCommand(replaced, with));
}

void Voru_ZaduzidErez::PreviewCharacterSubstRenaming() {
  std::string replaced, with;
  if (SelectReplacedChars(replaced, with))
    RunPreview(CharacterSubstRenamingCommand(replaced, with));
}

void Voru_ZaduzidErez::PreviewFreeDBLocalFile() {
  std::string entryText;
  if (AskFreeDBLocalFile(entryText)) RunPreview(FreeDBLocalFileCommand(entryText));
}

void Voru_ZaduzidErez::PreviewTagFromFilename() {
  // The dialog asks the expression once; the preview and Apply start its worker with it.
  std::function<void()> start;
  Tfrm_TagFromFilename dialog(host_, Handle(), *frm_Preferences, SelectedPath(),
                              frm_Preferences->chB_SubDir->isChecked(), this);
  dialog.StartHook = [&start](std::function<void()> s) { start = std::move(s); };
  if (RunModal(dialog) != QDialog::Accepted || !start) return;
  RunPreview(TagFromFilenameCommand(start));
}

QAction* Voru_ZaduzidErez::AddPreviewEntry(QMenu* menu, const char* name, QAction* of,
                                           std::function<void()> run) {
  QAction* action = menu->addAction(QString());
  action->setObjectName(QString::fromLatin1(name));
  connect(action, &QAction::triggered, this, std::move(run));
  previewCaptions_.emplace_back(action, of);
  return action;
}

void Voru_ZaduzidErez::BuildPreviewMenus() {
  pm_GoWrite->addSeparator();
  mi_PreviewWrite = AddPreviewEntry(pm_GoWrite, "mi_PreviewWrite", nullptr,
                                    [this] { RunPreview(WriteCommand()); });
  mi_PreviewTitleFromFile =
      AddPreviewEntry(pm_GoWrite, "mi_PreviewTitleFromFile", mi_TitleFromFileWriting,
                      [this] { PreviewTitleFromFile(); });
  mi_PreviewTrackFromFileOrder =
      AddPreviewEntry(pm_GoWrite, "mi_PreviewTrackFromFileOrder", mi_TrackFromFileOrderWriting,
                      [this] { RunPreview(TrackOrderCommand()); });
  pm_GoRename->addSeparator();
  mi_PreviewRename = AddPreviewEntry(pm_GoRename, "mi_PreviewRename", nullptr,
                                     [this] { RunPreview(FormulaRenamingCommand(false)); });
  mi_PreviewCreatingDirectories = AddPreviewEntry(
      pm_GoRename, "mi_PreviewCreatingDirectories", mi_AllowCreatingDirectoriesInFormula,
      [this] { RunPreview(FormulaRenamingCommand(true)); });
  pm_FreeDB->addSeparator();
  mi_PreviewFreeDBLocalFile =
      AddPreviewEntry(pm_FreeDB, "mi_PreviewFreeDBLocalFile", mi_FreeDBLocalFile,
                      [this] { PreviewFreeDBLocalFile(); });
  BuildFeaturePreviewMenus();

  if (TQtOperationHost* qt = QtHost()) {
    connect(
        qt, &TQtOperationHost::PreviewEnded, this,
        [this](TWindowHandle owner, const std::vector<TPlanRow>& rows, const TRunSummary& summary) {
          if (owner == Handle()) ShowPreview(rows, summary);
        });
    connect(
        qt, &TQtOperationHost::CheckedRunEnded, this,
        [this](TWindowHandle owner, const std::vector<TPlanRow>& rows, const TRunSummary& summary) {
          if (owner == Handle()) ShowDifferences(rows, summary);
        });
    connect(qt, &TQtOperationHost::ThreadFinished, this, [this] {
      if (!std::exchange(refreshAfterRun_, false)) return;
      // Folders the undo removed go; one it renamed back was told to OnFolderRenamed. The
      // undo's counts stay: they are about the folder still shown.
      const std::string folder = SelectedPath();
      const QString counts = lbl_RunSummary->text();
      RefreshTree();
      if (SelectedPath() == folder) lbl_RunSummary->setText(counts);
      UpdateUndoAction();
    });
  }
}

void Voru_ZaduzidErez::BuildFeaturePreviewMenus() {
  // A Features button's context menu: the preview of each command the button starts.
  auto menuOf = [](QPushButton* button) {
    auto* menu = new QMenu(button);
    menu->setObjectName(kPreviewMenu);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, menu,
            [menu] { menu->popup(QCursor::pos()); });
    return menu;
  };
  AddPreviewEntry(menuOf(btn_RemoveDiakWritingFea), "mi_Preview", nullptr,
                  [this] { RunPreview(RemoveDiakWritingCommand()); });
  AddPreviewEntry(menuOf(btn_TagFromFileNameWritingFea), "mi_Preview", nullptr,
                  [this] { PreviewTagFromFilename(); });
  QMenu* sync = menuOf(btn_TagSynchronizingFea);
  AddPreviewEntry(sync, "mi_Preview2to1", mi_2to1,
                  [this] { RunPreview(TagSynchronizingCommand(true)); });
  AddPreviewEntry(sync, "mi_Preview1to2", mi_1to2,
                  [this] { RunPreview(TagSynchronizingCommand(false)); });
  AddPreviewEntry(menuOf(btn_CharacterSubstWritingFea), "mi_Preview", nullptr,
                  [this] { PreviewCharacterSubstWriting(); });
  AddPreviewEntry(menuOf(btn_RemoveTagWritingFea), "mi_Preview", nullptr,
                  [this] { RunPreview(RemoveTagCommand()); });
  AddPreviewEntry(menuOf(btn_RemoveDiakRenamingFea), "mi_Preview", nullptr,
                  [this] { RunPreview(RemoveDiakRenamingCommand()); });
  QMenu* subst = menuOf(btn_CharacterSubtsRenamingFea);
  AddPreviewEntry(subst, "mi_PreviewSpaceToUnderline", mi_SpaceToUnderlineRenamingFea,
                  [this] { RunPreview(CharacterSubstRenamingCommand(" ", "_")); });
  AddPreviewEntry(subst, "mi_PreviewUnderlineToSpace", mi_UnderlineToSpaceRenamingFea,
                  [this] { RunPreview(CharacterSubstRenamingCommand("_", " ")); });
  AddPreviewEntry(subst, "mi_PreviewSelectChars", mi_CharSubstSelect,
                  [this] { PreviewCharacterSubstRenaming(); });
  AddPreviewEntry(menuOf(btn_CapitalizeFirstLetterRenamingFea), "mi_Preview", nullptr,
                  [this] { RunPreview(CapitalizeCommand()); });
}

void Voru_ZaduzidErez::ApplyPreviewCaptions() {
  const std::string own = Translator.Translate("Preview", "Preview", "Preview...");
  const std::string of = Translator.Translate("PreviewOf", "Preview", "Preview: %s...");
  for (const auto& [action, command] : previewCaptions_) {
    std::string name = command == nullptr ? "" : WithoutMnemonic(command->text().toStdString());
    // "user select chars..." is previewed as "Preview: user select chars...".
    if (name.ends_with("...")) name.resize(name.size() - 3);
    const std::string text = command == nullptr ? own : FormatText(of, {name});
    action->setText(QString::fromStdString(text));
  }
}
