// The TCP endpoints on loopback, with the other side played byte by byte by
// the test: frames as they come off the wire, ids and station counts, the
// slot limit, opening and closing, the connect wait.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/client_endpoint.h"
#include "net/frame.h"
#include "net/server_endpoint.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::FrameBytes;
using testsupport::RawPeer;
using testsupport::WaitFor;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What an endpoint handed to the session.
class Received {
 public:
  net::TNetDataEvent Handler() {
    return [this](std::span<const std::uint8_t> data, std::int32_t connId) {
      std::lock_guard lock(mutex_);
      payloads_.emplace_back(Bytes(data.begin(), data.end()), connId);
    };
  }
  std::vector<std::pair<Bytes, std::int32_t>> All() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  bool WaitForCount(std::size_t count) const {
    return WaitFor([&] { return All().size() >= count; }, testsupport::kHangBound, 2ms);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Bytes, std::int32_t>> payloads_;
};

class ServerEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    server.SetPort(port);
    server.SetOnReceive(received.Handler());
    server.Open();
    ASSERT_TRUE(server.IsActive());
  }

  // A raw client, connected and told its id by the server.
  RawPeer Join(std::int32_t expectedId) {
    RawPeer peer = RawPeer::ConnectTo(port);
    EXPECT_TRUE(peer.Connected());
    const auto frame = peer.ReadFrame(testsupport::kHangBound);
    EXPECT_TRUE(frame.has_value());
    if (frame) {
      EXPECT_EQ(frame->ConnId, expectedId);
    }
    return peer;
  }

  const std::uint16_t port = testsupport::FreeTcpPort();
  Received received;
  net::TServer server;
};

TEST_F(ServerEndpoint, TheHeaderOnlyFrameTellsEachClientItsIdAndTheCount) {
  RawPeer first = Join(1);
  RawPeer second = Join(2);
  EXPECT_EQ(first.ReadFrame(testsupport::kHangBound)->StationCount, 3);  // told of the second
  RawPeer third = Join(3);
  first.ReadFrame(testsupport::kHangBound);
  second.ReadFrame(testsupport::kHangBound);
  first.Close();
  // After the first one leaves: exactly the example frame, to client 3 from a
  // server with two connected clients.
  const Bytes example = {0x41, 0x56, 0x52, 0x44, 0x41, 0x54, 0x41, 0x03, 0x00, 0x00,
                         0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(third.Read(19, testsupport::kHangBound), example);
  EXPECT_EQ(server.GetStationCount(), 3);
}

TEST_F(ServerEndpoint, StationCountsAfterEachConnectAndDisconnect) {
  std::vector<RawPeer> peers;
  for (int id = 1; id <= 4; ++id) {
    peers.push_back(Join(id));
    EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 1 + id; }, testsupport::kHangBound));
  }
  // Every remaining client learns each new count, with its own id.
  for (int leaving = 0; leaving < 3; ++leaving) {
    peers[leaving].Close();
    const int count = 1 + 4 - (leaving + 1);
    for (int stay = leaving + 1; stay < 4; ++stay) {
      std::optional<testsupport::RawFrame> frame;
      // Skip the counts of earlier connects that this client has not read yet.
      do frame = peers[stay].ReadFrame(testsupport::kHangBound);
      while (frame && frame->StationCount != count);
      ASSERT_TRUE(frame.has_value()) << "client " << stay + 1 << " after " << leaving + 1 << " left";
      EXPECT_EQ(frame->ConnId, stay + 1);
      EXPECT_TRUE(frame->Payload.empty());
    }
    EXPECT_EQ(server.GetStationCount(), count);
  }
}

