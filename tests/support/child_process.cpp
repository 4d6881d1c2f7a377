/*
 * Starts a test's program with posix_spawn and follows it by pid and, where the kernel gives one,
 * a pidfd. Wait, WaitUntilStopped and Terminate reap the program through waitpid and keep its
 * status. Each method checks that status first, so no signal goes to a reaped pid. The destructor
 * ends a program that is still running. The free functions build environments, restart this binary
 * with a loader list changed, and poll for files a child writes.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Poll period used when no pidfd can report an end, and for stops and files, which wake nothing.
constexpr auto kLookInterval = 5ms;

// The pointers alias `texts`, so `texts` must outlive them and must not grow. The trailing null
// ends the argv/envp array that posix_spawn expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Folds a waitpid status into the shell's convention: exit 3 gives 3, and death by signal 9 gives
// 137. Anything else gives -1.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::optional<std::filesystem::path>& output) {
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  // Taken only after both vectors are final, since any growth would move the strings the pointers
  // point into.
  auto argvPointers = Pointers(argv);
  auto envpPointers = Pointers(envp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // Only stdout is opened on the file, and stderr is then made a duplicate of it. Both share one
    // offset, and the file is truncated once.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  // posix_spawn takes a path and does no PATH search. On failure pid_ stays -1 and Started() is
  // false.
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envpPointers.data()) == 0) {
    pid_ = pid;
    // A failed pidfd_open leaves -1, which makes Wait poll by sleeping and Signal use kill.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // Ends only a program not yet reaped. Terminate waits, so the destructor may block for up to
  // twice the default grace.
  if (pid_ > 0 && !status_) Terminate();
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds within) {
  if (pid_ <= 0 || status_) return status_;
  const auto deadline = Clock::now() + within;
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = StatusOf(raw);
      return status_;
    }
    // EINTR retries. Any other waitpid error gives up with nothing.
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Rounded up, so 0.4 ms left becomes 1 ms rather than 0, which would end the wait before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      // Readable once the program has ended.
      pollfd watch{pidfd_, POLLIN, 0};
      // The poll result is ignored; the next waitpid decides whether the program ended.
      poll(&watch, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, kLookInterval));
    }
  }
}

bool ChildProcess::WaitUntilStopped(std::chrono::milliseconds within) {
  if (pid_ <= 0 || status_) return false;
  // A stop wakes no pidfd: look every few milliseconds.
  const auto deadline = Clock::now() + within;
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG | WUNTRACED);
    if (done == pid_) {
      // A stop leaves status_ empty, so the program still counts as running. An exit is reaped and
      // stored.
      if (WIFSTOPPED(raw)) return true;
      status_ = StatusOf(raw);
      return false;
    }
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLookInterval);
  }
}

bool ChildProcess::Signal(int signal) {
  if (pid_ <= 0 || status_) return false;
  // The pidfd names this one process, so the signal reaches it even if its pid number has been
  // given to another.
  if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
  return kill(pid_, signal) == 0;
}

std::optional<int> ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || status_) return status_;
  Signal(SIGTERM);
  // A stopped program would otherwise keep SIGTERM pending and never act on it.
  Signal(SIGCONT);
  if (const auto status = Wait(grace)) return status;
  Signal(SIGKILL);
  // Nothing comes back only if the program has still not been reaped `grace` after SIGKILL.
  return Wait(grace);
}

std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names) {
  std::vector<std::string> kept;
  // Compares only the text before the first '='. An entry without '=' is compared whole.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.emplace_back(text);
  }
  return kept;
}

bool RunWithLoaderEntryFirst(const char* variable, const std::string& entry, char** argv) {
  const char* list = std::getenv(variable);
  // The entry is already first, so the loader saw it at this start and nothing is done.
  if (list != nullptr && std::string_view(list).substr(0, entry.size()) == entry) return true;
  // Entry "/lib/x" with list "/usr/lib" gives "/lib/x:/usr/lib". An unset or empty list gives just
  // "/lib/x", with no trailing colon.
  const std::string value = entry + (list != nullptr && *list != '\0' ? ":" + std::string(list) : "");
  setenv(variable, value.c_str(), 1);
  // Restarts this same binary through /proc/self/exe so the loader reads the new value. execv
  // returns only on failure.
  execv("/proc/self/exe", argv);
  return false;
}

bool RunWithLibraryFolderFirst(const std::string& folder, char** argv) {
  return RunWithLoaderEntryFirst("LD_LIBRARY_PATH", folder, argv);
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds within, ChildProcess* child) {
  const auto deadline = Clock::now() + within;
  for (;;) {
    std::error_code error;
    if (std::filesystem::exists(file, error)) return true;
    if (Clock::now() >= deadline) return false;
    // A zero wait reaps the child if it has ended, so later calls see its stored status.
    if (child != nullptr && child->Wait(0ms)) return false;
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace testsupport
