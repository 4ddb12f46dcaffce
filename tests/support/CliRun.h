#pragma once

// Runs a program of the build (roriroz-cli) as a child process, the way a user's shell would.

#include <string>
#include <utility>
#include <vector>

#include "support/Fixture.h"

namespace fixture {

struct TCliResult {
  int code = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// Variables set for the child on top of this process's environment.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs `program args...` with standard input from /dev/null and the settings folder in
// `scratch` (and `env`); collects the exit status and both output streams. The undo journal
// goes where XDG_STATE_HOME says: the test runner points it at the build folder.
TCliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const TempDir& scratch, const TEnvironment& env = {});

}  // namespace fixture
