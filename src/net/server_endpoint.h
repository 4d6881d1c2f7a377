#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/base_socket.h"
#include "net/data_connection.h"

namespace net {

// The server endpoint: listens on the session port and keeps up to 21
// client connections. It gives each accepted connection the next id (1, 2,
// 3, ... never reused while the endpoint lives) and, after every connect and
// disconnect, tells every client its id and the station count in a
// header-only frame. Its thread runs from construction to destruction,
// across any number of sessions, and waits on its sockets. It serves its
// connections in turn, one frame of each per pass, so that no station's
// backlog holds up another station's step.
class TServer : public TBaseSocket {
 public:
  static constexpr std::size_t kSlots = 21;
  static constexpr int kBacklog = 10;

  TServer();
  // Closes, then ends the thread, which closes every connection.
  ~TServer() override;

  std::int32_t GetId() const override { return 0; }
  bool IsActive() const override { return Listening; }
  // 1 while listening, plus one for each connected client.
  int GetStationCount() const override;
  // Stops listening; the thread drops the connections in its next pass.
  void Close() override;
  // Starts listening unless it already does; a failure leaves it not listening.
  void Open() override;
  // One frame to every connected client, each with its own id.
  void Send(std::span<const std::uint8_t> Data) override;

 protected:
  void Execute() override;

 private:
  std::int32_t NextConnectionId();
  void WaitForActivity();
  void AcceptOne();
  void AddConnection(platform::TcpSocket S);
  void PollConnections();
  bool ServeOneFrame(std::size_t Slot);
  void RemoveBrokenConnections();
  void CloseAllConnections();
  void BroadcastChanges();
  void SendToAll(std::span<const std::uint8_t> Data);

  std::atomic<bool> Listening{false};
  // Created with the endpoint, so that a Send from any thread finds them.
  std::array<std::unique_ptr<TDataConnection>, kSlots> Connections;
  std::atomic<int> usedSlots_{0};
  bool Changed = false;
  std::int32_t IdCounter = 0;
  // What the last wait found ready, and whether a connection may still
  // hold a received frame that waits for its turn (the endpoint's thread only).
  bool listenerReady_ = false;
  std::array<bool, kSlots> readySlots_{};
  bool framesWaiting_ = false;
};

}  // namespace net
