// Two stations flood the server with requests that it refuses, and read
// every refusal it sends (keeping a few thousand requests ahead of their
// reading), while 18 honest clients, connected throughout,
// send their images one after another: every transfer completes, byte for
// byte, and the flooders stay served. The sessions' step time-out is one
// that only a hung session meets: how fast a busy machine lets the steps go
// is the bench's to measure (against the program's own 1,000 ms), and the
// order of service is judged by request_flood_test.
#include <gtest/gtest.h>

#include <memory>

#include "flood_stations.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/request_flooder.h"

namespace {

using namespace std::chrono_literals;
using namespace transfer;
using testsupport::Bytes;

constexpr int kHonest = 18;
// Requests of the flooders beyond what the slower of them has read: some
// 160 KB of refusals, which every station has room for, however long a busy
// machine keeps its reader waiting.
constexpr long kFloodWindow = 4096;

TEST(RequestFloodTransfers, EveryHonestTransferCompletesWhileTwoStationsFlood) {
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TMyDxPlay server;
  flowtest::EngineStandIn engine(server);
  const TNetSettings settings = flowtest::FloodSettings(port, flowtest::kHangNetOutTime);
  server.Connect(true, settings);
  ASSERT_TRUE(server.IsActive());

  testsupport::FloodPace pace(2, kFloodWindow);
  testsupport::RequestFlooder flooder1(port, &pace, 0);
  testsupport::RequestFlooder flooder2(port, &pace, 1);
  ASSERT_TRUE(flooder1.Connected() && flooder2.Connected());
  flooder1.Start();
  flooder2.Start();
  ASSERT_TRUE(testsupport::WaitFor([&] { return flooder1.Refused() > 0 && flooder2.Refused() > 0; }, 30s));

  std::vector<std::unique_ptr<flowtest::TimedClient>> honest;
  for (int i = 0; i < kHonest; ++i) {
    honest.push_back(std::make_unique<flowtest::TimedClient>(settings));
    ASSERT_TRUE(honest.back()->Active()) << "client " << i << " did not join";
  }

  std::vector<Bytes> sent;
  for (int i = 0; i < kHonest; ++i) {
    const Bytes image = flowtest::FloodImage(i);
    const std::optional<std::uint32_t> end =
        flowtest::SendWhenFree(*honest[static_cast<std::size_t>(i)], server, image);
    ASSERT_EQ(end, std::optional<std::uint32_t>(tsRunning)) << "client " << i << "'s transfer";
    sent.push_back(image);
  }
  EXPECT_EQ(engine.Images(), sent);

  // The flood went on throughout, and the flooders were answered and kept.
  const long refused1 = flooder1.Refused();
  const long refused2 = flooder2.Refused();
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return flooder1.Refused() > refused1 && flooder2.Refused() > refused2; }, 30s));
  flooder1.Stop();
  flooder2.Stop();
  EXPECT_FALSE(flooder1.Dropped());
  EXPECT_FALSE(flooder2.Dropped());
  RecordProperty("refused", std::to_string(flooder1.Refused() + flooder2.Refused()));
}

}  // namespace