TEST_F(ServerEndpoint, IdsAreNeverReusedAcrossCloseAndReopen) {
  RawPeer first = Join(1);
  RawPeer second = Join(2);
  second.Close();
  RawPeer third = Join(3);
  server.Close();
  EXPECT_FALSE(server.IsActive());
  EXPECT_TRUE(first.ClosedByPeer(testsupport::kHangBound));  // closing drops every connection
  EXPECT_TRUE(third.ClosedByPeer(testsupport::kHangBound));
  EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 0; }, testsupport::kHangBound));
  server.Open();  // at once: the port is free again
  ASSERT_TRUE(server.IsActive());
  RawPeer fourth = Join(4);
  EXPECT_EQ(server.GetStationCount(), 2);
}

TEST_F(ServerEndpoint, TheTwentySecondClientIsClosedAtOnceWithoutAnId) {
  std::vector<RawPeer> peers;
  for (int id = 1; id <= 21; ++id) peers.push_back(Join(id));
  RawPeer extra = RawPeer::ConnectTo(port);
  ASSERT_TRUE(extra.Connected());
  EXPECT_EQ(extra.Read(1, 2s), std::nullopt);  // closed, not one byte
  EXPECT_EQ(server.GetStationCount(), 22);
  // A client endpoint in its place waits its full time and stays inactive.
  net::TClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  const auto start = std::chrono::steady_clock::now();
  client.Open();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_FALSE(client.IsActive());
  // The freed slot takes the next id.
  peers[5].Close();
  EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 21; }, testsupport::kHangBound));
  RawPeer late = Join(22);  // neither refused connection used up an id
  (void)late;
}

TEST_F(ServerEndpoint, PayloadsArriveWholeWithTheSendersConnectionId) {
  RawPeer first = Join(1);
  RawPeer second = Join(2);
  first.ReadFrame(testsupport::kHangBound);
  const Bytes payload = Text("a payload with AVRDATA in it");
  const Bytes frame = FrameBytes(1, 0, payload);
  // Split at every offset, the header included: sent in two pieces.
  for (std::size_t cut = 1; cut < frame.size(); ++cut) {
    ASSERT_TRUE(second.Send(Bytes(frame.begin(), frame.begin() + cut)));
    std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(second.Send(Bytes(frame.begin() + cut, frame.end())));
  }
  ASSERT_TRUE(received.WaitForCount(frame.size() - 1));
  for (const auto& [bytes, connId] : received.All()) {
    EXPECT_EQ(bytes, payload);
    EXPECT_EQ(connId, 2);  // whatever the frame itself claims
  }
}

TEST_F(ServerEndpoint, ResynchronisesOnTheTagAndIgnoresHeaderOnlyFrames) {
  RawPeer peer = Join(1);
  const Bytes frame = FrameBytes(5, 9, Text("second"));
  ASSERT_TRUE(peer.Send(Text("garbage before")));
  ASSERT_TRUE(peer.Send(FrameBytes(0, 0, Text("first"))));
  ASSERT_TRUE(peer.Send(FrameBytes(0, 0, {})));                     // header-only: nothing for the session
  ASSERT_TRUE(peer.Send(Bytes(frame.begin(), frame.begin() + 4)));  // ends in "AVRD"
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(peer.Send(Bytes(frame.begin() + 4, frame.end())));
  Bytes two = FrameBytes(1, 0, Text("third"));
  const Bytes fourth = FrameBytes(1, 0, Text("fourth"));
  two.insert(two.end(), fourth.begin(), fourth.end());
  ASSERT_TRUE(peer.Send(two));  // two frames in one piece
  ASSERT_TRUE(received.WaitForCount(4));
  std::this_thread::sleep_for(50ms);
  const auto all = received.All();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].first, Text("first"));
  EXPECT_EQ(all[1].first, Text("second"));
  EXPECT_EQ(all[2].first, Text("third"));
  EXPECT_EQ(all[3].first, Text("fourth"));
  EXPECT_EQ(server.GetStationCount(), 2);  // a client's header fields change nothing
}

