#include "platform/file_turn.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// What may end another writer's turn on a file: its close (a process that
// ends closes its files too), and the file losing its name (its link count
// changes) or moving.
constexpr std::uint32_t kTurnEnds = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ATTRIB | IN_MOVE_SELF;

// A lock given back without a close shows nowhere: the lock is asked for
// again at least this often.
constexpr std::chrono::milliseconds kLongestPause{50};

// Watches the open file `fd` for the end of another writer's turn; none
// where it cannot (then the pauses alone pace the wait).
FileDescriptor WatchTurnEnds(int fd) {
  FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (watch.valid() && ::inotify_add_watch(watch.get(), self.c_str(), kTurnEnds) < 0) return {};
  return watch;
}

// Waits for an event of `watch`, or `pause` without one, and takes the
// events that came.
void AwaitTurnEnd(const FileDescriptor& watch, std::chrono::milliseconds pause) {
  pollfd event{watch.get(), POLLIN, 0};
  if (::poll(&event, watch.valid() ? 1 : 0, static_cast<int>(pause.count())) > 0) {
    char events[4096];
    while (::read(watch.get(), events, sizeof events) > 0) {
    }
  }
}

}  // namespace

// A lock cannot be waited for with a bound, so it is asked for again when
// the holder may have given it back: at once when it closes the file, which
// a writer does right after its commit, else after a short pause.
std::error_code TakeTurn(int fd, std::chrono::steady_clock::time_point deadline) {
  FileDescriptor watch;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == ENOLCK) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return LastError();
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    if (!watch.valid()) watch = WatchTurnEnds(fd);
    AwaitTurnEnd(watch, std::min(kLongestPause, std::chrono::ceil<std::chrono::milliseconds>(left)));
  }
}

}  // namespace platform
