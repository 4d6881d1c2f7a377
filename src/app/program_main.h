#pragma once

#include <string>
#include <vector>

namespace app {

// The program's main block, with the application object already made: hands
// the argument to a running instance, or makes the windows, sends the
// command-line file and runs the event loop. Returns the exit code.
int ProgramMain(const std::vector<std::string>& Arguments);

}  // namespace app
