#pragma once

// The other side of a session connection, played by a test byte by byte:
// plain blocking POSIX sockets on loopback with bounded waits, and the frame
// and message layouts written out independently of the program's code.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// The largest segment of a TCP connection over an Ethernet link.
inline constexpr int kEthernetSegment = 1448;

// A TCP port on loopback that nothing listens on at the moment of asking.
std::uint16_t FreeTcpPort();

// One frame as the wire carries it: "AVRDATA", ConnId, StationCount, Len, payload.
Bytes FrameBytes(std::int32_t connId, std::int32_t stationCount, const Bytes& payload);
// One session message: Kind, Sender, Target, Value, DataLen, data (padded
// with zeros to `size` when that is larger).
Bytes MessageBytes(std::int32_t kind, std::int32_t sender, std::int32_t target, std::int32_t value, const Bytes& data,
                   std::size_t size = 0);
std::int32_t Int32At(const Bytes& bytes, std::size_t offset);

struct RawFrame {
  std::int32_t ConnId = 0;
  std::int32_t StationCount = 0;
  Bytes Payload;
};

// One connection end. Reads wait at most the time given.
class RawPeer {
 public:
  // Connects to 127.0.0.1:port; check Connected(). With a segment size, the
  // connection is one of segments no larger, whose send buffers start as
  // small as on a link of that size (kEthernetSegment: an Ethernet LAN's).
  static RawPeer ConnectTo(std::uint16_t port, int segmentSize = 0);
  explicit RawPeer(int handle = -1) : handle_(handle) {}
  ~RawPeer();
  RawPeer(RawPeer&& other) noexcept;
  RawPeer& operator=(RawPeer&& other) noexcept;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connected() const { return handle_ >= 0; }
  bool Send(const Bytes& bytes) const;
  // Exactly `count` bytes, or none when they do not come in time or the
  // connection ends first.
  std::optional<Bytes> Read(std::size_t count, std::chrono::milliseconds within) const;
  // The next whole frame (expects the stream to be at a frame's start).
  std::optional<RawFrame> ReadFrame(std::chrono::milliseconds within) const;
  // True when the other side closes the connection within the time,
  // whatever bytes come before.
  bool ClosedByPeer(std::chrono::milliseconds within) const;
  // Nothing arrives within the time (the connection stays open and silent).
  bool Silent(std::chrono::milliseconds within) const;
  void Close();

 private:
  int handle_ = -1;
};

// A listening socket on 127.0.0.1 that accepts connections one by one;
// with a segment size, connections as RawPeer::ConnectTo makes them.
class RawListener {
 public:
  explicit RawListener(std::uint16_t port, int segmentSize = 0);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  bool Listening() const { return handle_ >= 0; }
  std::optional<RawPeer> Accept(std::chrono::milliseconds within) const;

 private:
  int handle_ = -1;
};

}  // namespace testsupport
