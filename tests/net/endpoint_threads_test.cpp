// The endpoints and the session under threads that send, close and open at
// once: no socket is closed twice or used after another thread closed it
// (the sanitizer builds see to that), none is left open, and no thread of a
// session outlives it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/client_endpoint.h"
#include "net/my_dx_play.h"
#include "net/server_endpoint.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::RawPeer;

// How many descriptors this process holds open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

// Runs `work` on a thread of its own until the time is up.
class Loop {
 public:
  explicit Loop(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          while (running_) work();
        }) {}
  ~Loop() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TEST(EndpointThreads, AServerSendsClosesAndOpensWhileStationsComeAndGo) {
  const int before = OpenDescriptors();
  {
    const std::uint16_t port = testsupport::FreeTcpPort();
    net::TServer server;
    server.SetPort(port);
    server.Open();
    {
      const Bytes payload(3000, 0x33);
      Loop sender([&] { server.Send(payload); });
      Loop opener([&] {
        server.Close();
        server.Open();
        std::this_thread::sleep_for(3ms);
      });
      Loop stations([&] {
        RawPeer peer = RawPeer::ConnectTo(port);
        peer.Send(testsupport::FrameBytes(1, 0, Bytes(40, 1)));
        peer.ReadFrame(20ms);
      });
      std::this_thread::sleep_for(1500ms);
    }
    server.Open();
    EXPECT_TRUE(server.IsActive());
    RawPeer last = RawPeer::ConnectTo(port);
    EXPECT_TRUE(last.ReadFrame(testsupport::kHangBound).has_value());
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EndpointThreads, AClientSendsWhileItIsClosedAndOpenedAgain) {
  const int before = OpenDescriptors();
  {
    const std::uint16_t port = testsupport::FreeTcpPort();
    net::TServer server;
    server.SetPort(port);
    server.SetOnReceive([&](std::span<const std::uint8_t> data, std::int32_t) { server.Send(data); });
    server.Open();
    // Declared before the client: its reader thread may still count while the client closes.
    std::atomic<int> heard{0};
    net::TClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetOnReceive([&](std::span<const std::uint8_t>, std::int32_t) { ++heard; });
    client.Open();
    {
      const Bytes payload(500, 0x44);
      Loop sender([&] { client.Send(payload); });
      Loop reopener([&] {
        client.Close();
        client.Open();
      });
      std::this_thread::sleep_for(1500ms);
    }
    // After the storm the connection still carries frames both ways.
    client.Open();
    EXPECT_TRUE(client.IsActive());
    const int heardBefore = heard;
    client.Send(Bytes(10, 0x45));
    EXPECT_TRUE(testsupport::WaitFor([&] { return heard > heardBefore; }, testsupport::kHangBound));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(EndpointThreads, NoThreadOfASessionOutlivesIt) {
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  const Bytes message = testsupport::MessageBytes(0, 1, -1, 100, {'u'});
  for (int round = 0; round < 10; ++round) {
    auto session = std::make_unique<net::TMyDxPlay>();
    std::atomic<int> statuses{0};
    session->OnStatus = [&](const void*, std::uint32_t, std::int32_t) { ++statuses; };
    session->Connect(true, {.PortTCPIP = port,
                            .NetOutTime = 1000,
                            .TestTime = 5000,
                            .SyncTime = 100,
                            .SyncOutTime = 5000,
                            .PackSize = 1000,
                            .HostName = "127.0.0.1"});
    ASSERT_TRUE(session->IsActive()) << round;
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
      while (flooding) {
        RawPeer peer = RawPeer::ConnectTo(port);
        for (int i = 0; flooding && peer.Connected() && i < 200; ++i) peer.Send(testsupport::FrameBytes(1, 0, message));
      }
    });
    {
      Loop sender([&] { session->SendNetMsg(transfer::tsNetSync, 0); });
      std::this_thread::sleep_for(50ms);
    }
    session.reset();  // mid-flood, its timer armed: every thread of the session ends first
    flooding = false;
    flooder.join();
  }
}

}  // namespace
