/*
 * Supplies the process-wide steady clock as the default WaitClock, and builds SleepUntil on
 * WaitUntil so that a test clock also governs sleeps.
 */
#include "platform/wait_clock.h"

namespace platform {

namespace {

class SystemClock final : public WaitClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool WaitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock, TimePoint until,
                 const std::function<bool()>& done) override {
    return signal.wait_until(lock, until, done);
  }
};

}  // namespace

void WaitClock::SleepUntil(TimePoint until) {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  // No one can notify this local condition variable and the predicate never holds, so the wait
  // lasts until `until`.
  WaitUntil(never, lock, until, [] { return false; });
}

std::shared_ptr<WaitClock> SystemWaitClock() {
  static const std::shared_ptr<WaitClock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace platform