// A slot whose client went away in the middle of a frame takes the next
// client clean: no byte of the old connection is read as the start of the
// new one's frames.
TEST_F(ServerEndpoint, AFreedSlotStartsItsNextConnectionClean) {
  {
    RawPeer gone = Join(1);
    const Bytes frame = FrameBytes(1, 0, Text("never finished"));
    ASSERT_TRUE(gone.Send(Bytes(frame.begin(), frame.begin() + 25)));
    std::this_thread::sleep_for(50ms);  // read by the server before the peer goes
  }
  ASSERT_TRUE(WaitFor([&] { return server.GetStationCount() == 1; }, testsupport::kHangBound));
  RawPeer next = Join(2);  // in the same, first, slot
  ASSERT_TRUE(next.Send(FrameBytes(2, 0, Text("fresh"))));
  ASSERT_TRUE(received.WaitForCount(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(received.All(), (std::vector<std::pair<Bytes, std::int32_t>>{{Text("fresh"), 2}}));
}

TEST_F(ServerEndpoint, SendGivesEveryClientOneFrameWithItsOwnId) {
  RawPeer first = Join(1);
  RawPeer second = Join(2);
  first.ReadFrame(testsupport::kHangBound);
  server.Send(Text("to all"));
  for (auto [peer, id] : {std::pair{&first, 1}, std::pair{&second, 2}}) {
    const auto frame = peer->ReadFrame(testsupport::kHangBound);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->ConnId, id);
    EXPECT_EQ(frame->StationCount, 3);
    EXPECT_EQ(frame->Payload, Text("to all"));
  }
}

TEST_F(ServerEndpoint, APeerThatVanishesIsDroppedAndTheProcessLivesOn) {
  RawPeer stays = Join(1);
  {
    RawPeer goes = Join(2);
    stays.ReadFrame(testsupport::kHangBound);
  }
  // Sends to a peer that has gone must neither kill the process (SIGPIPE)
  // nor stop the others being served.
  for (int i = 0; i < 20; ++i) server.Send(Text("after"));
  EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 2; }, testsupport::kHangBound));
  std::optional<testsupport::RawFrame> frame;
  do frame = stays.ReadFrame(testsupport::kHangBound);
  while (frame && !frame->Payload.empty());
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->StationCount, 2);
}

TEST(ServerEndpointOpen, APortInUseLeavesItNotListeningAndALaterOpenTriesAgain) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  auto blocker = std::make_unique<testsupport::RawListener>(port);
  ASSERT_TRUE(blocker->Listening());
  net::TServer server;
  server.SetPort(port);
  server.Open();
  EXPECT_FALSE(server.IsActive());
  EXPECT_EQ(server.GetStationCount(), 0);
  blocker.reset();
  server.Open();
  EXPECT_TRUE(server.IsActive());
  EXPECT_EQ(server.GetStationCount(), 1);
}

TEST(ServerEndpointOpen, ClosingAndOpeningAgainAtOnceKeepsListening) {
  net::TServer server;
  server.SetPort(testsupport::FreeTcpPort());
  for (int i = 0; i < 50; ++i) {
    server.Open();
    ASSERT_TRUE(server.IsActive()) << i;
    server.Close();
  }
}

class ClientEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetOnReceive(received.Handler());
  }

  // Opens the client against the raw listener, which accepts and (when an id
  // is given) sends the header-only frame; the accepted connection.
  std::optional<RawPeer> OpenWith(std::int32_t id, std::int32_t stations = 2) {
    std::optional<RawPeer> accepted;
    std::thread serverSide([&] {
      accepted = listener.Accept(3s);
      if (accepted && id != 0) accepted->Send(FrameBytes(id, stations, {}));
    });
    client.Open();
    serverSide.join();
    return accepted;
  }

  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::RawListener listener{port};
  Received received;
  net::TClient client;
};

