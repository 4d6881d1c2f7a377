#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "net/base_socket.h"
#include "net/data_connection.h"

namespace net {

// The client endpoint: one connection to a server. It is active once the
// connection is up and the server's first frame on it has brought its id.
// Its thread runs from construction to destruction and waits on its socket.
class TClient : public TBaseSocket {
 public:
  // The least connect wait, whatever ConnectTimeout says.
  static constexpr std::uint32_t kLeastConnectWaitMs = 2000;

  TClient();
  // Closes, ends the thread, then lets go of the connection.
  ~TClient() override;

  std::int32_t GetId() const override { return Connection->ConnId; }
  bool IsActive() const override { return Connected && Connection->ConnId != 0; }
  // Disconnects if active.
  void Close() override;
  // Connects to Host and Port and waits until active or until the connect
  // wait has run out (then disconnects). Blocks the caller meanwhile.
  void Open() override;
  // One frame to the server, only while active.
  void Send(std::span<const std::uint8_t> Data) override;
  // How long Open waits: ConnectTimeout, but never less than the least wait.
  std::chrono::milliseconds ConnectWait() const;

 protected:
  void Execute() override;

 private:
  void StartConnect();
  void WaitForSocket();
  void ReadConnection();
  void CheckConnected();
  void Disconnect();

  std::unique_ptr<TDataConnection> Connection;
  std::atomic<bool> Connected{false};
  std::atomic<bool> Connecting{false};
  // Told whenever the id of the connection changes (under lock_).
  std::condition_variable idChanged_;
  // What the last wait found (the endpoint's thread only).
  std::shared_ptr<platform::TcpSocket> waitedOn_;
  bool waitReady_ = false;
};

}  // namespace net
