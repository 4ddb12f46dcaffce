#pragma once

#include <optional>
#include <string>

#include "crash/CrashReport.h"
#include "crash/CrashStack.h"

// A crash that ends the process (a fatal signal, or std::terminate where no window can be
// shown) leaves its report in a file; the next start shows it and removes the file.

// $XDG_STATE_HOME/Roriroz (default ~/.local/state/Roriroz) and the report file in it.
std::string CrashStateFolder();
std::string CrashReportFilePath();

// Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an alternate stack (a stack
// overflow still reports). A handler runs only async-signal-safe calls: it writes the
// signal, the raw stack, the focus text and a copy of /proc/self/maps into `path`, then
// ends the process by the same signal, as if there were no handler.
void InstallFatalSignalHandlers(const std::string& path);
void RemoveFatalSignalHandlers();

// The focused controls, kept ready for a handler: set whenever the focus moves (never from
// a handler).
void SetCrashFocusChain(const TControlChain& chain);

// The same file from an ordinary context: an error that must end the process where no
// window can show it. False when the file could not be written.
bool WriteCrashFile(const std::string& path, const TCrashInfo& info);

struct TPendingCrash {
  TCrashInfo info;              // message, class, address and stack of the ended run
  std::string stackSection;     // symbolised now, from the ended run's modules
  std::string modulesSection;   // the ended run's modules, their versions read now
  std::string controlsSection;  // empty when no control had the focus
};
// The report a crash left at `path`, made readable; the file is removed (also when it
// cannot be read, so that a broken file is not shown at every start).
std::optional<TPendingCrash> TakePendingCrashReport(const std::string& path,
                                                    const std::string& programVersion);
