// The main window's undo: a journal for each run it starts, and "Undo last run" in Tools.
#include <QAction>
#include <QCheckBox>

#include "app/clTrans.h"
#include "app/frmMain.h"
#include "app/frmPreferences.h"
#include "core/frmOperationHost.h"
#include "core/frmProcessing.h"
#include "core/functions.h"
#include "undo/JournalStore.h"
#include "undo/thUndoRun.h"

namespace {

TJournalSettings JournalSettingsOf(const Tfrm_Preferences& p) {
  return {p.UndoRuns(), p.UndoMaxMB()};
}

}  // namespace

std::shared_ptr<IRunJournal> Voru_ZaduzidErez::NewRunJournal(const std::string& description,
                                                             const std::string& undoing) {
  // Null when the preferences turn journaling off; the file is made at the run's first change.
  return TJournalStore().StartRun(description, JournalSettingsOf(*frm_Preferences), undoing);
}

void Voru_ZaduzidErez::UpdateUndoAction() {
  const std::optional<TJournalRunInfo> run = TJournalStore().NewestUndoable();
  a_UndoLastRun->setEnabled(run.has_value());
  const QString tip =
      run ? QString::fromStdString(
                FormatText(Translator.Translate("UndoLastRunTipFiles", "Menu", "\"%s\" of %s (%s)"),
                           {run->description, FormatRunDate(run->startedNs),
                            Tth_UndoRun::FilesText(run->files)}))
          : QString();
  a_UndoLastRun->setToolTip(tip);
  a_UndoLastRun->setStatusTip(tip);
}

void Voru_ZaduzidErez::a_UndoLastRunExecute() {
  TJournalStore store;
  const std::optional<TJournalRunInfo> run = store.NewestUndoable();
  UpdateUndoAction();
  if (!run || !AskQuestion(Tth_UndoRun::UndoQuestion(*run))) return;
  // The undo keeps a journal of its own, so it can be taken back in turn.
  const TRunCommand command{Tth_UndoRun::UndoDescription(*run), [this, store, run] {
                              // In the words of the command line's undo.
                              runKind_ = TRunKind::Restored;
                              refreshAfterRun_ = true;
                              StartWorker<Tth_UndoRun>(host_, Handle(), store, *run,
                                                       frm_Preferences->chB_NoWarning->isChecked());
                            }};
  RunJournaledAs(command, command.what, run->id);
}
