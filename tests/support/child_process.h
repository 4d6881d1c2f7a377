#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A program a test starts, known by its pid and ended by it: when the
// object goes, a program still running gets SIGTERM and, if it has not ended
// a moment later, SIGKILL.
class ChildProcess {
 public:
  // Starts `program` with `arguments` and `environment` (KEY=VALUE entries),
  // its standard output and error going to `output` when one is named.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment,
               const std::optional<std::filesystem::path>& output = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits at most `within` for the program to end; its exit status (128 +
  // the signal when a signal ended it), or nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds within);
  // Waits at most `within` for the program to stop (SIGSTOP); false when it
  // has not, or has ended instead. Continue it with Signal(SIGCONT).
  bool WaitUntilStopped(std::chrono::milliseconds within);
  // Sends `signal` to the program while it is known to run; false when it
  // never started or has been reaped (its pid may by then be another's, and
  // a pid of -1 would reach every process of the user).
  bool Signal(int signal);
  // SIGTERM (a stopped program is continued to see it), then SIGKILL if it
  // has not ended within `grace`; the exit status.
  std::optional<int> Terminate(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

// This process's environment without the variables named.
std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names);

// Makes sure this process runs with `entry` first in the loader's list
// `variable` (LD_LIBRARY_PATH, LD_PRELOAD), which the loader reads only when a
// process starts: when it is not, starts this program again (same arguments)
// with it. Returns only when it already was (true) or the new start failed
// (false).
bool RunWithLoaderEntryFirst(const char* variable, const std::string& entry, char** argv);
// The same for `folder` on LD_LIBRARY_PATH.
bool RunWithLibraryFolderFirst(const std::string& folder, char** argv);

// Waits at most `within` for `file` to exist, looking every few
// milliseconds; gives up early when `child` (if given) has ended.
bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds within, ChildProcess* child = nullptr);

}  // namespace testsupport
