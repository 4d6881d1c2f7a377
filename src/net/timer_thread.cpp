/*
 * Counts three timers in 100 ms ticks: SetTimer stores a pending period, and each Tick counts
 * against the period in force before copying the pending one over.
 */
#include "net/timer_thread.h"

#include <chrono>

#include "platform/thread_priority.h"

namespace net {

TTimerThread::TTimerThread(bool Started) {
  if (Started) Start();
}

TTimerThread::~TTimerThread() { Stop(); }

void TTimerThread::SetTimer(int Index, std::int32_t Ms) {
  if (Index < 0 || Index >= kTimers) return;
  std::lock_guard lock(lock_);
  Pending[Index] = Ms / kTickMs;  // toward zero: -150 is -1 tick, 99 is off
  Counter[Index] = 0;
}

std::int32_t TTimerThread::PendingTicks(int Index) {
  std::lock_guard lock(lock_);
  return Pending.at(static_cast<std::size_t>(Index));
}

void TTimerThread::Tick() {
  for (int i = 0; i < kTimers; ++i) {
    bool expired = false;
    {
      std::lock_guard lock(lock_);
      // Only a positive period counts: a negative one never expires.
      if (Period[i] > 0 && ++Counter[i] == Period[i]) {
        Counter[i] = 0;
        // A timer disarmed since the last tick does not fire.
        expired = Pending[i] != 0;
      }
    }
    if (expired && OnTimer) OnTimer(i);
    std::lock_guard lock(lock_);
    Period[i] = Pending[i];
  }
}

void TTimerThread::Execute() {
  platform::AskHighestPriorityForThisThread();
  while (PauseUnlessTerminated(std::chrono::milliseconds(kTickMs))) Tick();
}

}  // namespace net
