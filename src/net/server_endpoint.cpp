#include "net/server_endpoint.h"

#include <limits>

namespace net {

TServer::TServer() {
  for (auto& slot : Connections) slot = std::make_unique<TDataConnection>(this);
  Start();
}

TServer::~TServer() {
  Close();
  Stop();
}

int TServer::GetStationCount() const { return (Listening ? 1 : 0) + usedSlots_; }

void TServer::Close() {
  std::lock_guard lock(lock_);
  if (!Listening) return;
  Listening = false;
  // The port is free at once, also while the thread's wait still holds the socket.
  Socket->Shutdown();
  Socket.reset();
  wake_.Signal();
}

void TServer::Open() {
  std::lock_guard lock(lock_);
  if (Listening) return;  // a changed port takes effect only after Close
  platform::TcpSocket listener = platform::TcpSocket::Listen(Port(), kBacklog);
  if (!listener.Valid()) return;
  Socket = std::make_shared<platform::TcpSocket>(std::move(listener));
  Listening = true;
  wake_.Signal();
}

void TServer::Send(std::span<const std::uint8_t> Data) {
  std::lock_guard lock(lock_);
  SendToAll(Data);
}

void TServer::SendToAll(std::span<const std::uint8_t> Data) {
  bool broke = false;
  for (auto& connection : Connections) {
    if (!connection->HoldsSocket()) continue;
    connection->SendFrame(Data);
    broke = broke || connection->Broken;
  }
  if (broke) wake_.Signal();  // the thread drops what broke and tells the others
}

void TServer::Execute() {
  while (!Terminated()) {
    if (!Listening) {
      {
        std::lock_guard lock(lock_);
        CloseAllConnections();
      }
      WaitFor({});
      continue;
    }
    WaitForActivity();
    AcceptOne();
    PollConnections();
    std::lock_guard lock(lock_);
    RemoveBrokenConnections();
    BroadcastChanges();
  }
  std::lock_guard lock(lock_);
  CloseAllConnections();
}

void TServer::WaitForActivity() {
  std::vector<platform::SocketWaitItem> items;
  // Copies keep every socket of this wait open until the wait is over.
  std::vector<std::shared_ptr<platform::TcpSocket>> held;
  {
    std::lock_guard lock(lock_);
    if (Socket != nullptr) {
      held.push_back(Socket);
      items.push_back({.Handle = Socket->Handle()});
    }
    for (const auto& connection : Connections) {
      if (!connection->HoldsSocket()) continue;
      held.push_back(connection->Socket);
      items.push_back({.Handle = connection->Socket->Handle()});
    }
  }
  // Frames that wait for their turn are served at once, without a wait.
  WaitFor(items, framesWaiting_ ? std::optional(std::chrono::milliseconds(0)) : std::nullopt);
  listenerReady_ = false;
  readySlots_.fill(false);
  std::lock_guard lock(lock_);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].Ready) continue;
    if (held[i] == Socket) {
      listenerReady_ = true;
      continue;
    }
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
      if (Connections[slot]->Socket == held[i]) readySlots_[slot] = true;
    }
  }
}

void TServer::AcceptOne() {
  std::lock_guard lock(lock_);
  if (!listenerReady_ || !Listening || Socket == nullptr) return;
  platform::TcpSocket accepted = Socket->Accept();
  if (accepted.Valid()) AddConnection(std::move(accepted));
}

void TServer::AddConnection(platform::TcpSocket S) {
  for (auto& connection : Connections) {
    if (connection->HoldsSocket()) continue;
    connection->ConnId = NextConnectionId();
    connection->SetSocket(std::make_shared<platform::TcpSocket>(std::move(S)));
    ++usedSlots_;
    Changed = true;
    return;
  }
  // All slots in use: the socket closes as it goes, with no frame and no id.
}

std::int32_t TServer::NextConnectionId() {
  // After the largest id the count starts again at 1: 0 is the server's own
  // station and means "no id" to a client.
  IdCounter = IdCounter == std::numeric_limits<std::int32_t>::max() ? 1 : IdCounter + 1;
  return IdCounter;
}

// One pass serves every connection in slot order with one frame at most:
// the rest of a station's backlog waits for the next pass, so that a
// station that sends without pause delays another's step by one frame of
// its own, and each station's frames are still handled in the order sent.
void TServer::PollConnections() {
  framesWaiting_ = false;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (ServeOneFrame(slot)) framesWaiting_ = true;
  }
}

// Reads only when no received frame is left over, so that what waits in the
// reassembly buffer stays within one read. Whether a frame was served.
bool TServer::ServeOneFrame(std::size_t Slot) {
  TDataConnection& connection = *Connections[Slot];
  std::unique_lock lock(lock_);
  if (!connection.HoldsSocket()) return false;
  std::optional<ReceivedFrame> frame = connection.NextFrame();
  if (!frame && readySlots_[Slot]) {
    connection.ReadWaiting();
    frame = connection.NextFrame();
  }
  if (!frame) return false;
  const std::int32_t sender = connection.ConnId;
  lock.unlock();
  // The payload goes to the session without the lock: its handlers send.
  if (!frame->Payload.empty()) DoReceive(frame->Payload, sender);
  return true;
}

void TServer::RemoveBrokenConnections() {
  for (auto& connection : Connections) {
    if (!connection->Broken) continue;
    if (connection->HoldsSocket()) --usedSlots_;
    connection->ReleaseSocket();
    connection->Broken = false;
    Changed = true;
  }
}

void TServer::CloseAllConnections() {
  for (auto& connection : Connections) {
    if (connection->HoldsSocket()) --usedSlots_;
    connection->ReleaseSocket();
    connection->Broken = false;
  }
}

void TServer::BroadcastChanges() {
  if (!Changed) return;
  SendToAll({});
  Changed = false;
}

}  // namespace net
