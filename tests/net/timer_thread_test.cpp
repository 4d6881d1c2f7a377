// The session's three timers, ticked by the test, and once on their own
// thread against the clock.
#include "net/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// The ticks (1-based, counted from the arming) in which timer 0 expired.
std::vector<int> ExpiriesOf(std::int32_t ms, int ticks) {
  net::TTimerThread timer(false);
  std::vector<int> expiries;
  int tick = 0;
  timer.OnTimer = [&](int index) {
    if (index == 0) expiries.push_back(tick);
  };
  timer.SetTimer(0, ms);
  for (tick = 1; tick <= ticks; ++tick) timer.Tick();
  return expiries;
}

TEST(TimerThread, PeriodsInTicks) {
  const struct {
    std::int32_t ms;
    std::int32_t pendingTicks;
    std::vector<int> expiries;  // within 25 ticks
  } cases[] = {
      {250, 2, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},  // armed from off: one tick to take the period over
      {1000, 10, {11, 21}},
      {100, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
      {99, 0, {}},     // under one tick: off
      {-150, -1, {}},  // negative: never
      {0, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpiriesOf(c.ms, 25), c.expiries) << c.ms;
    net::TTimerThread timer(false);
    timer.SetTimer(2, c.ms);
    EXPECT_EQ(timer.PendingTicks(2), c.pendingTicks) << c.ms;
  }
}

TEST(TimerThread, ReArmingRestartsTheCount) {
  net::TTimerThread timer(false);
  std::vector<int> expiries;
  int tick = 0;
  timer.OnTimer = [&](int) { expiries.push_back(tick); };
  timer.SetTimer(1, 1000);
  for (tick = 1; tick <= 6; ++tick) timer.Tick();
  timer.SetTimer(1, 1000);  // re-armed while running: the next expiry comes 10 ticks later
  for (tick = 1; tick <= 12; ++tick) timer.Tick();
  EXPECT_EQ(expiries, std::vector<int>{10});
}

TEST(TimerThread, DisarmedInTheTickItsPeriodEndsItDoesNotExpire) {
  net::TTimerThread timer(false);
  int expiries = 0;
  timer.OnTimer = [&](int) { ++expiries; };
  timer.SetTimer(0, 100);
  timer.Tick();  // takes the period over (1 tick)
  timer.SetTimer(0, 0);
  for (int i = 0; i < 5; ++i) timer.Tick();
  EXPECT_EQ(expiries, 0);
}

TEST(TimerThread, AHandlerThatArmsAgainKeepsItsTimerGoing) {
  net::TTimerThread timer(false);
  std::vector<std::pair<int, int>> expiries;  // (tick, index), in order
  int tick = 0;
  timer.OnTimer = [&](int index) {
    expiries.emplace_back(tick, index);
    if (index == 2) timer.SetTimer(2, 300);
    if (index == 0) timer.SetTimer(0, 0);
  };
  timer.SetTimer(0, 200);
  timer.SetTimer(2, 200);
  for (tick = 1; tick <= 10; ++tick) timer.Tick();
  // Timer 0 once; timer 2 first after its 2 ticks, then every 3; in index order within a tick.
  EXPECT_EQ(expiries, (std::vector<std::pair<int, int>>{{3, 0}, {3, 2}, {6, 2}, {9, 2}}));
}

TEST(TimerThread, OnItsOwnThreadATickComesEveryHundredMilliseconds) {
  std::atomic<int> expiries{0};
  std::atomic<std::int64_t> firstMs{-1};
  const auto start = std::chrono::steady_clock::now();
  auto timer = std::make_unique<net::TTimerThread>(false);
  timer->OnTimer = [&](int) {
    if (expiries++ == 0) {
      firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
  };
  timer->SetTimer(0, 300);
  timer->Start();
  ASSERT_TRUE(testsupport::WaitFor([&] { return expiries >= 3; }, testsupport::kHangBound));
  EXPECT_GE(firstMs, 360);  // four ticks: one to take the period over, three to count it
  timer.reset();            // ends its pause between ticks at once (thread_base_test)
}

}  // namespace
