#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/local_address.h"

namespace platform {

// One UDP socket, non-blocking, that may send to the limited broadcast
// address; closed exactly once when the object goes. None of its calls waits.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // A socket bound to every local interface at `port`, allowed to
  // broadcast. The port is not shared: when another socket holds it, or any
  // other step fails, there is none.
  static UdpSocket BindBroadcast(std::uint16_t port);

  bool Valid() const { return handle_ >= 0; }
  int Handle() const { return handle_; }

  // One datagram to `address` (network byte order) at `port`; whether the
  // system took all of it.
  bool SendTo(std::span<const std::uint8_t> bytes, IPv4Address address, std::uint16_t port) const;

  struct Received {
    std::size_t Size = 0;    // bytes written into the buffer
    IPv4Address Source = 0;  // where the datagram came from
  };
  // The next waiting datagram, at most the buffer's size of it (the rest of
  // a longer one is discarded); none when nothing waits or on an error.
  std::optional<Received> Receive(std::span<std::uint8_t> buffer) const;

  // Asks for room for `bytes` of waiting datagrams (the system's own
  // bookkeeping of each datagram counts too); a limit of the system may cut
  // this down, and a smaller size than the system's default is not taken.
  void ReserveReceiveRoom(std::size_t bytes) const;

  // The local port (one bound to port 0 learns its port this way).
  std::uint16_t LocalPort() const;

 private:
  explicit UdpSocket(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace platform
