// The end of the transfer thread whatever its settings: a pause ends when the
// thread is told to terminate, and the run is then over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/wait_for.h"
#include "transfer/send_thread.h"
#include "transfer/transfer_clock.h"

namespace {

using namespace std::chrono_literals;
using namespace transfer;
using Clock = std::chrono::steady_clock;
using Status = std::pair<int, std::int32_t>;

TEST(TransferClock, APauseEndsWhenItsStopIsRequested) {
  const auto clock = SystemTransferClock();
  std::stop_source stop;
  auto start = Clock::now();
  clock->PauseUnlessStopped(60, stop.get_token());
  EXPECT_GE(Clock::now() - start, 60ms);  // without a stop it takes its time

  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  start = Clock::now();
  EXPECT_TRUE(testsupport::EndsWithin([&] { clock->PauseUnlessStopped(4294967295u, stop.get_token()); },
                                      testsupport::kHangBound))
      << "the pause did not end with its stop";
  EXPECT_GE(Clock::now() - start, 90ms);
  stopper.join();

  // Stopped already: no pause at all.
  EXPECT_TRUE(
      testsupport::EndsWithin([&] { clock->PauseUnlessStopped(60000, stop.get_token()); }, testsupport::kHangBound))
      << "a minute's pause after the stop";
}

// An open link on which every write takes a millisecond.
class SlowLink : public links::TBaseComm {
 public:
  std::uint32_t Write(std::span<const std::uint8_t> Buffer) override {
    std::this_thread::sleep_for(1ms);
    return static_cast<std::uint32_t>(Buffer.size());
  }
  bool IsOpen() override { return true; }
  links::TLinkKind GetKind() override { return links::TLinkKind::lkUSB; }
};

// What a thread under test reported, shared with a helper thread that may
// outlive the test when the thread never ends.
struct ObservedThread {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Status> statuses;
  bool ended = false;
  SlowLink link;
  std::unique_ptr<TSendThread> thread = std::make_unique<TSendThread>();

  template <typename Predicate>
  bool WaitFor(std::chrono::milliseconds within, Predicate predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, within, [&] { return predicate(); });
  }
};

TEST(SendThreadEnd, TerminateEndsAPauseOfAnyLengthAndTheRun) {
  auto run = std::make_shared<ObservedThread>();
  run->thread->OnProgress = [raw = run.get()](const void*, std::uint32_t code, std::int32_t value) {
    {
      std::lock_guard lock(raw->mutex);
      raw->statuses.emplace_back(static_cast<int>(code), value);
    }
    raw->changed.notify_all();
  };
  auto settings = run->thread->Settings();
  settings.SleepTime = 2147483647;  // almost 25 days at each pacing point
  settings.ReplyTime = 0;           // a pacing point after the header's first chunk
  run->thread->SetSettings(settings);
  run->thread->SetLink(&run->link);
  const std::vector<std::uint8_t> image(16 + 100, 0x42);  // 100 program bytes
  ASSERT_TRUE(run->thread->Prepare(image));
  // The pacing point's status comes right before its pause.
  ASSERT_TRUE(run->WaitFor(testsupport::kHangBound, [&] { return run->statuses.size() >= 2; }));
  std::this_thread::sleep_for(100ms);

  std::thread([run] {
    run->thread.reset();  // terminates the thread and waits for it
    {
      std::lock_guard lock(run->mutex);
      run->ended = true;
    }
    run->changed.notify_all();
  }).detach();
  // Its pause would have lasted almost 25 days.
  ASSERT_TRUE(run->WaitFor(testsupport::kHangBound, [&] { return run->ended; })) << "the thread did not end";
  std::lock_guard lock(run->mutex);
  // The header's first status, its pacing point, then the end of the run:
  // no program byte and no tsRunning.
  EXPECT_EQ(run->statuses, (std::vector<Status>{{tsReset, 100}, {tsReset, 100}, {tsDone, 0}}));
}

// An open link whose writes wait until the test lets them go: a run on it
// cannot end before then, however the machine schedules the threads.
class HeldLink : public links::TBaseComm {
 public:
  std::uint32_t Write(std::span<const std::uint8_t> Buffer) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return free_; });
    return static_cast<std::uint32_t>(Buffer.size());
  }
  bool IsOpen() override { return true; }
  links::TLinkKind GetKind() override { return links::TLinkKind::lkUSB; }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      free_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

TEST(SendThreadEnd, AnIdleThreadIsIdleAtOnceAndARunIsWaitedFor) {
  HeldLink link;
  TSendThread thread;
  thread.SetLink(&link);
  EXPECT_TRUE(thread.WaitUntilIdle(0ms));
  std::vector<std::uint8_t> image(16 + 20, 0x11);
  ASSERT_TRUE(thread.Prepare(image));
  EXPECT_FALSE(thread.WaitUntilIdle(50ms));  // the run waits on the link
  link.Release();
  EXPECT_TRUE(thread.WaitUntilIdle(testsupport::kHangBound));
}

}  // namespace
