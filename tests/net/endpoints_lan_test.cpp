// The endpoints on a LAN link of the test's own (two network namespaces on
// a bridge, an Ethernet-sized MTU), where a fresh connection's send buffer
// is far smaller than on loopback: every frame an honest station sends must
// still go out in its one send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "net/client_endpoint.h"
#include "net/frame.h"
#include "net/server_endpoint.h"
#include "support/netns_lab.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::NetnsLab;
using testsupport::WaitFor;

constexpr std::uint16_t kPort = 5555;

// The sizes of the payloads an endpoint handed on.
class Sizes {
 public:
  net::TNetDataEvent Handler() {
    return [this](std::span<const std::uint8_t> data, std::int32_t) {
      if (data.size() > largest_) largest_ = data.size();
    };
  }
  std::size_t Largest() const { return largest_; }

 private:
  std::atomic<std::size_t> largest_{0};
};

TEST(EndpointsOnALanLink, TheLargestFrameGoesOutWholeOnAFreshConnectionBothWays) {
  if (!NetnsLab::Available()) GTEST_SKIP() << "a LAN of namespaces needs root and ip netns";
  NetnsLab lab(2);
  ASSERT_TRUE(lab.Ready()) << lab.Failure();
  Sizes atServer;
  Sizes atClient;
  net::TServer server;
  server.SetPort(kPort);
  server.SetOnReceive(atServer.Handler());
  lab.InStation(1, [&] { server.Open(); });
  ASSERT_TRUE(server.IsActive());
  net::TClient client;
  client.SetHost(NetnsLab::Address(1));
  client.SetPort(kPort);
  client.SetOnReceive(atClient.Handler());
  lab.InStation(2, [&] { client.Open(); });
  ASSERT_TRUE(client.IsActive());

  // A data packet of the largest PackSize: the largest message there is.
  const Bytes largest(static_cast<std::size_t>(net::kLargestMessage), 0x5A);
  client.Send(largest);
  EXPECT_TRUE(WaitFor([&] { return atServer.Largest() == largest.size(); }, testsupport::kHangBound))
      << atServer.Largest();
  EXPECT_TRUE(client.IsActive());
  server.Send(largest);
  EXPECT_TRUE(WaitFor([&] { return atClient.Largest() == largest.size(); }, testsupport::kHangBound))
      << atClient.Largest();
  EXPECT_EQ(server.GetStationCount(), 2);
  EXPECT_TRUE(client.IsActive());
}

}  // namespace
