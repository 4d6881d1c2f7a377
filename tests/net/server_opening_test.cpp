// A server listens before its session has finished opening: the notices
// that follow stand their minimum times first. A station that asks at once,
// as soon as the first header-only frame has given it its id, is answered
// then and there, through the endpoint that delivered its request, and its
// transfer goes on once the session is open. The opening is held by the
// test at the notice that the server listens; the step time-out is never
// ticked, so an answer here is an answer within any NetOutTime.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "flow_stations.h"
#include "net/info_codes.h"

namespace {

using namespace flowtest;
using namespace transfer;

// Runs its work when it goes, however the test ends.
class AtEnd {
 public:
  explicit AtEnd(std::function<void()> work) : work_(std::move(work)) {}
  ~AtEnd() { work_(); }
  AtEnd(const AtEnd&) = delete;
  AtEnd& operator=(const AtEnd&) = delete;

 private:
  std::function<void()> work_;
};

TEST(ServerOpening, AStationThatAsksWhileTheSessionOpensIsServed) {
  StartSessionUnit();
  std::mutex imagesLock;
  std::vector<Bytes> images;
  Station server;
  server.session.OnData = [&](std::span<const std::uint8_t> image) {
    std::lock_guard lock(imagesLock);
    images.emplace_back(image.begin(), image.end());
  };
  std::promise<void> opening;
  const std::shared_future<void> goOn = opening.get_future().share();
  std::atomic<bool> listening{false};
  server.session.OnInfo = [&](int code) {
    if (code != net::icSessionCreated) return;
    listening = true;
    goOn.wait();
  };
  const std::uint16_t port = testsupport::FreeTcpPort();
  std::thread ui([&] { server.session.Connect(true, FlowSettings(port)); });
  std::once_flag released;
  const auto finishOpening = [&] {
    std::call_once(released, [&] { opening.set_value(); });
    if (ui.joinable()) ui.join();
  };
  const AtEnd atEnd(finishOpening);
  ASSERT_TRUE(testsupport::WaitFor([&] { return listening.load(); }, 30s));

  const RawClient station(port);
  ASSERT_TRUE(station.Connected());
  const Bytes image = Image(2500);
  station.Request(static_cast<std::int32_t>(image.size()));
  const RawMessage answer = station.Expect(tsAck, station.Id());
  ASSERT_EQ(answer.kind, static_cast<std::int32_t>(tsAck)) << "no answer while the session opened";
  EXPECT_EQ(answer.sender, 0);
  // Still opening: the server is not yet the session's current endpoint.
  EXPECT_NE(&server.session.Current(), &server.session.Server());
  EXPECT_TRUE(server.session.Receiving());
  EXPECT_EQ(server.session.Peer(), station.Id());

  finishOpening();
  EXPECT_EQ(&server.session.Current(), &server.session.Server());
  station.Upload(image, 1000);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        std::lock_guard lock(imagesLock);
        return !images.empty();
      },
      10s, 1ms));
  std::lock_guard lock(imagesLock);
  EXPECT_EQ(images, std::vector<Bytes>{image});
}

}  // namespace
