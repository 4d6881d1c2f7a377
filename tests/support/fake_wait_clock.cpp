/*
 * Waits move now_ straight to their deadline and log the jump, and Advance moves it directly, all
 * under one mutex. The condition variable and lock passed in are never waited on.
 */
#include "support/fake_wait_clock.h"

#include <optional>
#include <utility>

namespace testsupport {

FakeWaitClock::TimePoint FakeWaitClock::Now() {
  std::lock_guard lock(mutex_);
  return NowLocked();
}

FakeWaitClock::TimePoint FakeWaitClock::NowLocked() const {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(now_));
}

bool FakeWaitClock::WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, TimePoint until,
                              const std::function<bool()>& done) {
  // A condition that already holds returns at once, without moving the clock or logging a wait.
  if (done()) return true;
  std::optional<TimePoint> ended;
  {
    std::lock_guard lock(mutex_);
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()) - now_;
    // A deadline at or before now_ neither moves the clock nor calls afterWait.
    if (wait.count() > 0) {
      now_ += wait;
      waits_.push_back(wait);
      ended = NowLocked();
    }
  }
  // Called outside the mutex so the hook can call Now or Advance. done() is then checked again, so
  // the hook can make the wait succeed.
  if (ended && afterWait) afterWait(*ended);
  return done();
}

void FakeWaitClock::Advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

std::int64_t FakeWaitClock::NowNs() {
  std::lock_guard lock(mutex_);
  return now_.count();
}

std::vector<std::chrono::nanoseconds> FakeWaitClock::TakeWaits() {
  std::lock_guard lock(mutex_);
  return std::exchange(waits_, {});
}

}  // namespace testsupport
