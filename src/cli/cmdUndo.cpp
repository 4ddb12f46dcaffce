// `roriroz-cli undo [--list] [RUN]`: takes back a journaled run, the newest one not undone
// yet unless RUN names one; --list prints the runs the journal keeps.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "app/clTrans.h"
#include "cli/CliCommand.h"
#include "cli/TerminalHost.h"
#include "core/functions.h"
#include "undo/JournalStore.h"
#include "undo/thUndoRun.h"

namespace {

void PrintRuns(std::ostream& out, const std::vector<TJournalRunInfo>& runs, int maxMB) {
  const std::uint64_t maxBytes = std::uint64_t(std::max(maxMB, 0)) << 20;
  for (const auto& run : runs) {
    if (!run.unreadable.empty()) {
      out << run.id << "  " << FormatRunDate(run.startedNs) << "  ["
          << FormatText(Translator.Translate("ListUnreadable", "Undo", "unreadable: %s"),
                        {run.unreadable})
          << "]\n";
      continue;
    }
    out << run.id << "  " << FormatRunDate(run.startedNs) << "  " << Tth_UndoRun::CountText(run)
        << "  " << VisibleControls(run.description);
    if (run.undone)
      out << "  ["
          << (run.undoneBy.empty()
                  ? Translator.Translate("ListUndone", "Undo", "undone")
                  : FormatText(Translator.Translate("ListUndoneBy", "Undo", "undone by %s"),
                               {run.undoneBy}))
          << "]";
    // Kept though over the limit: the run last written is never dropped.
    if (run.bytes > maxBytes)
      out << "  ["
          << FormatText(
                 Translator.Translate("ListOverLimit", "Undo", "larger than the limit of %s MB"),
                 {std::to_string(maxMB)})
          << "]";
    if (run.changedNothing && !run.inUse)
      out << "  [" << Translator.Translate("ListChangedNothing", "Undo", "changed nothing") << "]";
    if (run.inUse)
      out << "  [" << Translator.Translate("ListRunning", "Undo", "running") << "]";
    else if (run.damaged)
      out << "  ["
          << FormatText(Translator.Translate("ListDamaged", "Undo", "damaged at byte %s"),
                        {std::to_string(run.damagedAt)})
          << "]";
    else if (!run.complete)
      out << "  [" << Translator.Translate("ListIncomplete", "Undo", "ended part-way") << "]";
    out << "\n";
  }
}

int RunUndo(TCliInvocation& inv) {
  if (inv.positional.size() > 1) throw TUsageError{"at most one RUN"};
  TJournalStore store;
  if (inv.Has("list")) {
    if (!inv.positional.empty()) throw TUsageError{"--list takes no RUN"};
    PrintRuns(*inv.out, store.ListRuns(), inv.preferences.UndoMaxMB);
    return kExitOk;
  }
  std::optional<TJournalRunInfo> run;
  if (inv.positional.empty()) {
    run = store.NewestUndoable();
    // A run still going that is newer is the one the user means: say so rather than undo
    // an older one or find none.
    if (auto going = store.NewestRunning(); going && (!run || going->id > run->id)) run = going;
    if (!run) {
      *inv.err << "roriroz-cli undo: "
               << Translator.Translate("NoRun", "Undo", "there is no run to undo") << "\n";
      return kExitFailed;
    }
  } else {
    std::string why;
    run = store.FindRun(inv.positional.front(), why);
    // A usage error with its own hint: the one to --help would come on top of it.
    if (!run) {
      *inv.err << "roriroz-cli undo: "
               << VisibleControls(why == "ambiguous"
                                      ? "several runs begin with " + inv.positional.front()
                                      : "no run " + inv.positional.front() + " in the journal")
               << " (see roriroz-cli undo --list)\n";
      return kExitUsage;
    }
  }
  if (run->undone) {
    *inv.err << "roriroz-cli undo: " << Tth_UndoRun::UndoneAlreadyText(store, *run, run->undoneBy)
             << "\n";
    return kExitFailed;
  }
  if (!run->unreadable.empty()) {
    *inv.err << "roriroz-cli undo: "
             << FormatText(Translator.Translate("Unreadable", "Undo",
                                                "the journal of run %s cannot be read (%s): the "
                                                "run cannot be taken back"),
                           {run->id, run->unreadable})
             << "\n";
    return kExitFailed;
  }
  if (run->changedNothing && !run->inUse) {
    *inv.err << "roriroz-cli undo: "
             << FormatText(Translator.Translate("ChangedNothing", "Undo",
                                                "the run %s changed no file: there is nothing to "
                                                "undo"),
                           {run->id})
             << "\n";
    return kExitFailed;
  }
  if (run->inUse) {
    *inv.err << "roriroz-cli undo: "
             << FormatText(
                    Translator.Translate("StillRunning", "Undo", "the run %s is still running"),
                    {run->id})
             << "\n";
    return kExitFailed;
  }
  if (!inv.host->AskQuestion(Tth_UndoRun::UndoQuestion(*run))) return kExitOk;
  // The undo is a run of its own, journaled so that it can be undone in turn.
  auto journal = store.StartRun(Tth_UndoRun::UndoDescription(*run),
                                {inv.preferences.UndoRuns, inv.preferences.UndoMaxMB}, run->id);
  inv.terminal->SetJournal(journal);
  StartWorker<Tth_UndoRun>(*inv.host, inv.owner, store, *run, inv.common.noWarnings);
  if (journal) journal->Finish();
  // Folders apart from the files, as the rename run counted them.
  inv.terminal->PrintSummary(TRunKind::Restored);
  const TRunSummary::TFolderCounts& f = inv.terminal->Total().folders;
  if (f.Reached() > 0)
    *inv.out << "Folders: " << f.renamed << " restored, " << f.unchanged << " unchanged, "
             << f.skipped << " skipped, " << f.failed << " failed\n";
  return kExitOk;
}

const bool registered = RegisterCliCommand({
    "undo",
    "take back a run of a batch command",
    "Every batch command that changes files keeps a journal of its run in\n"
    "$XDG_STATE_HOME/Roriroz/journal (default ~/.local/state/Roriroz/journal). undo takes\n"
    "back the newest run not undone yet, or RUN (its id, or the beginning of it, as --list\n"
    "shows it), after the question \"Undo RUN (...)?\": names and tags are restored in\n"
    "reverse order. A file changed since the run, missing, or whose old name is taken again\n"
    "is left as it is and reported (exit status 1); the others are restored. A file that a\n"
    "rename --overwrite replaced is kept in the journal and comes back with the undo. An\n"
    "undo is a run of its own: undo undoes it. Example: roriroz-cli undo --yes\n",
    {{"list", false, "list the runs of the journal, newest first"}},
    true,
    RunUndo,
    "[RUN]",
    TRunKind::Restored,
    true,
    // it always asks, and walks no folders of its own
    {"plan", "json", "confirm", "subdirs", "tags"},
    true,
});

}  // namespace
