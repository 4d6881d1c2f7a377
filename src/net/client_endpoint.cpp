/*
 * Runs one TCP connection to a server on a thread started in the constructor. Open starts a
 * non-blocking connect, then blocks on idChanged_ until the server's first frame brings a nonzero
 * id or the connect wait ends. Meanwhile the thread waits for writability while connecting and for
 * readability once connected, and moves the socket into Connection when the connect completes.
 * Connected and Connecting, changed under lock_, choose what the thread waits on; each pass ends
 * by disconnecting a broken connection.
 */
#include "net/client_endpoint.h"

#include <algorithm>
#include <chrono>

namespace net {

TClient::TClient() : Connection(std::make_unique<TDataConnection>(this)) { Start(); }

TClient::~TClient() {
  Close();
  Stop();
  std::lock_guard lock(lock_);
  // Runs after Stop, so no wait on the thread still holds the socket being released.
  Disconnect();
}

void TClient::Close() {
  std::lock_guard lock(lock_);
  if (IsActive()) Disconnect();
}

void TClient::Open() {
  if (IsActive()) return;
  {
    std::lock_guard lock(lock_);
    // Clears a break left by an earlier connection, so the thread does not tear down the new one
    // at the end of its pass.
    Connection->Broken = false;
  }
  StartConnect();
  std::unique_lock lock(lock_);
  idChanged_.wait_for(lock, ConnectWait(), [this] { return IsActive(); });
  // The wait ran out: the pending connect, or the connection still without an id, is dropped.
  if (!IsActive()) Disconnect();
}

std::chrono::milliseconds TClient::ConnectWait() const {
  return std::chrono::milliseconds(std::max<std::uint32_t>(ConnectTimeout, kLeastConnectWaitMs));
}

void TClient::StartConnect() {
  {
    std::lock_guard lock(lock_);
    if (Connected) return;
    // A connect still in progress is abandoned, so this attempt starts on a fresh socket.
    if (Connecting) {
      Socket.reset();
      Connecting = false;
    }
  }
  // Looked up without the lock: a name service may take its time.
  const std::optional<std::uint32_t> address = platform::ResolveIPv4(Host());
  // An unresolvable host or a socket that cannot start leaves nothing pending; Open's wait then
  // runs out.
  if (!address) return;
  platform::TcpSocket socket = platform::TcpSocket::StartConnect(*address, Port());
  if (!socket.Valid()) return;
  std::lock_guard lock(lock_);
  // Checked again, because the thread may have completed a connect while the lock was free.
  if (Connected) return;
  Socket = std::make_shared<platform::TcpSocket>(std::move(socket));
  Connecting = true;
  // Makes the thread's next wait include the new socket for writing.
  wake_.Signal();
}

void TClient::Send(std::span<const std::uint8_t> Data) {
  std::lock_guard lock(lock_);
  if (!IsActive()) return;
  Connection->SendFrame(Data);
  // The wake makes the thread reach the end of its pass, where the broken connection is
  // disconnected.
  if (Connection->Broken) wake_.Signal();
}

void TClient::Execute() {
  while (!Terminated()) {
    WaitForSocket();
    if (waitReady_) {
      if (Connected) {
        ReadConnection();
      } else {
        CheckConnected();
      }
    }
    std::lock_guard lock(lock_);
    if (Connection->Broken) Disconnect();
  }
}

void TClient::WaitForSocket() {
  platform::SocketWaitItem item;
  {
    std::lock_guard lock(lock_);
    if (Connected) {
      waitedOn_ = Connection->Socket;
    } else if (Connecting) {
      waitedOn_ = Socket;
      item.ForReading = false;
      item.ForWriting = true;
    } else {
      waitedOn_.reset();
    }
  }
  if (waitedOn_ == nullptr) {
    WaitFor({});
    waitReady_ = false;
    return;
  }
  item.Handle = waitedOn_->Handle();
  WaitFor(std::span(&item, 1));
  waitReady_ = item.Ready;
}

void TClient::ReadConnection() {
  std::unique_lock lock(lock_);
  // The socket may have been replaced or dropped since the wait that found it ready.
  if (!Connected || Connection->Socket != waitedOn_) return;
  Connection->ReadWaiting();
  while (auto frame = Connection->NextFrame()) {
    // A frame from the server tells this connection its id and the count.
    Connection->ConnId = frame->Header.ConnId;
    StationCount = frame->Header.StationCount;
    idChanged_.notify_all();
    if (frame->Payload.empty()) continue;
    const std::int32_t ownId = Connection->ConnId;
    // Unlocked while the handler runs; afterwards the loop stops if the connection changed
    // meanwhile.
    lock.unlock();
    DoReceive(frame->Payload, ownId);
    lock.lock();
    if (!Connected || Connection->Socket != waitedOn_) break;
  }
}

void TClient::CheckConnected() {
  std::lock_guard lock(lock_);
  // Only the socket this pass waited on is checked, never one from a restarted connect.
  if (!Connecting || Socket == nullptr || Socket != waitedOn_) return;
  switch (Socket->CheckConnect()) {
    case platform::TcpSocket::ConnectState::Connected:
      Connection->SetSocket(std::move(Socket));
      Connection->Owner = this;
      Connecting = false;
      Connected = true;
      break;
    case platform::TcpSocket::ConnectState::Failed:
      // Refused or unreachable: stays connecting, with nothing to wait on,
      // until Open's wait runs out.
      Socket.reset();
      break;
    case platform::TcpSocket::ConnectState::Pending:
      break;
  }
}

void TClient::Disconnect() {
  StationCount = 0;
  Connection->ConnId = 0;
  Connection->Broken = false;
  Connected = false;
  Connecting = false;
  Connection->ReleaseSocket();
  if (Socket != nullptr) Socket->Shutdown();
  Socket.reset();
  idChanged_.notify_all();
  wake_.Signal();
}

}  // namespace net
