#include "platform/file_turn.h"

#include <sys/file.h>

#include <algorithm>
#include <thread>

#include "platform/last_error.h"

namespace platform {

// A lock cannot be waited for with a bound, so it is asked for again at
// growing intervals: soon after a short save of another writer ends, and
// rarely while a long one goes on.
std::error_code TakeTurn(int fd, std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::milliseconds kLongestPause{50};
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == ENOLCK) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return LastError();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::make_error_code(std::errc::resource_unavailable_try_again);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace platform
