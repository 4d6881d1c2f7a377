/*
 * Runs commands under another user's identity by putting them behind the setpriv options that As
 * builds. RunAs lets posix_spawnp find setpriv on the search path, then polls for the child's end
 * until a time limit runs out. StartAsNobody instead looks up setpriv's full path itself and hands
 * the rest of the words to a ChildProcess that keeps running. CanRunAsNobody checks for root and
 * then does a trial run of `true`.
 */
#include "support/run_as_nobody.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testsupport {

namespace {}  // namespace

std::vector<std::string> As(const Account& account, const std::vector<std::string>& command) {
  std::string groups;
  // The groups are joined with commas, so {10, 20} becomes "10,20"; with no groups, --clear-groups
  // is used so that none of the caller's supplementary groups are kept.
  for (const gid_t group : account.groups) groups += (groups.empty() ? "" : ",") + std::to_string(group);
  std::vector<std::string> words = {"setpriv", "--reuid=" + std::to_string(account.uid),
                                    "--regid=" + std::to_string(account.gid),
                                    groups.empty() ? "--clear-groups" : "--groups=" + groups};
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

namespace {

// Where setpriv lives on the search path.
std::filesystem::path SetprivProgram() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // Using <= lets a trailing empty entry of PATH be tried as well; an empty entry gives the
  // relative path "setpriv".
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const auto candidate = std::filesystem::path(folders.substr(start, end - start)) / "setpriv";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "/usr/bin/setpriv";
}

}  // namespace

int RunAsNobody(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  return RunAs(kNobodyAccount, command, limit);
}

int RunAs(const Account& account, const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  std::vector<std::string> words = As(account, command);
  std::vector<const char*> argv;
  for (const auto& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  pid_t child = 0;
  // Any failure to spawn gives -1 straight away, with no child to wait for.
  if (posix_spawnp(&child, "setpriv", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Checks every 5 ms without blocking; past the deadline the child is killed and then reaped by a
  // blocking wait, so no zombie is left.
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

std::unique_ptr<ChildProcess> StartAsNobody(const std::vector<std::string>& command,
                                            const std::vector<std::string>& environment) {
  std::vector<std::string> words = As(kNobodyAccount, command);
  // The leading "setpriv" word is dropped, because the program goes in as its own path.
  words.erase(words.begin());
  return std::make_unique<ChildProcess>(SetprivProgram(), words, environment);
}

// geteuid is checked first, so the trial run only happens as root.
bool CanRunAsNobody() { return geteuid() == 0 && RunAsNobody({"true"}) == 0; }

}  // namespace testsupport
