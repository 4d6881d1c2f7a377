// Two stations flood the server with requests that it refuses, and read
// every refusal it sends, while 18 honest clients, connected throughout,
// send their images one after another: every transfer completes, byte for
// byte, within the step time-out that the sessions' own timers count
// (NetOutTime 1000 ms on both sides), and the flooders stay served.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/request_flooder.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace transfer;
using testsupport::Bytes;

constexpr int kHonest = 18;
constexpr int kMostAttempts = 20;

TNetSettings Settings(std::uint16_t port) {
  return {.PortTCPIP = port,
          .NetOutTime = 1000,
          .TestTime = 100,
          .SyncTime = 1000,
          .SyncOutTime = 5000,
          .PackSize = 1000,
          .HostName = "127.0.0.1"};
}

// The server's engine: takes each image and ends its run as a successful
// hardware run does, on a thread of its own, as the transfer thread would.
class EngineStandIn {
 public:
  explicit EngineStandIn(net::TMyDxPlay& session) : session_(session) {
    session.OnData = [this](std::span<const std::uint8_t> image) {
      std::lock_guard lock(lock_);
      waiting_.emplace_back(image.begin(), image.end());
      running_ = true;
      changed_.notify_all();
    };
    session.HardwareRunning = [this] {
      std::lock_guard lock(lock_);
      return running_;
    };
    thread_ = std::thread([this] { Run(); });
  }
  ~EngineStandIn() {
    session_.UnhookEvents();
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  std::vector<Bytes> Images() {
    std::lock_guard lock(lock_);
    return images_;
  }

 private:
  void Run() {
    std::unique_lock lock(lock_);
    while (!stopping_) {
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      images_.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
      lock.unlock();
      session_.RelayStatus(tsRunning, 1);
      lock.lock();
      running_ = !waiting_.empty();
    }
  }

  net::TMyDxPlay& session_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Bytes> waiting_;
  std::vector<Bytes> images_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A client session with its own timer, and the code its last transfer ended with.
class HonestClient {
 public:
  explicit HonestClient(std::uint16_t port) {
    session_.OnStatus = [this](const void*, std::uint32_t code, std::int32_t) {
      if (code != tsRunning && code != tsHwBusy && code != tsNetError && code != tsHwError && code != tsNoPort) return;
      std::lock_guard lock(lock_);
      end_ = code;
      ended_.notify_all();
    };
    session_.Connect(false, Settings(port));
  }
  ~HonestClient() { session_.UnhookEvents(); }

  bool Active() const { return session_.IsActive(); }
  // Sends `image` and waits for the end of its transfer; the code it ended with.
  std::optional<std::uint32_t> Send(const Bytes& image) {
    std::unique_lock lock(lock_);
    end_.reset();
    lock.unlock();
    session_.SendImage(image);
    lock.lock();
    if (!ended_.wait_for(lock, 60s, [this] { return end_.has_value(); })) return std::nullopt;
    return end_;
  }

 private:
  net::TMyDxPlay session_;
  std::mutex lock_;
  std::condition_variable ended_;
  std::optional<std::uint32_t> end_;
};

Bytes ImageOf(int client) {
  Bytes image(4500 + static_cast<std::size_t>(client) * 37);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + client * 7 + 1);
  return image;
}

TEST(RequestFloodTransfers, EveryHonestTransferCompletesWhileTwoStationsFlood) {
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TMyDxPlay server;
  EngineStandIn engine(server);
  server.Connect(true, Settings(port));
  ASSERT_TRUE(server.IsActive());

  testsupport::RequestFlooder flooder1(port);
  testsupport::RequestFlooder flooder2(port);
  ASSERT_TRUE(flooder1.Connected() && flooder2.Connected());
  flooder1.Start();
  flooder2.Start();
  ASSERT_TRUE(testsupport::WaitFor([&] { return flooder1.Refused() > 0 && flooder2.Refused() > 0; }, 30s));

  std::vector<std::unique_ptr<HonestClient>> honest;
  for (int i = 0; i < kHonest; ++i) {
    honest.push_back(std::make_unique<HonestClient>(port));
    ASSERT_TRUE(honest.back()->Active()) << "client " << i << " did not join";
  }

  std::vector<Bytes> sent;
  for (int i = 0; i < kHonest; ++i) {
    std::optional<std::uint32_t> end;
    for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
      // The adapter is held a moment for the client before.
      ASSERT_TRUE(testsupport::WaitFor([&] { return !server.HwHold() && !server.Receiving(); }, 30s));
      end = honest[static_cast<std::size_t>(i)]->Send(ImageOf(i));
      if (end != tsHwBusy) break;
    }
    ASSERT_EQ(end, std::optional<std::uint32_t>(tsRunning)) << "client " << i << "'s transfer";
    sent.push_back(ImageOf(i));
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
