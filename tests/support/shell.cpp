/*
 * Runs shell command lines through popen, keeping what they print and their wait status, and uses
 * unshare to probe whether namespaces can be made.
 */
#include "support/shell.h"

#include <cstdio>

namespace testsupport {

std::string RunShell(const std::string& script, int& status) {
  std::string output;
  FILE* pipe = popen(script.c_str(), "r");
  // When popen fails, status stays as the caller left it; hence the -1 start in
  // NamespacesAvailable.
  if (pipe == nullptr) return output;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  status = pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

bool NamespacesAvailable(const std::string& unshareOptions) {
  int status = -1;
  RunShell("unshare " + unshareOptions + " true 2>/dev/null", status);
  return status == 0;
}

}  // namespace testsupport