TEST_F(ClientEndpoint, ActiveOnceTheServersFirstFrameBringsItsId) {
  auto server = OpenWith(7, 4);
  ASSERT_TRUE(server.has_value());
  EXPECT_TRUE(client.IsActive());
  EXPECT_EQ(client.GetId(), 7);
  EXPECT_EQ(client.GetStationCount(), 4);
  // A header-only frame changes the id and count and gives the session nothing.
  server->Send(FrameBytes(8, 5, {}));
  EXPECT_TRUE(WaitFor([&] { return client.GetStationCount() == 5; }, testsupport::kHangBound));
  EXPECT_EQ(client.GetId(), 8);
  // Frames to the server carry the client's id and no count.
  client.Send(Text("hello"));
  const auto frame = server->ReadFrame(testsupport::kHangBound);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->ConnId, 8);
  EXPECT_EQ(frame->StationCount, 0);
  EXPECT_EQ(frame->Payload, Text("hello"));
  server->Send(FrameBytes(8, 5, Text("for the session")));
  ASSERT_TRUE(received.WaitForCount(1));
  EXPECT_EQ(received.All()[0].first, Text("for the session"));
}

TEST_F(ClientEndpoint, ConnectWaitIsAtLeastTwoSecondsOrTheTimeoutGiven) {
  const struct {
    std::uint32_t timeout;
    std::chrono::milliseconds least;
  } cases[] = {{0, 2000ms}, {1500, 2000ms}, {2500, 2500ms}};
  for (const auto& c : cases) {
    client.ConnectTimeout = c.timeout;
    const auto start = std::chrono::steady_clock::now();
    auto server = OpenWith(0);  // accepted, but the id never comes
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.least) << c.timeout;
    EXPECT_LT(took, c.least + testsupport::kHangBound) << c.timeout;
    EXPECT_FALSE(client.IsActive());
    ASSERT_TRUE(server.has_value());
    EXPECT_TRUE(server->ClosedByPeer(testsupport::kHangBound)) << "the client gave up its connection";
  }
}

TEST(ClientEndpointRefused, AConnectNobodyTakesEndsInactiveAfterTheWait) {
  net::TClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(testsupport::FreeTcpPort());
  const auto start = std::chrono::steady_clock::now();
  client.Open();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_FALSE(client.IsActive());
  client.SetHost("");  // this computer, where nobody listens at the port either
  client.Open();
  EXPECT_FALSE(client.IsActive());
}

TEST_F(ClientEndpoint, SendAndCloseWhileInactiveDoNothing) {
  client.Send(Text("nobody"));
  client.Close();
  EXPECT_FALSE(client.IsActive());
  EXPECT_EQ(client.GetId(), 0);
  EXPECT_EQ(client.GetStationCount(), 0);
}

TEST_F(ClientEndpoint, ANewConnectionStartsClean) {
  auto first = OpenWith(3);
  ASSERT_TRUE(client.IsActive());
  // Half a frame, then the server goes: the client drops the connection.
  const Bytes frame = FrameBytes(3, 2, Text("never finished"));
  first->Send(Bytes(frame.begin(), frame.begin() + 25));
  std::this_thread::sleep_for(20ms);
  first->Close();
  EXPECT_TRUE(WaitFor([&] { return !client.IsActive(); }, testsupport::kHangBound));
  EXPECT_EQ(client.GetStationCount(), 0);
  // The next connection is not active before its own first frame, and no
  // byte of the old one is read as the start of the new.
  std::optional<RawPeer> second;
  std::thread serverSide([&] {
    second = listener.Accept(3s);
    if (!second) return;
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(client.IsActive());
    second->Send(FrameBytes(9, 2, Text("fresh")));
  });
  client.Open();
  serverSide.join();
  EXPECT_TRUE(client.IsActive());
  EXPECT_EQ(client.GetId(), 9);
  ASSERT_TRUE(received.WaitForCount(1));
  EXPECT_EQ(received.All().back().first, Text("fresh"));
}

