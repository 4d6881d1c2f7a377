#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/wait_clock.h"

namespace testsupport {

// A steady clock that moves only when the program waits on it, and then to
// the end of the wait (a wait that another thread's signal would end early
// ends at once when its condition already holds). It remembers how long each
// wait lasted, so that a test judges how long the program chose to wait, on
// a machine of any speed.
class FakeWaitClock : public platform::WaitClock {
 public:
  TimePoint Now() override;
  bool WaitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, TimePoint until,
                 const std::function<bool()>& done) override;

  // Time that passes while the program is not waiting.
  void Advance(std::chrono::nanoseconds by);
  // Runs after each wait that took time, with the time it ended (what the
  // far end does meanwhile); set it while nothing waits.
  std::function<void(TimePoint)> afterWait;
  std::int64_t NowNs();
  // The waits that took time, oldest first, since the last call.
  std::vector<std::chrono::nanoseconds> TakeWaits();

 private:
  TimePoint NowLocked() const;

  std::mutex mutex_;
  // Far from 0, which code may take for "no time yet".
  std::chrono::nanoseconds now_{std::chrono::seconds(1000)};
  std::vector<std::chrono::nanoseconds> waits_;
};

}  // namespace testsupport
