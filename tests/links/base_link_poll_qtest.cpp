// The receive poll runs on the user-interface thread, every 50 ms, also when
// the link is opened or closed from another thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "links/base_link.h"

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

// Runs the UI thread's event loop for `milliseconds`.
void RunEventLoop(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(BaseLinkPoll, RunsOnTheUiThreadWhicheverThreadOpensAndCloses) {
  TickCountingLink link;
  std::vector<std::thread::id> handlerThreads;
  link.SetOnReceive([&](links::TBaseComm&, std::span<const std::uint8_t>) {
    handlerThreads.push_back(std::this_thread::get_id());
  });
  link.open = true;
  std::thread([&] { EXPECT_TRUE(link.Open()); }).join();
  RunEventLoop(330);

  const std::size_t ticks = link.Reads();
  EXPECT_GE(ticks, 3u) << "it polls (fewer ticks only when the machine is busy)";
  EXPECT_LE(ticks, 7u) << "one tick every 50 ms, not more often";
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
