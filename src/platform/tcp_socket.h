#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// One TCP socket, always non-blocking, closed exactly once when the object
// goes. Sends never raise SIGPIPE: a peer that has gone makes a send fail.
// Used by the session endpoints; none of its calls waits.
class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A socket listening on every local interface at `port` with the given
  // backlog; the address may be reused while old connections linger, but a
  // port that another socket listens on is refused. None on any failure.
  static TcpSocket Listen(std::uint16_t port, int backlog);
  // A socket whose connect to `address` (network byte order) has started;
  // none when the socket cannot be made.
  static TcpSocket StartConnect(std::uint32_t address, std::uint16_t port);

  bool Valid() const { return handle_ >= 0; }
  int Handle() const { return handle_; }

  // The next waiting connection, non-blocking like this one; none when
  // nothing waits.
  TcpSocket Accept() const;
  // Whether a started connect has completed: yes, not yet, or failed.
  enum class ConnectState { Connected, Pending, Failed };
  ConnectState CheckConnect() const;
  // One send of all the bytes; how many the system took, -1 on an error.
  std::ptrdiff_t Send(std::span<const std::uint8_t> bytes) const;
  // Makes room for one Send of `bytes` while little else waits to leave:
  // the system sizes a new connection's send buffer by its link, and on an
  // Ethernet link that is smaller than on loopback, so a large send would
  // go out short.
  void ReserveSendRoom(std::size_t bytes) const;
  // How many received bytes wait to be read; -1 on an error.
  int BytesWaiting() const;
  // One receive into `buffer`; the count, 0 when the peer has closed, -1 on
  // an error (nothing waiting included).
  std::ptrdiff_t Receive(std::span<std::uint8_t> buffer) const;
  // Ends both directions at once: the peer sees the connection close, a
  // listener stops listening, and a wait on this socket in another thread
  // returns. The handle stays open until the object goes.
  void Shutdown() const;
  // The local port (a listener bound to port 0 learns its port this way).
  std::uint16_t LocalPort() const;

 private:
  explicit TcpSocket(int handle) : handle_(handle) {}
  int handle_ = -1;
};

// The first IPv4 address of a host name or dotted address, in network byte
// order; an empty name is this computer (LocalIPv4Address). None when it
// cannot be resolved. May ask the name service.
std::optional<std::uint32_t> ResolveIPv4(const std::string& host);

}  // namespace platform
