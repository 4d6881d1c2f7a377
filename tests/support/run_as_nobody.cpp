#include "support/run_as_nobody.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

int RunAsNobody(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  const std::string uid = "--reuid=" + std::to_string(kNobody);
  const std::string gid = "--regid=" + std::to_string(kNobody);
  std::vector<const char*> argv = {"setpriv", uid.c_str(), gid.c_str(), "--clear-groups"};
  for (const auto& word : command) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "setpriv", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CanRunAsNobody() { return geteuid() == 0 && RunAsNobody({"true"}) == 0; }

}  // namespace testsupport
