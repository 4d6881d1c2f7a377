/*
 * Implements the wake signal as a non-blocking eventfd counter, and the wait as one poll over a
 * pollfd array built from the items, copying back which entries reported any event.
 */
#include "platform/socket_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace platform {

WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (handle_ < 0) throw std::runtime_error("eventfd failed");
}

WakeSignal::~WakeSignal() { ::close(handle_); }

void WakeSignal::Signal() const {
  const std::uint64_t one = 1;
  // A full counter already wakes every waiter, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(handle_, &one, sizeof one);
}

// Reading an eventfd takes its whole counter back to zero; on a zero counter the non-blocking read
// just fails, which changes nothing.
void WakeSignal::Clear() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(handle_, &count, sizeof count);
}

bool WaitForSockets(std::span<SocketWaitItem> items, std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> polled(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    polled[i].fd = items[i].Handle;
    polled[i].events = static_cast<short>((items[i].ForReading ? POLLIN : 0) | (items[i].ForWriting ? POLLOUT : 0));
    items[i].Ready = false;
  }
  // Without a timeout poll gets -1, which waits with no limit.
  const int waitMs = timeout ? static_cast<int>(timeout->count()) : -1;
  const int count = ::poll(polled.data(), polled.size(), waitMs);
  if (count <= 0) return false;
  // Any revents counts, so POLLHUP and POLLERR on a closed or broken connection mark the item
  // ready, whichever direction was asked for.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].Ready = polled[i].revents != 0;
  return true;
}

}  // namespace platform
