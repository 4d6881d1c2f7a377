/*
 * Bounds the waits of tests: one function polls a condition until a steady-clock deadline, and the
 * other runs work on its own thread and tells whether it ended in time.
 */
#include "support/wait_for.h"

#include <future>
#include <thread>

namespace testsupport {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds within,
             std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    // The condition is checked before the deadline, so a zero bound still checks it once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

bool EndsWithin(const std::function<void()>& work, std::chrono::milliseconds within) {
  auto done = std::async(std::launch::async, work);
  return done.wait_for(within) == std::future_status::ready;
}

}  // namespace testsupport
