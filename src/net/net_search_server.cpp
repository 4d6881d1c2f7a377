#include "net/net_search_server.h"

#include <array>
#include <optional>

#include "config/local_address.h"
#include "net/search_packet.h"
#include "net/search_socket.h"

namespace net {

TNetSearchServer::TNetSearchServer(std::function<std::uint16_t()> Port) : port_(std::move(Port)) { Start(); }

TNetSearchServer::~TNetSearchServer() {
  Stop();
  SetActive(false);
}

void TNetSearchServer::SetActive(bool Value) {
  std::lock_guard guard(switchLock_);
  if (Value == Active) return;
  Active = Value;
  if (Value) {
    // A failed open holds no claim: such a responder answers nothing until
    // it is switched off and on again, and takes no other claim back.
    holdsClaim_ = OpenSearchSocket(port_());
    wake_.Signal();
    return;
  }
  wake_.Signal();
  const std::lock_guard unused(socketUse_);
  if (holdsClaim_) {
    holdsClaim_ = false;
    CloseSearchSocket();
  }
}

void TNetSearchServer::Execute() {
  while (!Terminated()) {
    bool onSocket = false;
    {
      std::unique_lock use(socketUse_);
      onSocket = Active && holdsClaim_ && !Searching;
      if (!onSocket) use.unlock();
      WaitForRequests(onSocket);
    }
    if (onSocket) AnswerWaitingRequests();
  }
}

// On the socket and the wake-up signal; without the socket, while inactive
// or while a dialog collects, on the signal alone (and then a while at most).
void TNetSearchServer::WaitForRequests(bool OnSocket) {
  std::array<platform::SocketWaitItem, 2> items = {
      platform::SocketWaitItem{.Handle = wake_.Handle()},
      platform::SocketWaitItem{.Handle = OnSocket ? SearchSocketHandle() : -1}};
  const std::optional<std::chrono::milliseconds> timeout = Searching ? std::optional(kSearchingRecheck) : std::nullopt;
  platform::WaitForSockets(std::span(items).first(OnSocket ? 2 : 1), timeout);
  wake_.Clear();
}

// Reads through the shared socket's own lock, which finds the socket closed
// when the claim has gone meanwhile.
void TNetSearchServer::AnswerWaitingRequests() {
  std::optional<platform::IPv4Address> own;
  for (int read = 0; read < kMostDatagramsPerWake && Active; ++read) {
    const std::optional<SearchDatagram> datagram = ReceiveSearchDatagramUnlessSearching();
    if (!datagram) return;
    const std::optional<TSearchPacket> request = AcceptSearchPacket(datagram->Bytes(), kSearchRequest);
    if (!request) continue;
    if (!own) own = config::GetLocalIPAddr();
    // To the station that asked, never to the address written in the
    // request: no third host can be made the target of an answer.
    SendSearchPacket(AnswerOf(*request, *own), datagram->Source, port_());
  }
}

}  // namespace net
