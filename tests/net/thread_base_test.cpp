// The base of the session's threads: Stop ends a pass's pause at once, so
// that ending a thread (the timer's ticks, the search responder's passes)
// waits for no pass. A pass of a minute, twice what the test waits for the
// end, shows it on a machine of any speed.
#include "net/thread_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/wait_for.h"

namespace {

class MinutePasses final : public net::TThreadBase {
 public:
  ~MinutePasses() override { Stop(); }

  std::atomic<int> passes{0};

 protected:
  void Execute() override {
    while (PauseUnlessTerminated(std::chrono::minutes(1))) ++passes;
  }
};

TEST(ThreadBase, StopEndsAPauseAtOnce) {
  MinutePasses thread;
  thread.Start();
  EXPECT_TRUE(testsupport::EndsWithin([&] { thread.Stop(); }, testsupport::kHangBound)) << "the pause was waited out";
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(thread.passes, 0);
}

}  // namespace
