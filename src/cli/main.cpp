#include <unistd.h>

#include <iostream>

#include "cli/CliCommand.h"
#include "cli/TerminalHost.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  InstallStopSignalHandlers();
  TCliTerminal terminal{&std::cin, isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1};
  return RunCli(argc, argv, std::cout, std::cerr, terminal);
}
