// Stations that flood the server with requests it refuses, beside an
// honest station: the server serves its connections in turn, one message of
// each per pass, so that a flooding station's backlog never holds up another
// station's step, and every message of every station is still handled, in
// the order sent. The server's thread is held inside its first refusal
// while the backlogs and the honest request arrive; what it sends after
// that, in the order it goes on the wire, shows whom it served first.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "flow_stations.h"

namespace {

using namespace flowtest;
using namespace transfer;

constexpr int kBacklog = 1000;

// The server's sent statuses, in the order they go on the wire; the first
// refusal is held until the test lets it go.
class HeldServer : public Station {
 public:
  HeldServer() {
    session.OnStatus = [this](const void*, std::uint32_t code, std::int32_t) {
      if ((code & StatusSentFlag) == 0) return;
      bool hold = false;
      {
        std::lock_guard lock(lock_);
        sent_.push_back(code & 0xFF);
        hold = code == Sent(tsHwBusy) && !held_;
        held_ = held_ || hold;
      }
      if (hold) goOn_.wait();
    };
    session.OnData = [this](std::span<const std::uint8_t> image) {
      std::lock_guard lock(lock_);
      images_.emplace_back(image.begin(), image.end());
    };
    session.Connect(true, FlowSettings(port));
  }
  ~HeldServer() override { Release(); }

  bool Held() {
    std::lock_guard lock(lock_);
    return held_;
  }
  void Release() {
    std::call_once(released_, [this] { release_.set_value(); });
  }
  std::vector<std::uint32_t> SentCodes() {
    std::lock_guard lock(lock_);
    return sent_;
  }
  std::vector<Bytes> Images() {
    std::lock_guard lock(lock_);
    return images_;
  }

  const std::uint16_t port = testsupport::FreeTcpPort();

 private:
  std::mutex lock_;
  std::vector<std::uint32_t> sent_;
  std::vector<Bytes> images_;
  bool held_ = false;
  std::promise<void> release_;
  std::shared_future<void> goOn_ = release_.get_future().share();
  std::once_flag released_;
};

Bytes Requests(const RawClient& station, int count) {
  const Bytes name = {'f', 'l', 'o', 'o', 'd'};
  const Bytes one =
      testsupport::FrameBytes(station.Id(), 0, testsupport::MessageBytes(tsRequest, station.Id(), -1, 0, name));
  Bytes all;
  for (int i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

long Count(const std::vector<std::uint32_t>& codes, std::uint32_t code) {
  return std::count(codes.begin(), codes.end(), code);
}

TEST(RequestFlood, AStationsBacklogWaitsItsTurnBehindAnotherStationsStep) {
  StartSessionUnit();
  HeldServer server;
  ASSERT_TRUE(server.session.IsActive());
  server.session.EnableTimer(2, false);
  // The flooders take the first slots, so that a server serving its slots
  // in order would come to them first.
  const RawClient flooder1(server.port);
  const RawClient flooder2(server.port);
  const RawClient honest(server.port);
  ASSERT_TRUE(flooder1.Connected() && flooder2.Connected() && honest.Connected());

  flooder1.Send(tsRequest, -1, 0, {'f'});  // an image size of 0: always refused
  ASSERT_TRUE(testsupport::WaitFor([&] { return server.Held(); }, 30s));
  // While the server is held: both backlogs, then the honest request.
  ASSERT_TRUE(flooder1.SendBytes(Requests(flooder1, kBacklog)));
  ASSERT_TRUE(flooder2.SendBytes(Requests(flooder2, kBacklog)));
  const Bytes image = Image(3000);
  honest.Request(static_cast<std::int32_t>(image.size()));
  const std::size_t heldAt = server.SentCodes().size();
  server.Release();

  honest.Expect(tsAck, honest.Id());
  const std::vector<std::uint32_t> sent = server.SentCodes();
  const auto ack = std::find(sent.begin() + static_cast<std::ptrdiff_t>(heldAt), sent.end(), tsAck);
  ASSERT_NE(ack, sent.end());
  // One refusal of each flooder per pass: the honest request, there before
  // the pass after the held one began, waits two passes at most.
  const long refusedFirst = std::count(sent.begin() + static_cast<std::ptrdiff_t>(heldAt), ack, tsHwBusy);
  EXPECT_LE(refusedFirst, 4) << "refusals sent before the honest station's answer";

  // Its transfer goes on beside the backlogs, byte for byte.
  honest.Upload(image, 1000);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !server.Images().empty(); }, 30s, 1ms));
  EXPECT_EQ(server.Images(), std::vector<Bytes>{image});
  // And every request of the flooders was answered, one by one.
  EXPECT_TRUE(testsupport::WaitFor([&] { return Count(server.SentCodes(), tsHwBusy) == 2 * kBacklog + 1; }, 60s))
      << Count(server.SentCodes(), tsHwBusy);
}

}  // namespace
