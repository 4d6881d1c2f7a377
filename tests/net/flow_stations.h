#pragma once

// Stations for the transfer-flow tests: sessions whose timers the test ticks
// and whose statuses it records, and raw stations that speak the session's
// messages byte by byte on a loopback connection.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace flowtest {

using namespace std::chrono_literals;
using testsupport::Bytes;
using transfer::StatusSentFlag;

struct Status {
  std::uint32_t code;
  std::int32_t value;
  bool operator==(const Status&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Status& status) {
  out << ((status.code & StatusSentFlag) != 0 ? "sent " : "") << (status.code & 0xFF) << "=" << status.value;
  return out;
}

// Sent by this station.
constexpr std::uint32_t Sent(std::uint32_t code) { return code | StatusSentFlag; }

// Short times, counted in ticks that the test gives: NetOutTime 3 ticks,
// TestTime 5, SyncTime 2, SyncOutTime 6.
inline transfer::TNetSettings FlowSettings(std::uint16_t port, std::int32_t packSize = 1000) {
  return {.PortTCPIP = port,
          .NetOutTime = 300,
          .TestTime = 500,
          .SyncTime = 200,
          .SyncOutTime = 600,
          .PackSize = packSize,
          .HostName = "127.0.0.1"};
}

// A session whose timer runs only when ticked, with its statuses recorded
// (the recording neither sends nor calls back into the session).
class Station {
 public:
  Station() : session(nullptr, false) {
    session.OnStatus = [this](const void*, std::uint32_t code, std::int32_t value) {
      std::lock_guard lock(mutex_);
      statuses_.push_back({code, value});
    };
  }
  // No handler runs once the recordings go (the session's threads outlive them).
  virtual ~Station() { session.UnhookEvents(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Everything recorded since the last Take.
  std::vector<Status> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(statuses_, {});
  }
  // Waits until `status` has been recorded (and not yet taken).
  bool WaitFor(Status status, std::chrono::milliseconds within = testsupport::kHangBound) {
    return testsupport::WaitFor(
        [&] {
          std::lock_guard lock(mutex_);
          return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
        },
        within, 1ms);
  }
  // Returns once the step of the transfer flow that is under way has ended
  // (a message's handling on an endpoint's thread, say), so that a tick
  // comes after the timers it arms: each step runs whole under the
  // session's flow lock, which Peer() takes.
  void AfterTheStep() const { (void)session.Peer(); }
  // Ticks the timer until `condition` holds, at most `maxTicks` times; the
  // number of ticks it took, or none.
  std::optional<int> TickUntil(const std::function<bool()>& condition, int maxTicks = 20) {
    for (int ticks = 1; ticks <= maxTicks; ++ticks) {
      session.Timer().Tick();
      if (testsupport::WaitFor(condition, 200ms, 1ms)) return ticks;
    }
    return std::nullopt;
  }

  net::TMyDxPlay session;

 private:
  std::mutex mutex_;
  std::vector<Status> statuses_;
};

// One session message as the wire carries it.
struct RawMessage {
  std::int32_t kind = -1;
  std::int32_t sender = 0;
  std::int32_t target = 0;
  std::int32_t value = 0;
  std::int32_t dataLen = 0;
  Bytes payload;  // the whole message

  Bytes Data() const {
    return Bytes(payload.begin() + 20, payload.begin() + 20 + std::min<std::size_t>(dataLen, payload.size() - 20));
  }
};

inline RawMessage ParseMessage(const Bytes& payload) {
  using testsupport::Int32At;
  return {Int32At(payload, 0),  Int32At(payload, 4),  Int32At(payload, 8),
          Int32At(payload, 12), Int32At(payload, 16), payload};
}

// A client written byte by byte: it connects to a session server on
// loopback, learns its id, and sends and reads messages.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : peer_(testsupport::RawPeer::ConnectTo(port)) {
    if (const auto frame = peer_.ReadFrame(testsupport::kHangBound)) id_ = frame->ConnId;
  }

  std::int32_t Id() const { return id_; }
  bool Connected() const { return peer_.Connected() && id_ > 0; }

