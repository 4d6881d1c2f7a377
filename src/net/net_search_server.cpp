#include "net/net_search_server.h"

#include <chrono>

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
  } else if (holdsClaim_) {
    holdsClaim_ = false;
    CloseSearchSocket();
  }
}

void TNetSearchServer::Pass() {
  if (!Active) return;
  const std::optional<SearchDatagram> datagram = ReceiveSearchDatagramUnlessSearching();
  if (!datagram) return;
  const std::optional<TSearchPacket> request = AcceptSearchPacket(datagram->Bytes(), kSearchRequest);
  if (!request) return;
  // To the station that asked, never to the address written in the request:
  // no third host can be made the target of an answer.
  SendSearchPacket(AnswerOf(*request, config::GetLocalIPAddr()), datagram->Source, port_());
}

void TNetSearchServer::Execute() {
  while (PauseUnlessTerminated(std::chrono::milliseconds(kPassMs))) Pass();
}

}  // namespace net
