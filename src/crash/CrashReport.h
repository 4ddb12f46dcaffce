#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "crash/CrashStack.h"
#include "crash/CrashSymbols.h"

// The text of a crash report, section by section. Lines end in CR LF, as the report is
// copied and mailed.
inline constexpr std::size_t kSeparatorWidth = 78;
std::string SeparatorLine();  // 78 "-" and CR LF

// The message as the dialog shows it: "." appended when it does not end in one, every line
// break CR LF.
std::string NormaliseCrashMessage(const std::string& message);

// What is known of an error when it reaches the report.
struct TCrashInfo {
  std::string message;
  std::string className;
  std::uintptr_t address = 0;  // where it was raised
  TRawStack stack;             // count 0: none recorded
};
// For the exception in flight or given: its message, its class name, and the stack recorded
// at its throw on this thread.
TCrashInfo DescribeException(const std::exception_ptr& error);

// "Exception class: %s", "Exception address: %p" and a separator.
std::string ExceptionLines(const TCrashInfo& info);
// "Stack list, generated <date and time>", one line per frame; empty without frames.
std::string StackSection(const TRawStack& stack, const std::vector<TModule>& modules);

struct TDisplayInfo {
  int width = 0, height = 0, bitsPerPixel = 0;
};
// The "System", "Processor" and "Display" lines, from uname, /etc/os-release and
// /proc/cpuinfo.
std::string SystemSection(const TDisplayInfo& display);
// "List of loaded modules:", then each module's base and path and its version line.
std::string ModulesSection(const std::vector<TModule>& modules, const std::string& programVersion);
// (class name, object name) from the focused control up through its parents; empty when
// no control had the focus.
using TControlChain = std::vector<std::pair<std::string, std::string>>;
std::string ActiveControlsSection(const TControlChain& chain);
