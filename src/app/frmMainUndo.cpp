// The main window's undo: a journal for each run it starts, and "Undo last run" in Tools.
#include <QAction>

#include "app/frmMain.h"

std::shared_ptr<IRunJournal> Voru_ZaduzidErez::NewRunJournal(const std::string& description) {
  (void)description;
  return nullptr;
}

void Voru_ZaduzidErez::UpdateUndoAction() {
  a_UndoLastRun->setEnabled(false);
}

void Voru_ZaduzidErez::a_UndoLastRunExecute() {}
