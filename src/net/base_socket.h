#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "net/thread_base.h"
#include "platform/socket_wait.h"
#include "platform/tcp_socket.h"

namespace net {

// Raised by an endpoint with one frame's payload, on the endpoint's thread,
// and with the id of the connection that delivered it (on a server, the
// station the payload came from; on a client, its own id). The bytes are
// valid only during the call.
using TNetDataEvent = std::function<void(std::span<const std::uint8_t> Data, std::int32_t ConnId)>;

// The abstract endpoint through which the session drives a server or a
// client. Endpoints never raise and report nothing: a failure shows as a
// server that does not listen, a dropped connection or a client that does
// not become active. This base is also the session's idle endpoint, which is
// never active and whose thread never starts.
class TBaseSocket : public TThreadBase {
 public:
  TBaseSocket() = default;
  ~TBaseSocket() override;

  virtual std::int32_t GetId() const;
  virtual bool IsActive() const;
  virtual int GetStationCount() const;
  virtual void Close();
  // Raises OnReceive with the payload; no endpoint changes it.
  virtual void DoReceive(std::span<const std::uint8_t> Data, std::int32_t ConnId);
  virtual void Open();
  virtual void Send(std::span<const std::uint8_t> Data);

  // Milliseconds; a client's connect wait is the larger of this and 2000.
  std::atomic<std::uint32_t> ConnectTimeout{0};

  // Set by the session before Open; read by the endpoint when it needs them.
  void SetOnReceive(TNetDataEvent Handler);
  void SetUserName(std::string Name);
  std::string UserName() const;
  void SetHost(std::string Name);
  std::string Host() const;
  // Only the low 16 bits are used.
  void SetPort(int Value);
  std::uint16_t Port() const;

 protected:
  // Waits until terminated; only the derived endpoints' threads run.
  void Execute() override;
  void WakeUp() override { wake_.Signal(); }
  // Waits on `items` (the wake-up signal is added), at most `timeout` (none:
  // without a limit), and takes the signal back.
  void WaitFor(std::span<platform::SocketWaitItem> items,
               std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Guards the sockets, the connections and the states of a derived endpoint.
  mutable std::mutex lock_;
  platform::WakeSignal wake_;
  // The listening socket (server) or the connecting socket (client).
  std::shared_ptr<platform::TcpSocket> Socket;
  std::atomic<int> StationCount{0};

 private:
  mutable std::mutex settingsLock_;
  TNetDataEvent OnReceive;
  std::string UserName_;
  std::string Host_;
  std::uint16_t Port_ = 0;
};

}  // namespace net
