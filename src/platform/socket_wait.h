#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace platform {

// A descriptor that another thread sets to end a wait at once: the session
// endpoints' threads wait on their sockets and on one of these, so that a
// send, a close or the end of the thread is taken up without polling.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // From any thread; a signal given while nobody waits ends the next wait.
  void Signal() const;
  // Takes back every signal given so far.
  void Clear() const;
  int Handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// One descriptor of a wait: what to wait for, and what happened. A closed or
// broken connection counts as ready, for reading as for writing.
struct SocketWaitItem {
  int Handle = -1;
  bool ForReading = true;
  bool ForWriting = false;
  bool Ready = false;
};

// Waits until one of the items is ready, at most `timeout` (none: without a
// limit). Sets each item's Ready; false when the time ran out or the wait
// was interrupted.
bool WaitForSockets(std::span<SocketWaitItem> items, std::optional<std::chrono::milliseconds> timeout);

}  // namespace platform
