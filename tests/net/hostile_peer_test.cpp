// A server session under attack from peers that break every rule of the
// frame and the message, while 20 honest clients stay connected: they keep
// their ids, learn every count, and still hear the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "net/client_endpoint.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::FrameBytes;
using testsupport::MessageBytes;
using testsupport::RawFrame;
using testsupport::RawPeer;
using testsupport::WaitFor;

constexpr int kHonest = 20;

// `bytes` with the little-endian `value` written at `offset`.
Bytes WithInt32At(Bytes bytes, std::size_t offset, std::int32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  }
  return bytes;
}

Bytes WithLen(Bytes frame, std::int32_t len) { return WithInt32At(std::move(frame), 15, len); }

class HonestClient {
 public:
  explicit HonestClient(std::uint16_t port) {
    client_.SetHost("127.0.0.1");
    client_.SetPort(port);
    client_.SetOnReceive([this](std::span<const std::uint8_t>, std::int32_t) { ++heard_; });
    client_.Open();
    id_ = client_.GetId();
  }
  net::TClient& Endpoint() { return client_; }
  std::int32_t FirstId() const { return id_; }
  int Heard() const { return heard_; }

 private:
  std::atomic<int> heard_{0};
  net::TClient client_;
  std::int32_t id_ = 0;
};

TEST(HostilePeer, HonestClientsStayServedWhileEveryRuleIsBroken) {
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  // What reached the transfer flow: any status but the keep-alives the
  // server sends by itself.
  std::atomic<int> reachedTheFlow{0};
  net::TMyDxPlay server;
  server.OnStatus = [&](const void*, std::uint32_t code, std::int32_t) {
    if (code != (transfer::StatusSentFlag | transfer::tsNetSync)) ++reachedTheFlow;
  };
  server.Connect(true, {.PortTCPIP = port,
                        .NetOutTime = 1000,
                        .TestTime = 5000,
                        .SyncTime = 1000,
                        .SyncOutTime = 5000,
                        .PackSize = 1000,
                        .HostName = "127.0.0.1"});
  ASSERT_TRUE(server.IsActive());

  std::vector<std::unique_ptr<HonestClient>> honest;
  for (int i = 0; i < kHonest; ++i) {
    honest.push_back(std::make_unique<HonestClient>(port));
    ASSERT_TRUE(honest.back()->Endpoint().IsActive()) << i;
  }

  // Each attack from a connection of its own; the connection must end, the
  // server must not.
  const Bytes frame = FrameBytes(0, 0, MessageBytes(0, 0, -1, 100, {}));
  const std::vector<std::pair<const char*, Bytes>> breaking = {
      {"negative Len", WithLen(frame, -1)},
      {"Len -19", WithLen(frame, -19)},
      {"the smallest Len", WithLen(frame, INT32_MIN)},
      {"huge Len", WithLen(frame, 0x7FFFFFFF)},
      {"Len past the largest message", WithLen(frame, 20 + 131087 + 1)},
  };
  for (const auto& [name, bytes] : breaking) {
    RawPeer peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(peer.Connected()) << name;
    ASSERT_TRUE(peer.ReadFrame(testsupport::kHangBound).has_value()) << name;
    peer.Send(bytes);
    EXPECT_TRUE(peer.ClosedByPeer(testsupport::kHangBound)) << name;
  }

  std::atomic<bool> attacking{true};
  std::vector<std::thread> attackers;
  // Connect and vanish, as fast as it goes.
  attackers.emplace_back([&] {
    while (attacking) RawPeer::ConnectTo(port);
  });
  // Half frames, then gone.
  attackers.emplace_back([&] {
    for (std::size_t cut = 1; attacking && cut < frame.size(); ++cut) {
      RawPeer peer = RawPeer::ConnectTo(port);
      peer.Send(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
      std::this_thread::sleep_for(5ms);
    }
  });
  // Messages whose DataLen lies, forged senders and noise, on a connection
  // that stays; none of it may reach a handler as a message. The lying
  // messages carry the connection's own id, so that only the DataLen check
  // stands between them and the transfer flow.
  attackers.emplace_back([&] {
    std::mt19937 random(7);
    while (attacking) {
      RawPeer peer = RawPeer::ConnectTo(port);
      if (!peer.Connected()) continue;
      const std::optional<RawFrame> welcome = peer.ReadFrame(1s);
      const std::int32_t ownId = welcome ? welcome->ConnId : 1;
      for (int i = 0; attacking && i < 50; ++i) {
        // Negative, or past the one byte of data there is.
        const auto dataLen =
            static_cast<std::int32_t>(random() % 2 == 0 ? -1 - static_cast<std::int32_t>(random() % 1000)
                                                        : 2 + static_cast<std::int32_t>(random() % 100000));
        const Bytes lying = WithInt32At(MessageBytes(0, ownId, -1, 100, {'x'}), 16, dataLen);
        peer.Send(FrameBytes(ownId, 0, lying));
        peer.Send(FrameBytes(0, 0, MessageBytes(0, 12345, -1, 0x7FFFFFFF, {})));
        Bytes noise(64);
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        peer.Send(noise);
      }
    }
  });
  std::this_thread::sleep_for(1500ms);
  attacking = false;
  for (auto& attacker : attackers) attacker.join();
  EXPECT_EQ(reachedTheFlow, 0);

  // Every honest client: still active, the same id, and the count of a
  // server with exactly them once the attackers are gone.
  EXPECT_TRUE(WaitFor([&] { return server.GetStationCount() == 1 + kHonest; }, testsupport::kHangBound))
      << server.GetStationCount();
  for (int i = 0; i < kHonest; ++i) {
    net::TClient& client = honest[static_cast<std::size_t>(i)]->Endpoint();
    EXPECT_TRUE(client.IsActive()) << i;
    EXPECT_EQ(client.GetId(), honest[static_cast<std::size_t>(i)]->FirstId()) << i;
    EXPECT_TRUE(WaitFor([&] { return client.GetStationCount() == 1 + kHonest; }, testsupport::kHangBound)) << i;
  }
  // And they still hear the server.
  server.SendNetMsg(transfer::tsNetSync, 0);
  for (int i = 0; i < kHonest; ++i) {
    EXPECT_TRUE(WaitFor([&] { return honest[static_cast<std::size_t>(i)]->Heard() >= 1; }, testsupport::kHangBound))
        << i;
  }
}

}  // namespace
