#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "net/frame_reassembler.h"
#include "platform/tcp_socket.h"

namespace net {

class TBaseSocket;

// One TCP connection of an endpoint: it writes frames, reads what has
// arrived and rebuilds frames from it. Every member is used under the owning
// endpoint's lock; only ConnId may also be read without it.
class TDataConnection {
 public:
  explicit TDataConnection(TBaseSocket* Owner) : Owner(Owner) {}
  // Lets go of the socket it holds.
  ~TDataConnection() { ReleaseSocket(); }
  TDataConnection(const TDataConnection&) = delete;
  TDataConnection& operator=(const TDataConnection&) = delete;

  // One send of the whole buffer; anything less breaks the connection.
  void SendBuffer(std::span<const std::uint8_t> Data);
  // One frame: this connection's ConnId, the owner's station count if it is
  // a server (else 0), and the payload.
  void SendFrame(std::span<const std::uint8_t> Data);
  // Reads what has arrived on a socket that the wait found ready; a ready
  // socket with nothing to read has been closed by the peer: Broken.
  void ReadWaiting();
  // Takes a socket for a new connection: not broken, and no byte of an
  // earlier connection left to be read as the start of this one.
  void SetSocket(std::shared_ptr<platform::TcpSocket> S);
  // Ends the connection (the peer sees it close at once) and lets go of the
  // socket; the bytes waiting for the rest of a frame go with it.
  void ReleaseSocket();
  // The next complete frame received; a frame that no honest station sends
  // breaks the connection.
  std::optional<ReceivedFrame> NextFrame();

  bool HoldsSocket() const { return Socket != nullptr; }

  TBaseSocket* Owner;
  bool Broken = false;
  std::atomic<std::int32_t> ConnId{0};
  FrameReassembler RxBuffer;
  // Shared only with a wait in progress on the endpoint's thread, so that a
  // socket is closed exactly once, and never while a wait still uses it.
  std::shared_ptr<platform::TcpSocket> Socket;
};

}  // namespace net
