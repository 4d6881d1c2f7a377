/*
 * Wraps one IPv4 datagram socket descriptor. BindBroadcast creates and sets it up, and the move
 * operations hand the descriptor on, leaving -1 behind, so only one object ever closes it. The
 * send, receive and option calls act directly on that descriptor and turn failures into false,
 * none or zero rather than errors. Because the socket is non-blocking, Receive returns none
 * instead of waiting when nothing has arrived.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

namespace {

// The address is stored as given, already in network order; only the port is converted.
sockaddr_in AddressOf(IPv4Address address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = address;
  return in;
}

}  // namespace

UdpSocket::~UdpSocket() {
  if (handle_ >= 0) ::close(handle_);
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    // The self check keeps a self-move from closing the descriptor it is about to keep.
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

UdpSocket UdpSocket::BindBroadcast(std::uint16_t port) {
  UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
  // Each early return of an empty socket destroys `socket`, which closes the descriptor opened so
  // far.
  if (!socket.Valid()) return {};
  const int on = 1;
  if (::setsockopt(socket.handle_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return {};
  const sockaddr_in any = AddressOf(htonl(INADDR_ANY), port);
  if (::bind(socket.handle_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return {};
  return socket;
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes, IPv4Address address, std::uint16_t port) const {
  if (handle_ < 0) return false;
  const sockaddr_in to = AddressOf(address, port);
  const ssize_t sent =
      ::sendto(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A partial send counts as a failure, just like an error.
  return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

std::optional<UdpSocket::Received> UdpSocket::Receive(std::span<std::uint8_t> buffer) const {
  if (handle_ < 0) return std::nullopt;
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  const ssize_t size =
      ::recvfrom(handle_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
  if (size < 0) return std::nullopt;
  // Size is at most the buffer's size, since no flag asks for a longer datagram's full length.
  return Received{static_cast<std::size_t>(size), from.sin_addr.s_addr};
}

void UdpSocket::ReserveReceiveRoom(std::size_t bytes) const {
  int current = 0;
  socklen_t size = sizeof current;
  if (::getsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &current, &size) != 0) return;
  // The option takes an int, so larger requests are clamped. With 212992 reported (106496 set),
  // asking 1048576 sets the option, while asking 100000 returns without a call.
  const int wanted = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
  // The system reports twice what was set: its bookkeeping's share.
  if (wanted <= current / 2) return;
  [[maybe_unused]] const int set = ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
}

std::uint16_t UdpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  // This also gives 0 when the socket was never opened.
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace platform
