#pragma once

#include <string>

namespace testsupport {

// Runs a shell command line and gives what it printed on its standard
// output, without the final line ends; `status` is its wait status.
std::string RunShell(const std::string& script, int& status);

// Whether this process may make namespaces of the kinds `unshare` is given
// (for example "--net --uts").
bool NamespacesAvailable(const std::string& unshareOptions);

}  // namespace testsupport
