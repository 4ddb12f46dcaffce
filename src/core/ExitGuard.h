#pragma once

// A step that an exit the program takes on its own (the command line's second interrupt) must
// not cut in two, such as the link and rename that put a rebuilt file in place. While a guard
// lives, such an exit waits for the end of the last live guard.
class TExitGuard {
 public:
  TExitGuard();
  ~TExitGuard();
  TExitGuard(const TExitGuard&) = delete;
  TExitGuard& operator=(const TExitGuard&) = delete;
};

// Async-signal-safe: ends the process at once with `status` (_exit), or, while a guard lives,
// as soon as the last live guard ends.
void ExitNowOrAfterGuards(int status);
