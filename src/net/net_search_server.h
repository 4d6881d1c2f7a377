#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "net/search_packet.h"
#include "net/thread_base.h"
#include "platform/socket_wait.h"

namespace net {

// The server-search responder that the session owns: a thread that, while
// active, waits on the shared search socket and, at each wake, reads every
// datagram that has come and answers each search request with this
// station's address. It answers the station the request came from, at this
// station's own port, whatever address the request carries; while a search
// dialog of this process collects, it leaves the socket alone.
class TNetSearchServer final : public TThreadBase {
 public:
  // While a dialog collects, the responder looks this often whether the
  // collection is over.
  static constexpr std::chrono::milliseconds kSearchingRecheck{50};
  // The most datagrams one wake reads; the rest wait for the next.
  static constexpr int kMostDatagramsPerWake = 4096;

  // The thread runs at once, inactive. `Port` gives this station's session
  // port whenever it is needed.
  explicit TNetSearchServer(std::function<std::uint16_t()> Port);
  // Ends the thread, then gives back a claim still held.
  ~TNetSearchServer() override;

  // Switched on, the responder claims the search socket; switched off, it
  // gives back the claim it holds, once its thread has stopped using the
  // socket. From any thread.
  void SetActive(bool Value);
  bool IsActive() const { return Active; }

 protected:
  void Execute() override;
  void WakeUp() override { wake_.Signal(); }

 private:
  struct WaitingRequest {
    TSearchPacket Packet;
    platform::IPv4Address From = 0;
  };

  void WaitForRequests(bool OnSocket);
  std::vector<WaitingRequest> ReadWaitingRequests();
  void Answer(const std::vector<WaitingRequest>& Requests);

  std::function<std::uint16_t()> port_;
  std::mutex switchLock_;  // Active and the claim change together
  std::atomic<bool> Active{false};
  std::atomic<bool> holdsClaim_{false};
  // Held by the thread while it waits on the socket and reads it, so that
  // the claim is never given back (and the socket closed, or another
  // claim's opened in its place) under it.
  std::mutex socketUse_;
  platform::WakeSignal wake_;
};

}  // namespace net
