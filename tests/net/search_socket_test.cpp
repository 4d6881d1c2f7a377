// The shared search socket and the responder on loopback (nothing here
// broadcasts): one socket for every claim, closed with the last; a port held
// by another program; the responder's claim, and its leaving the socket to a
// collecting dialog; and, on a LAN of namespaces of the test's own, where
// the responder's answer goes.
#include "net/search_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "net/net_search_server.h"
#include "net/search_packet.h"
#include "platform/udp_socket.h"
#include "support/netns_lab.h"
#include "support/search_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;

const platform::IPv4Address kLoopback = htonl(INADDR_LOOPBACK);

using testsupport::FreeUdpPort;
using testsupport::IPv4;
using testsupport::NetnsLab;

bool PortBound(std::uint16_t port) { return testsupport::UdpReceiveQueue(port).has_value(); }

void SendRequestTo(std::uint16_t port) {
  const auto sender = platform::UdpSocket::BindBroadcast(0);
  const auto bytes = net::SearchPacketBytes(net::NewSearchRequest(kLoopback));
  ASSERT_TRUE(sender.SendTo(bytes, kLoopback, port));
}

class SearchSocket : public testing::Test {
 protected:
  ~SearchSocket() override {
    net::Searching = false;
    while (net::SearchSocketRefs() > 0) net::CloseSearchSocket();
  }
  const std::uint16_t port = FreeUdpPort();
};

TEST_F(SearchSocket, EveryClaimSharesOneSocketThatTheLastClaimCloses) {
  net::CloseSearchSocket();  // no claim: nothing happens
  EXPECT_EQ(net::SearchSocketRefs(), 0);
  ASSERT_TRUE(net::OpenSearchSocket(port));
  EXPECT_TRUE(PortBound(port));
  EXPECT_TRUE(net::OpenSearchSocket(port + 1));  // a second claim keeps the socket and its port
  EXPECT_EQ(net::SearchSocketRefs(), 2);
  EXPECT_EQ(net::SearchSocketPort(), port);
  EXPECT_FALSE(PortBound(port + 1));
  net::CloseSearchSocket();
  EXPECT_TRUE(PortBound(port));
  net::CloseSearchSocket();
  EXPECT_EQ(net::SearchSocketRefs(), 0);
  EXPECT_EQ(net::SearchSocketPort(), 0);
  EXPECT_FALSE(PortBound(port));
  // The next claim opens it afresh, at the port it names.
  ASSERT_TRUE(net::OpenSearchSocket(port + 1));
  EXPECT_TRUE(PortBound(port + 1));
}

TEST_F(SearchSocket, APortHeldByAnotherProgramGivesNoSocketAndNoClaim) {
  const auto other = platform::UdpSocket::BindBroadcast(port);
  ASSERT_TRUE(other.Valid());
  EXPECT_FALSE(net::OpenSearchSocket(port));
  EXPECT_EQ(net::SearchSocketRefs(), 0);
  EXPECT_FALSE(net::ReceiveSearchDatagram().has_value());
  net::SendSearchPacket(net::NewSearchRequest(0), kLoopback, port);  // no socket: nothing leaves
  EXPECT_EQ(testsupport::UdpReceiveQueue(port), 0u);
}

TEST_F(SearchSocket, AnActiveResponderHoldsExactlyOneClaim) {
  net::TNetSearchServer responder([this] { return port; });
  EXPECT_FALSE(responder.IsActive());
  EXPECT_FALSE(PortBound(port));
  responder.SetActive(true);
  responder.SetActive(true);
  EXPECT_EQ(net::SearchSocketRefs(), 1);
  EXPECT_TRUE(PortBound(port));
  ASSERT_TRUE(net::OpenSearchSocket(port));  // a dialog's claim beside it
  responder.SetActive(false);
  responder.SetActive(false);
  EXPECT_EQ(net::SearchSocketRefs(), 1);
  net::CloseSearchSocket();
  EXPECT_FALSE(PortBound(port));
}

TEST_F(SearchSocket, AResponderWhoseOpenFailedTakesNoOtherClaimBack) {
  net::TNetSearchServer responder([this] { return port; });
  {
    const auto other = platform::UdpSocket::BindBroadcast(port);
    responder.SetActive(true);  // the port is held: no socket, no claim
    EXPECT_TRUE(responder.IsActive());
    EXPECT_EQ(net::SearchSocketRefs(), 0);
  }
  ASSERT_TRUE(net::OpenSearchSocket(port));  // a dialog's claim
  responder.SetActive(false);
  EXPECT_EQ(net::SearchSocketRefs(), 1);  // still the dialog's
  EXPECT_TRUE(PortBound(port));
}

