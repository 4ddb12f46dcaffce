#pragma once

// Runs a program of the build (roriroz-cli) as a child process, the way a user's shell would.

#include <string>
#include <vector>

#include "support/Fixture.h"

namespace fixture {

struct TCliResult {
  int code = -1;  // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// Runs `program args...` with standard input from /dev/null and the settings folder in
// `scratch`; collects the exit status and both output streams.
TCliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const TempDir& scratch);

}  // namespace fixture
