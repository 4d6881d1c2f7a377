// The receive poll runs on the user-interface thread, every 50 ms, also when
// the link is opened or closed from another thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "links/base_link.h"
#include "support/wait_for.h"

namespace {

class TickCountingLink : public links::TBaseComm {
 public:
  bool IsOpen() override { return open; }
  std::uint32_t Read(std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(mutex);
    readers.push_back(std::this_thread::get_id());
    buffer[0] = 0x7E;
    return 1;
  }
  std::size_t Reads() {
    std::lock_guard lock(mutex);
    return readers.size();
  }

  std::atomic<bool> open{false};
  std::mutex mutex;
  std::vector<std::thread::id> readers;
};

// Runs the UI thread's event loop until `done` holds or `milliseconds` have
// passed; how long it ran, in milliseconds.
qint64 RunEventLoop(
    int milliseconds, const std::function<bool()>& done = [] { return false; }) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return clock.elapsed();
}

TEST(BaseLinkPoll, RunsOnTheUiThreadWhicheverThreadOpensAndCloses) {
  TickCountingLink link;
  std::vector<std::thread::id> handlerThreads;
  link.SetOnReceive(
      [&](links::TBaseComm&, std::span<const std::uint8_t>) { handlerThreads.push_back(std::this_thread::get_id()); });
  link.open = true;
  QElapsedTimer sinceOpen;
  sinceOpen.start();
  std::thread([&] { EXPECT_TRUE(link.Open()); }).join();
  EXPECT_TRUE(RunEventLoop(testsupport::kHangBoundMs, [&] { return link.Reads() >= 3; }) < testsupport::kHangBoundMs)
      << "it polls";

  const std::size_t ticks = link.Reads();
  // One tick every 50 ms, not more often: the ticks after the first took at
  // least 47.5 ms each (a coarse timer fires at most 5 % early; a busy
  // machine only makes them later).
  EXPECT_GE(static_cast<double>(sinceOpen.elapsed()), static_cast<double>(ticks - 1) * 47.5);
  for (const auto id : link.readers) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(handlerThreads.size(), ticks);

  std::thread([&] { link.Close(); }).join();
  const std::size_t afterClose = link.Reads();
  RunEventLoop(200);
  EXPECT_EQ(link.Reads(), afterClose) << "no tick once Close has returned";
  EXPECT_FALSE(link.IsPolling());
}

TEST(BaseLinkPoll, ALinkThatDoesNotOpenDoesNotPoll) {
  TickCountingLink link;
  EXPECT_FALSE(link.Open());
  RunEventLoop(120);
  EXPECT_EQ(link.Reads(), 0u);
}

}  // namespace