TEST_F(SearchSocket, AFreedResponderGivesItsClaimBack) {
  {
    net::TNetSearchServer responder([this] { return port; });
    responder.SetActive(true);
    EXPECT_EQ(net::SearchSocketRefs(), 1);
  }
  EXPECT_EQ(net::SearchSocketRefs(), 0);
  EXPECT_FALSE(PortBound(port));
}

TEST_F(SearchSocket, TheResponderLeavesTheSocketToACollectingDialog) {
  net::TNetSearchServer responder([this] { return port; });
  responder.SetActive(true);
  net::Searching = true;
  SendRequestTo(port);
  SendRequestTo(port);
  std::this_thread::sleep_for(2 * net::TNetSearchServer::kSearchingRecheck);
  // Both still wait for the dialog, which reads them as they came.
  EXPECT_GT(testsupport::UdpReceiveQueue(port).value_or(0), 0u);
  const auto first = net::ReceiveSearchDatagram();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Size, net::kSearchPacketSize);
  EXPECT_EQ(first->Source, kLoopback);
  EXPECT_TRUE(net::AcceptSearchPacket(first->Bytes(), net::kSearchRequest));

  // The collection over, the responder takes what is left.
  net::Searching = false;
  EXPECT_TRUE(testsupport::WaitFor([&] { return testsupport::UdpReceiveQueue(port) == 0u; }, testsupport::kHangBound));
  // An idle responder takes nothing.
  responder.SetActive(false);
  ASSERT_TRUE(net::OpenSearchSocket(port));
  SendRequestTo(port);
  std::this_thread::sleep_for(2 * net::TNetSearchServer::kSearchingRecheck);
  EXPECT_GT(testsupport::UdpReceiveQueue(port).value_or(0), 0u);
}

TEST_F(SearchSocket, ALongerDatagramShowsAsTooLongAndTheNextOneReadsWhole) {
  ASSERT_TRUE(net::OpenSearchSocket(port));
  const auto sender = platform::UdpSocket::BindBroadcast(0);
  const std::vector<std::uint8_t> big(1400, 'x');
  ASSERT_TRUE(sender.SendTo(big, kLoopback, port));
  SendRequestTo(port);
  const auto longOne = net::ReceiveSearchDatagram();
  ASSERT_TRUE(longOne);
  EXPECT_EQ(longOne->Size, net::kSearchReceiveSize);
  const auto next = net::ReceiveSearchDatagram();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Size, net::kSearchPacketSize);
  EXPECT_FALSE(net::ReceiveSearchDatagram());  // nothing left
}

// On a LAN of the test's own: a request that carries a third station's
// address is answered to the station that sent it, at the responder's port;
// the third station hears nothing.
TEST_F(SearchSocket, TheAnswerGoesToTheStationThatAskedWhateverAddressTheRequestCarries) {
  if (!NetnsLab::Available()) GTEST_SKIP() << "a LAN of namespaces needs root and ip netns";
  NetnsLab lab(3);
  ASSERT_TRUE(lab.Ready()) << lab.Failure();
  net::TNetSearchServer responder([this] { return port; });
  lab.InStation(1, [&] { responder.SetActive(true); });
  ASSERT_EQ(net::SearchSocketRefs(), 1);
  platform::UdpSocket asker;
  platform::UdpSocket third;
  lab.InStation(2, [&] { asker = platform::UdpSocket::BindBroadcast(port); });
  lab.InStation(3, [&] { third = platform::UdpSocket::BindBroadcast(port); });
  ASSERT_TRUE(asker.Valid());
  ASSERT_TRUE(third.Valid());

  const auto request = net::SearchPacketBytes(net::NewSearchRequest(IPv4(NetnsLab::Address(3))));
  ASSERT_TRUE(asker.SendTo(request, IPv4(NetnsLab::Address(1)), port));
  std::array<std::uint8_t, net::kSearchReceiveSize> buffer{};
  std::optional<platform::UdpSocket::Received> answer;
  ASSERT_TRUE(testsupport::WaitFor([&] { return (answer = asker.Receive(buffer)).has_value(); }, 10s, 1ms));
  EXPECT_EQ(answer->Source, IPv4(NetnsLab::Address(1)));
  EXPECT_TRUE(net::AcceptSearchPacket(std::span(buffer).first(answer->Size), net::kSearchAnswer));
  EXPECT_FALSE(third.Receive(buffer).has_value());
  responder.SetActive(false);
}

}  // namespace
