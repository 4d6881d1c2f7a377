#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "platform/local_address.h"

namespace platform {

namespace {

sockaddr_in AddressOf(std::uint32_t address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = address;
  return in;
}

int NewStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace

TcpSocket::~TcpSocket() {
  if (handle_ >= 0) ::close(handle_);
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TcpSocket TcpSocket::Listen(std::uint16_t port, int backlog) {
  TcpSocket socket(NewStreamSocket());
  if (!socket.Valid()) return {};
  // Connections of an earlier session may linger in TIME_WAIT; without this
  // a server that closes and opens again could not listen on its port.
  const int on = 1;
  if (::setsockopt(socket.handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return {};
  const sockaddr_in any = AddressOf(htonl(INADDR_ANY), port);
  if (::bind(socket.handle_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return {};
  if (::listen(socket.handle_, backlog) != 0) return {};
  return socket;
}

TcpSocket TcpSocket::StartConnect(std::uint32_t address, std::uint16_t port) {
  TcpSocket socket(NewStreamSocket());
  if (!socket.Valid()) return {};
  const sockaddr_in to = AddressOf(address, port);
  // Its result tells nothing yet: CheckConnect sees how the connect ended.
  [[maybe_unused]] const int started = ::connect(socket.handle_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return socket;
}

TcpSocket TcpSocket::Accept() const {
  return TcpSocket(::accept4(handle_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

TcpSocket::ConnectState TcpSocket::CheckConnect() const {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return ConnectState::Failed;
  if (error != 0) return ConnectState::Failed;
  // Writable with no error can still mean "not yet" only before the wait
  // said so; a connected socket has a peer.
  sockaddr_in peer{};
  socklen_t peerSize = sizeof peer;
  return ::getpeername(handle_, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 ? ConnectState::Connected
                                                                                    : ConnectState::Pending;
}

std::ptrdiff_t TcpSocket::Send(std::span<const std::uint8_t> bytes) const {
  return ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void TcpSocket::ReserveSendRoom(std::size_t bytes) const {
  // The system counts its own bookkeeping against the buffer as well: twice
  // the bytes leave room for them. A limit of the system may cut this down.
  const int size = static_cast<int>(std::min<std::size_t>(2 * bytes, std::numeric_limits<int>::max()));
  [[maybe_unused]] const int set = ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

int TcpSocket::BytesWaiting() const {
  int count = 0;
  return ::ioctl(handle_, FIONREAD, &count) == 0 ? count : -1;
}

std::ptrdiff_t TcpSocket::Receive(std::span<std::uint8_t> buffer) const {
  return ::recv(handle_, buffer.data(), buffer.size(), 0);
}

void TcpSocket::Shutdown() const {
  if (handle_ >= 0) ::shutdown(handle_, SHUT_RDWR);
}

std::uint16_t TcpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

std::optional<std::uint32_t> ResolveIPv4(const std::string& host) {
  // The Windows resolver answers an empty name with this computer's own
  // address, which is also what the session's notices name then.
  if (host.empty()) {
    const IPv4Address own = LocalIPv4Address();
    return own != 0 ? std::optional<std::uint32_t>(own) : std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  return reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
}

}  // namespace platform
