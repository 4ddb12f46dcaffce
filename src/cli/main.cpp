#include <unistd.h>

#include <iostream>

#include "cli/CliCommand.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  TCliTerminal terminal{&std::cin, isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1, true};
  return RunCli(argc, argv, std::cout, std::cerr, terminal);
}
