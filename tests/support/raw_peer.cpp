/*
 * Plays one end of a session connection over loopback TCP, with helpers that build frames and
 * messages in little-endian order. RawPeer owns one socket handle and hands it on when moved;
 * RawListener makes peers by accept. Each read waits through poll against a deadline fixed when
 * the call starts, so a read that takes several recv calls still stays within the time given.
 */
#include "support/raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void PutInt32(Bytes& bytes, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // The lowest byte goes first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

bool WaitReadable(int handle, std::chrono::milliseconds within) {
  pollfd polled{handle, POLLIN, 0};
  // This is true only when poll reports the handle ready; a timeout (0) and an error (-1) both
  // count as not readable.
  return ::poll(&polled, 1, static_cast<int>(within.count())) > 0;
}

// A segment size above 0 is announced as this end's largest (TCP_MAXSEG,
// set before the connection is made): the system sizes both ends' first
// send buffers by it, as it does on a link of that segment size.
void AnnounceSegmentSize(int handle, int segmentSize) {
  if (segmentSize > 0) ::setsockopt(handle, IPPROTO_TCP, TCP_MAXSEG, &segmentSize, sizeof segmentSize);
}

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  // The wait is clamped at zero, so a deadline that has passed gives poll an immediate check and
  // not a negative, endless wait.
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

std::uint16_t FreeTcpPort() {
  const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  // Binding port 0 lets the system pick a free port, which getsockname reads back; the socket is
  // closed at once, so the port is free only at that moment.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(handle);
  return ntohs(address.sin_port);
}

Bytes FrameBytes(std::int32_t connId, std::int32_t stationCount, const Bytes& payload) {
  // Seven letters and three 4-byte fields make a 19-byte header, which ReadFrame reads as one
  // block.
  Bytes frame = {'A', 'V', 'R', 'D', 'A', 'T', 'A'};
  PutInt32(frame, connId);
  PutInt32(frame, stationCount);
  PutInt32(frame, static_cast<std::int32_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes MessageBytes(std::int32_t kind, std::int32_t sender, std::int32_t target, std::int32_t value, const Bytes& data,
                   std::size_t size) {
  Bytes message;
  PutInt32(message, kind);
  PutInt32(message, sender);
  PutInt32(message, target);
  PutInt32(message, value);
  PutInt32(message, static_cast<std::int32_t>(data.size()));
  message.insert(message.end(), data.begin(), data.end());
  // Padding only ever grows the message: a size below the 20-byte header plus data leaves it as it
  // is.
  if (message.size() < size) message.resize(size, 0);
  return message;
}

std::int32_t Int32At(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // at() checks bounds, so an offset with fewer than four bytes after it throws std::out_of_range.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
  return static_cast<std::int32_t>(value);
}

RawPeer RawPeer::ConnectTo(std::uint16_t port, int segmentSize) {
  const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
  // The segment size must be set before connect, because it is agreed when the connection opens.
  AnnounceSegmentSize(handle, segmentSize);
  const sockaddr_in address = Loopback(port);
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(handle);
    return RawPeer();
  }
  const int on = 1;  // each Send leaves at once, so a test can split a frame where it likes
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return RawPeer(handle);
}

RawPeer::~RawPeer() { Close(); }

// The moved-from peer is left holding -1, so its destructor closes nothing.
RawPeer::RawPeer(RawPeer&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

RawPeer& RawPeer::operator=(RawPeer&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

bool RawPeer::Send(const Bytes& bytes) const {
  // MSG_NOSIGNAL makes a send on a closed connection fail instead of raising SIGPIPE; a partial
  // send also counts as a failure.
  return ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<Bytes> RawPeer::Read(std::size_t count, std::chrono::milliseconds within) const {
  const auto deadline = Clock::now() + within;
  Bytes bytes(count);
  std::size_t have = 0;
  while (have < count) {
    if (!WaitReadable(handle_, Left(deadline))) return std::nullopt;
    const ssize_t got = ::recv(handle_, bytes.data() + have, count - have, 0);
    // Zero means the peer closed; that or an error ends the read with nothing, and any bytes
    // already read are dropped.
    if (got <= 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::optional<RawFrame> RawPeer::ReadFrame(std::chrono::milliseconds within) const {
  const auto deadline = Clock::now() + within;
  // For a frame with Len 5, the 19 header bytes come first and then 5 payload bytes; the payload
  // read gets only what is left of the shared deadline.
  const std::optional<Bytes> header = Read(19, within);
  if (!header || !std::equal(header->begin(), header->begin() + 7, "AVRDATA")) return std::nullopt;
  RawFrame frame{Int32At(*header, 7), Int32At(*header, 11), {}};
  const std::int32_t len = Int32At(*header, 15);
  if (len < 0) return std::nullopt;
  if (len > 0) {
    std::optional<Bytes> payload = Read(static_cast<std::size_t>(len), Left(deadline));
    if (!payload) return std::nullopt;
    frame.Payload = std::move(*payload);
  }
  return frame;
}

bool RawPeer::ClosedByPeer(std::chrono::milliseconds within) const {
  const auto deadline = Clock::now() + within;
  std::uint8_t sink[4096];
  while (WaitReadable(handle_, Left(deadline))) {
    const ssize_t got = ::recv(handle_, sink, sizeof sink, 0);
    // Any data is drained and dropped; only end of stream or an error counts as closed.
    if (got <= 0) return true;
  }
  return false;
}

bool RawPeer::Silent(std::chrono::milliseconds within) const { return !WaitReadable(handle_, within); }

void RawPeer::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

RawListener::RawListener(std::uint16_t port, int segmentSize) : handle_(::socket(AF_INET, SOCK_STREAM, 0)) {
  const int on = 1;
  ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  AnnounceSegmentSize(handle_, segmentSize);
  const sockaddr_in address = Loopback(port);
  // A backlog of 30 lets several connections wait until Accept takes them one by one.
  if (::bind(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(handle_, 30) != 0) {
    ::close(handle_);
    handle_ = -1;
  }
}

RawListener::~RawListener() {
  if (handle_ >= 0) ::close(handle_);
}

std::optional<RawPeer> RawListener::Accept(std::chrono::milliseconds within) const {
  if (!WaitReadable(handle_, within)) return std::nullopt;
  const int accepted = ::accept(handle_, nullptr, nullptr);
  if (accepted < 0) return std::nullopt;
  const int on = 1;
  ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return RawPeer(accepted);
}

}  // namespace testsupport