TEST(Endpoints, AClientOnTheServerEndpoint) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  Received atServer;
  Received atClient;
  net::TServer server;
  server.SetPort(port);
  server.SetOnReceive(atServer.Handler());
  server.Open();
  net::TClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  client.SetOnReceive(atClient.Handler());
  client.Open();
  ASSERT_TRUE(client.IsActive());
  EXPECT_EQ(client.GetId(), 1);
  EXPECT_EQ(client.GetStationCount(), 2);
  client.Send(Text("up"));
  ASSERT_TRUE(atServer.WaitForCount(1));
  EXPECT_EQ(atServer.All()[0], std::make_pair(Text("up"), 1));
  server.Send(Text("down"));
  ASSERT_TRUE(atClient.WaitForCount(1));
  EXPECT_EQ(atClient.All()[0].first, Text("down"));
  server.Close();
  EXPECT_TRUE(WaitFor([&] { return !client.IsActive(); }, testsupport::kHangBound));
  EXPECT_EQ(client.GetStationCount(), 0);
}

// Each connection makes room for the largest frame before it sends: on a
// link of Ethernet-sized segments a fresh connection's send buffer is too
// small for it, and the frame would go out short and break the connection.
// The test's end of a loopback connection announces such segments.
TEST(Endpoints, TheLargestFrameGoesOutWholeOnAConnectionOfEthernetSizedSegments) {
  const Bytes largest(static_cast<std::size_t>(net::kLargestMessage), 0x5A);
  {
    const std::uint16_t port = testsupport::FreeTcpPort();
    net::TServer server;
    server.SetPort(port);
    server.Open();
    RawPeer client = RawPeer::ConnectTo(port, testsupport::kEthernetSegment);
    ASSERT_TRUE(client.ReadFrame(3s).has_value()) << "the client's id";
    server.Send(largest);
    const auto frame = client.ReadFrame(10s);
    ASSERT_TRUE(frame.has_value()) << "the server's frame";
    EXPECT_EQ(frame->Payload, largest);
    EXPECT_EQ(server.GetStationCount(), 2);
  }
  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::RawListener listener(port, testsupport::kEthernetSegment);
  net::TClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(port);
  std::optional<RawPeer> server;
  std::thread serverSide([&] {
    server = listener.Accept(3s);
    if (server) server->Send(FrameBytes(1, 2, {}));
  });
  client.Open();
  serverSide.join();
  ASSERT_TRUE(client.IsActive());
  client.Send(largest);
  const auto frame = server->ReadFrame(10s);
  ASSERT_TRUE(frame.has_value()) << "the client's frame";
  EXPECT_EQ(frame->Payload, largest);
  EXPECT_TRUE(client.IsActive());
}

}  // namespace

namespace {

// The CPU time this process has used so far.
std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(Endpoints, AnIdleSessionWaitsWithoutSpinning) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TServer server;
  server.SetPort(port);
  server.Open();
  std::vector<std::unique_ptr<net::TClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<net::TClient>());
    clients.back()->SetHost("localhost");  // a name: resolved by the system
    clients.back()->SetPort(port);
    clients.back()->Open();
    ASSERT_TRUE(clients.back()->IsActive());
  }
  net::TClient idle;  // neither connected nor connecting
  const auto before = ProcessCpuTime();
  std::this_thread::sleep_for(1s);
  // Four endpoint threads polling every 500 microseconds would burn a good
  // part of a core; waiting on their sockets they use next to nothing.
  EXPECT_LT(ProcessCpuTime() - before, 50ms);
}

TEST(Endpoints, AClientThatReadsNothingIsDroppedInsteadOfStallingTheServer) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TServer server;
  server.SetPort(port);
  server.Open();
  RawPeer stalled = RawPeer::ConnectTo(port);
  ASSERT_TRUE(WaitFor([&] { return server.GetStationCount() == 2; }, testsupport::kHangBound));
  const Bytes big(100000, 0x55);
  // Sends never wait: once the peer's buffers are full a frame goes out
  // short, and the connection breaks.
  EXPECT_TRUE(testsupport::EndsWithin(
      [&] {
        for (int i = 0; i < 400 && server.GetStationCount() == 2; ++i) server.Send(big);
      },
      testsupport::kHangBound))
      << "a send waited";
  EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 1; }, testsupport::kHangBound));
}

}  // namespace
