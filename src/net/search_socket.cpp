/*
 * Keeps the process's single search socket in a shared record behind one mutex, which every claim,
 * query, receive and send takes. A claim count decides when the socket is bound and when it is
 * dropped. Searching is a separate flag that the responder's receive tests under the same mutex.
 */
#include "net/search_socket.h"

#include <mutex>

#include "platform/udp_socket.h"

namespace net {

std::atomic<bool> Searching{false};

namespace {

// A flood of junk must not push a station's request out of the socket while
// the responder waits for a processor: room for some thousands of datagrams,
// where the system allows it.
constexpr std::size_t kReceiveRoom = 1 << 20;

struct SharedSocket {
  std::mutex lock;
  platform::UdpSocket SearchSocket;
  int SearchSocketRefs = 0;
  std::uint16_t port = 0;
};

// Built on first use, with initialisation the language makes thread-safe.
SharedSocket& Shared() {
  static SharedSocket shared;
  return shared;
}

// Runs with the shared lock held; Size is the byte count the receive reports.
std::optional<SearchDatagram> ReceiveLocked(const platform::UdpSocket& socket) {
  SearchDatagram datagram;
  const auto received = socket.Receive(datagram.Buffer);
  if (!received) return std::nullopt;
  datagram.Size = received->Size;
  datagram.Source = received->Source;
  return datagram;
}

}  // namespace

bool OpenSearchSocket(std::uint16_t Port) {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  // A later claim shares the open socket and ignores its own Port: a claim at 5000 made after one
  // at 6000 still listens on 6000.
  if (shared.SearchSocketRefs > 0) {
    ++shared.SearchSocketRefs;
    return true;
  }
  shared.SearchSocket = platform::UdpSocket::BindBroadcast(Port);
  // A failed bind leaves the count at zero, so the next claim tries to open again.
  if (!shared.SearchSocket.Valid()) return false;
  shared.SearchSocket.ReserveReceiveRoom(kReceiveRoom);
  shared.SearchSocketRefs = 1;
  shared.port = Port;
  return true;
}

void CloseSearchSocket() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  // A close without any claim held changes nothing.
  if (shared.SearchSocketRefs == 0) return;
  if (--shared.SearchSocketRefs > 0) return;
  shared.SearchSocket = platform::UdpSocket();
  shared.port = 0;
}

int SearchSocketRefs() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  return shared.SearchSocketRefs;
}

std::uint16_t SearchSocketPort() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  return shared.port;
}

int SearchSocketHandle() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  return shared.SearchSocket.Handle();
}

std::optional<SearchDatagram> ReceiveSearchDatagram() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  return ReceiveLocked(shared.SearchSocket);
}

std::optional<SearchDatagram> ReceiveSearchDatagramUnlessSearching() {
  SharedSocket& shared = Shared();
  std::lock_guard guard(shared.lock);
  if (Searching) return std::nullopt;
  return ReceiveLocked(shared.SearchSocket);
}

void SendSearchPacket(const TSearchPacket& Packet, platform::IPv4Address To, std::uint16_t Port) {
  SharedSocket& shared = Shared();
  // The bytes are built before the lock is taken, so the lock covers only the send.
  const auto bytes = SearchPacketBytes(Packet);
  std::lock_guard guard(shared.lock);
  [[maybe_unused]] const bool sent = shared.SearchSocket.SendTo(bytes, To, Port);
}

}  // namespace net
