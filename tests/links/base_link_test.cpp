/*
 * Checks the link base class: its setters push settings only when a value changes, a short write
 * raises a sticky error flag that TakeError reports once and clears, a bare base link never opens
 * and fails only on writes that carry bytes, and PollTick hands each read to the receive handler.
 * ScriptedLink stands in for a device: its Read drains the queued deque, its Write reports at most
 * writeLimit bytes, and ApplySettings counts pushes. Each test drives public methods and then
 * checks those counters.
 */
#include "links/base_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace {

using links::TBaseComm;
using links::TFlowControl;

// A link over a scripted device: counts the settings pushes, reads from a
// queue, and writes at most `writeLimit` bytes.
class ScriptedLink : public TBaseComm {
 public:
  // Takes as many bytes as both the buffer and the queue hold from the front and erases them, so
  // repeated reads drain the queue in order; an empty queue returns 0.
  std::uint32_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), queued.size());
    std::copy_n(queued.begin(), count, buffer.begin());
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<std::uint32_t>(count);
  }
  // Reports the smaller of the size and writeLimit as written: 100 bytes with a limit of 60
  // returns 60, the shortfall the error-flag test relies on.
  std::uint32_t Write(std::span<const std::uint8_t> buffer) override {
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(buffer.size()), writeLimit);
  }
  // Counts every push, so a test sees how many setter calls reached the device.
  void ApplySettings() override { ++pushes; }

  std::deque<std::uint8_t> queued;
  // All ones, so no write is cut short unless a test lowers the limit.
  std::uint32_t writeLimit = 0xFFFFFFFF;
  int pushes = 0;
};

TEST(BaseLinkSetters, PushOnlyWhenTheValueChanges) {
  struct Case {
    const char* name;
    std::function<void(TBaseComm&)> set;
    int pushes;
  };
  // Each case runs on a fresh link, so the count is that case's pushes alone: setting a default
  // (baud index 6, time-out 300, flow none) pushes nothing, and repeating a value pushes only
  // once.
  const Case cases[] = {
      {"baud index 6 (the default)", [](TBaseComm& l) { l.SetBaudIndex(6); }, 0},
      {"baud index 8", [](TBaseComm& l) { l.SetBaudIndex(8); }, 1},
      {"baud index 8 twice", [](TBaseComm& l) { l.SetBaudIndex(8), l.SetBaudIndex(8); }, 1},
      {"baud index 13 (outside the table)", [](TBaseComm& l) { l.SetBaudIndex(13); }, 0},
      {"write time-out 300 (the default)", [](TBaseComm& l) { l.SetWriteTimeout(300); }, 0},
      {"write time-out 500", [](TBaseComm& l) { l.SetWriteTimeout(500); }, 1},
      {"flow control none (the default)", [](TBaseComm& l) { l.SetFlowControl(TFlowControl::fcNone); }, 0},
      {"flow control DTR/DSR and back",
       [](TBaseComm& l) { l.SetFlowControl(TFlowControl::fcDtrDsr), l.SetFlowControl(TFlowControl::fcNone); }, 2},
  };
  for (const auto& c : cases) {
    ScriptedLink link;
    c.set(link);
    EXPECT_EQ(link.pushes, c.pushes) << c.name;
  }
  // Index 13 lies outside the table, so there is no push and BaudIndex still reports the default
  // 6.
  ScriptedLink link;
  link.SetBaudIndex(13);
  EXPECT_EQ(link.BaudIndex(), 6) << "an index outside the table is not stored";
}

TEST(BaseLinkErrorFlag, ShortWritesSetItUntilItIsTaken) {
  ScriptedLink link;
  link.writeLimit = 60;
  const std::vector<std::uint8_t> hundred(100, 0x5A);
  // The device takes only 60 of the 100 bytes: the write returns 60 and sets the flag, and the
  // first TakeError clears it.
  EXPECT_EQ(link.WriteBuffer(hundred), 60u);
  EXPECT_TRUE(link.TakeError());
  EXPECT_FALSE(link.TakeError());

  // A one-byte write that sends nothing sets the flag, and the full write after it leaves the flag
  // set.
  link.writeLimit = 0;
  EXPECT_EQ(link.WriteByte(0x5A), 0u);
  link.writeLimit = 1;
  EXPECT_EQ(link.WriteByte(0x5A), 1u);
  EXPECT_TRUE(link.TakeError()) << "sticky: a later full write does not clear it";

  // ClearError drops a flag raised by SetError, so TakeError never reports it.
  link.SetError();
  link.ClearError();
  EXPECT_FALSE(link.TakeError());
}

