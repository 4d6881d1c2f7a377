#include "net/net_search_server.h"

#include <array>
#include <optional>
#include <vector>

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
    std::vector<WaitingRequest> requests;
    {
      std::unique_lock use(socketUse_);
      const bool onSocket = Active && holdsClaim_ && !Searching;
      if (!onSocket) use.unlock();
      WaitForRequests(onSocket);
      if (onSocket) requests = ReadWaitingRequests();
    }
    Answer(requests);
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

// Every datagram that has come; the requests among them.
std::vector<TNetSearchServer::WaitingRequest> TNetSearchServer::ReadWaitingRequests() {
  std::vector<WaitingRequest> requests;
  for (int read = 0; read < kMostDatagramsPerWake; ++read) {
    const std::optional<SearchDatagram> datagram = ReceiveSearchDatagramUnlessSearching();
    if (!datagram) break;
    const std::optional<TSearchPacket> request = AcceptSearchPacket(datagram->Bytes(), kSearchRequest);
    if (request) requests.push_back({*request, datagram->Source});
  }
  return requests;
}

// This station's address is looked up once for all, outside the socket's
// use, so that nobody waits on a name service for the responder.
void TNetSearchServer::Answer(const std::vector<WaitingRequest>& Requests) {
  if (Requests.empty()) return;
  const platform::IPv4Address own = config::GetLocalIPAddr();
  const std::uint16_t port = port_();
  // To the station that asked, never to the address written in the request:
  // no third host can be made the target of an answer.
  for (const WaitingRequest& request : Requests) SendSearchPacket(AnswerOf(request.Packet, own), request.From, port);
}

}  // namespace net
