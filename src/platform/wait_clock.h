#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// The steady time that a piece of the program reads while it waits, and its
// waits. The system's clock serves the program; a test gives a clock of its
// own that moves only when the program waits, so that how long the program
// chose to wait can be judged exactly, on a machine of any speed.
class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~WaitClock() = default;
  virtual TimePoint Now() = 0;
  // Waits on `signal`, whose mutex `lock` holds, until `until` has come or
  // `done` holds (it is checked whenever the signal wakes the wait);
  // returns whether `done` holds.
  virtual bool WaitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, TimePoint until,
                         const std::function<bool()>& done) = 0;

  // Waits until `until` with nothing to end the wait early.
  void SleepUntil(TimePoint until);
};

// The steady clock, whose waits take the time they name.
std::shared_ptr<WaitClock> SystemWaitClock();

}  // namespace platform