// A bare TBaseComm: Open fails, the line, purge and status calls do nothing and raise no error,
// and GetModemStatus writes 0 over the all-ones start value.
TEST(BaseLink, IsANeverOpenIdleLink) {
  TBaseComm link;
  EXPECT_FALSE(link.Open());
  EXPECT_FALSE(link.IsPolling());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.GetKind(), links::TLinkKind::lkNone);
  link.Close();
  link.Purge(true, true);
  link.SetDTR(true);
  link.SetRTS(true);
  std::uint32_t status = 0xFFFFFFFF;
  link.GetModemStatus(status);
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(link.TakeError()) << "none of the above fails";

  const std::uint8_t five[5] = {};
  // An empty write asks for nothing, so returning 0 is no shortfall; the five-byte write that
  // returns 0 is one.
  EXPECT_EQ(link.WriteBuffer(std::span<const std::uint8_t>()), 0u);
  EXPECT_FALSE(link.TakeError()) << "nothing asked, nothing missing";
  EXPECT_EQ(link.WriteBuffer(five), 0u);
  EXPECT_TRUE(link.TakeError());
}

TEST(BaseLinkPoll, EachTickReadsAtMostABufferAndReportsOnlyBytes) {
  ScriptedLink link;
  std::vector<std::size_t> deliveries;
  link.SetOnReceive([&](TBaseComm& sender, std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(&sender, &link);
    deliveries.push_back(bytes.size());
  });
  // 5000 bytes over four ticks: 2048, 2048, then the 904 left. The fourth tick finds the queue
  // empty and calls no handler, so there are three deliveries.
  link.queued.assign(5000, 0x42);
  for (int tick = 0; tick < 4; ++tick) link.PollTick();
  EXPECT_EQ(deliveries, (std::vector<std::size_t>{2048, 2048, 904})) << "the fourth tick read nothing";

  link.SetOnReceive(nullptr);
  link.queued.assign(3000, 0x42);
  // With no handler a tick still reads a full 2048 bytes, leaving 952 of the 3000.
  link.PollTick();
  EXPECT_EQ(link.queued.size(), 3000u - 2048u) << "without a handler the bytes are still read and dropped";
}

TEST(BaseLinkPoll, AHandlerMayReplaceItselfWhileItRuns) {
  ScriptedLink link;
  std::vector<std::string> calls;
  // A capture this long keeps the handler on the heap, where replacing it frees it.
  link.SetOnReceive([&calls, name = std::string(100, '1')](TBaseComm& sender, std::span<const std::uint8_t>) {
    // The handler replaces itself before it finishes. The first tick runs the old handler to its
    // end and the second tick runs the replacement, so the calls are the long name and then 2.
    sender.SetOnReceive([&calls](TBaseComm&, std::span<const std::uint8_t>) { calls.push_back("2"); });
    calls.push_back(name);
  });
  for (int tick = 0; tick < 2; ++tick) {
    link.queued.assign(1, 0x42);
    link.PollTick();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{std::string(100, '1'), "2"}));
}

TEST(BaseLinkPoll, AHandlerReplacedOnAnotherThreadIsNotRunningOnceTheReplacementReturns) {
  using namespace std::chrono_literals;
  ScriptedLink link;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  link.SetOnReceive([&](TBaseComm&, std::span<const std::uint8_t>) {
    entered = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  bool finishedWhenReplaced = false;
  std::thread other([&] {
    // The wait for the handler to start is bounded by kHangBound, so a handler that never starts
    // fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangBound;
    while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // SetOnReceive has to wait for the running handler's 100 ms sleep to end, so finished is
    // already true when it is read here.
    link.SetOnReceive(nullptr);
    finishedWhenReplaced = finished;
  });
  link.queued.assign(1, 0x42);
  // The tick runs on this thread while the other thread replaces the handler in the middle of it.
  link.PollTick();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_TRUE(finishedWhenReplaced);
}

}  // namespace
