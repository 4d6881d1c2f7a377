#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "net/thread_base.h"

namespace net {

// Called on the timer thread with the index of the timer that expired.
using TTimerIndexEvent = std::function<void(int Index)>;

// The session's three timers, counted in ticks of 100 ms by a thread of the
// highest priority. A timer armed with a period of p ticks first takes the
// period over at the next tick and then expires every p ticks until it is
// disarmed; a period under 100 ms is off, a negative one never expires.
class TTimerThread : public TThreadBase {
 public:
  static constexpr int kTimers = 3;
  static constexpr int kTickMs = 100;

  // Starts the thread unless `Started` is false (then ticks come only from Tick).
  explicit TTimerThread(bool Started = true);
  ~TTimerThread() override;

  // Arms timer `Index` with `Ms` milliseconds (0 disarms); from any thread.
  void SetTimer(int Index, std::int32_t Ms);
  // One tick: what the thread does every 100 ms.
  void Tick();
  // The period last set for timer `Index`, in ticks (0: disarmed).
  std::int32_t PendingTicks(int Index);

  // Set before the thread's first tick.
  TTimerIndexEvent OnTimer;

 protected:
  void Execute() override;

 private:
  // Guards the three arrays; OnTimer runs without it (it arms timers again).
  std::mutex lock_;
  std::array<std::int32_t, kTimers> Period{};
  std::array<std::int32_t, kTimers> Counter{};
  std::array<std::int32_t, kTimers> Pending{};
};

}  // namespace net
