#pragma once

// Stations for tests and benches of a session server under a flood of
// requests: the settings they share, the server's engine, and client
// sessions that send their images and time their steps.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "net/my_dx_play.h"
#include "support/wait_for.h"

namespace flowtest {

// The program's own step time-out: what the bench's step delays are
// measured against.
inline constexpr std::int32_t kProgramsNetOutTime = 1000;
// A step time-out that only a hung session meets, however busy the machine:
// for tests that judge what the transfers carry, not how fast they go.
inline constexpr std::int32_t kHangNetOutTime = testsupport::kHangBoundMs;

// Short holds, the program's own keep-alives, and the step time-out given.
inline transfer::TNetSettings FloodSettings(std::uint16_t port, std::int32_t netOutTime) {
  return {.PortTCPIP = port,
          .NetOutTime = netOutTime,
          .TestTime = 100,
          .SyncTime = 1000,
          .SyncOutTime = 5000,
          .PackSize = 1000,
          .HostName = "127.0.0.1"};
}

// An image of a few packets that differs from every other client's.
inline std::vector<std::uint8_t> FloodImage(int client) {
  std::vector<std::uint8_t> image(4500 + static_cast<std::size_t>(client) * 37);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + client * 7 + 1);
  return image;
}

// The server's engine: takes each image the session hands over and ends its
// run as a successful hardware run does, on a thread of its own, as the
// transfer thread would. Bound to `session` from construction until it goes.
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
  std::vector<std::vector<std::uint8_t>> Images() {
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
      session_.RelayStatus(transfer::tsRunning, 1);
      lock.lock();
      running_ = !waiting_.empty();
    }
  }

  net::TMyDxPlay& session_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> waiting_;
  std::vector<std::vector<std::uint8_t>> images_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A client session with its own timer: it sends an image and waits for the
// code its transfer ends with, and times each step, from a request or data
// packet it sends to the acknowledgement that lets it go on.
class TimedClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TimedClient(const transfer::TNetSettings& settings) {
    session_.OnStatus = [this](const void*, std::uint32_t code, std::int32_t) { Status(code); };
    session_.Connect(false, settings);
  }
  ~TimedClient() { session_.UnhookEvents(); }

  bool Active() const { return session_.IsActive(); }
  // Sends `image`; the code its transfer ended with, none when it did not
  // end within a minute.
  std::optional<std::uint32_t> Send(std::span<const std::uint8_t> image) {
    std::unique_lock lock(lock_);
    end_.reset();
    lock.unlock();
    session_.SendImage(image);
    lock.lock();
    if (!ended_.wait_for(lock, std::chrono::minutes(1), [this] { return end_.has_value(); })) return std::nullopt;
    return end_;
  }
  // The steps so far, in milliseconds.
  std::vector<double> Steps() {
    std::lock_guard lock(lock_);
    return steps_;
  }

 private:
  void Status(std::uint32_t code) {
    using namespace transfer;
    std::lock_guard lock(lock_);
    if (code == (tsRequest | StatusSentFlag) || code == (tsNetData | StatusSentFlag)) {
      sentAt_ = Clock::now();
    } else if (code == tsAck && sentAt_) {
      steps_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *sentAt_).count());
      sentAt_.reset();
    } else if (code == tsRunning || code == tsHwBusy || code == tsNetError || code == tsHwError || code == tsNoPort) {
      end_ = code;
      ended_.notify_all();
    }
  }

  net::TMyDxPlay session_;
  std::mutex lock_;
  std::condition_variable ended_;
  std::optional<std::uint32_t> end_;
  std::optional<Clock::time_point> sentAt_;
  std::vector<double> steps_;
};

// Sends `image` from `client` once `server` has no transfer and no hold, and
// again while it is refused, a few times at most; the code the last
// transfer ended with.
inline std::optional<std::uint32_t> SendWhenFree(TimedClient& client, const net::TMyDxPlay& server,
                                                 std::span<const std::uint8_t> image) {
  constexpr int kMostAttempts = 20;
  std::optional<std::uint32_t> end;
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    // The adapter is held a moment for the client before.
    if (!testsupport::WaitFor([&] { return !server.HwHold() && !server.Receiving(); }, std::chrono::seconds(30))) {
      return std::nullopt;
    }
    end = client.Send(image);
    if (end != transfer::tsHwBusy) break;
  }
  return end;
}

}  // namespace flowtest