  void Send(std::uint32_t kind, std::int32_t target, std::int32_t value, const Bytes& data = {}, std::size_t size = 0,
            std::optional<std::int32_t> sender = std::nullopt) const {
    const Bytes message =
        testsupport::MessageBytes(static_cast<std::int32_t>(kind), sender.value_or(id_), target, value, data, size);
    ASSERT_TRUE(peer_.Send(testsupport::FrameBytes(id_, 0, message)));
  }
  // Bytes as they are, in one send.
  bool SendBytes(const Bytes& bytes) const { return peer_.Send(bytes); }
  void Request(std::int32_t size, const std::string& name = "alice") const {
    Send(transfer::tsRequest, -1, size, Bytes(name.begin(), name.end()));
  }

  // The next message for this station or for none in particular (with
  // `all`, for any station); header-only frames skipped. None when nothing
  // comes in time.
  std::optional<RawMessage> Next(std::chrono::milliseconds within = testsupport::kHangBound, bool all = false) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto frame = peer_.ReadFrame(std::max(left, 1ms));
      if (!frame) return std::nullopt;
      if (frame->Payload.empty()) continue;
      const RawMessage message = ParseMessage(frame->Payload);
      if (all || message.target == -1 || message.target == id_) return message;
    }
    return std::nullopt;
  }
  // The next message must be `kind` to `target` (a message to another
  // station is looked for among all that this station hears).
  RawMessage Expect(std::uint32_t kind, std::int32_t target) const {
    const auto message = Next(testsupport::kHangBound, target != -1 && target != id_);
    EXPECT_TRUE(message.has_value()) << "no message, waiting for kind " << kind;
    if (!message) return {};
    EXPECT_EQ(message->kind, static_cast<std::int32_t>(kind));
    EXPECT_EQ(message->target, target) << "kind " << message->kind;
    return *message;
  }
  // True when the server closes the connection within the time, whatever
  // comes before.
  bool Closed(std::chrono::milliseconds within = 3s) const { return peer_.ClosedByPeer(within); }
  // Reads whatever has come already.
  void Drain() const {
    while (Next(30ms, true)) {
    }
  }
  // No message for this station within the time.
  bool Quiet(std::chrono::milliseconds within = 150ms) const { return !Next(within).has_value(); }

  // Sends `image` as a client does after its request was accepted: the
  // packets of `packSize` bytes, each acknowledged, then tsNetSent with
  // `checksum` (the image's own unless given).
  void Upload(const Bytes& image, std::size_t packSize, std::optional<std::int32_t> checksum = std::nullopt) const {
    for (std::size_t pos = 0; pos < image.size(); pos += packSize) {
      const std::size_t count = std::min(packSize, image.size() - pos);
      Send(transfer::tsNetData, 0, static_cast<std::int32_t>(pos + count),
           Bytes(image.begin() + static_cast<std::ptrdiff_t>(pos),
                 image.begin() + static_cast<std::ptrdiff_t>(pos + count)),
           packSize + 20);
      Expect(transfer::tsAck, id_);
    }
    Send(transfer::tsNetSent, 0, checksum.value_or(net::DataChecksum(image)));
  }

 private:
  testsupport::RawPeer peer_;
  std::int32_t id_ = 0;
};

// An image of n bytes whose bytes differ from their neighbours.
inline Bytes Image(std::size_t n) {
  Bytes image(n);
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

// A server session listening on a free port, with an image sink for OnData
// and the engine's transfer thread played by a flag.
class ServerStation : public Station {
 public:
  explicit ServerStation(std::int32_t packSize = 1000) {
    session.OnData = [this](std::span<const std::uint8_t> image) {
      std::lock_guard lock(imagesLock_);
      images_.emplace_back(image.begin(), image.end());
    };
    session.HardwareRunning = [this] { return engineRunning.load(); };
    session.Connect(true, FlowSettings(port, packSize));
  }
  ~ServerStation() override { session.UnhookEvents(); }

  std::vector<Bytes> Images() {
    std::lock_guard lock(imagesLock_);
    return images_;
  }
  bool WaitForImages(std::size_t count) {
    return testsupport::WaitFor([&] { return Images().size() >= count; }, testsupport::kHangBound, 1ms);
  }

  const std::uint16_t port = testsupport::FreeTcpPort();
  std::atomic<bool> engineRunning{false};

 private:
  std::mutex imagesLock_;
  std::vector<Bytes> images_;
};

inline void StartSessionUnit() { net::InitSessionUnit(); }

}  // namespace flowtest
