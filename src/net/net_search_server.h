#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "net/thread_base.h"

namespace net {

// The server-search responder that the session owns: a thread that, while
// active, takes one datagram from the shared search socket every 10 ms and
// answers a search request with this station's address. It answers the
// station the request came from, at this station's own port, whatever
// address the request carries; while a search dialog of this process
// collects, it leaves the socket alone.
class TNetSearchServer final : public TThreadBase {
 public:
  static constexpr int kPassMs = 10;

  // The thread runs at once, inactive. `Port` gives this station's session
  // port whenever it is needed.
  explicit TNetSearchServer(std::function<std::uint16_t()> Port);
  // Ends the thread, then gives back a claim still held.
  ~TNetSearchServer() override;

  // Switched on, the responder claims the search socket; switched off, it
  // gives back the claim it holds. From any thread.
  void SetActive(bool Value);
  bool IsActive() const { return Active; }

  // One pass: what the thread does every 10 ms.
  void Pass();

 protected:
  void Execute() override;

 private:
  std::function<std::uint16_t()> port_;
  std::mutex switchLock_;  // Active and the claim change together
  std::atomic<bool> Active{false};
  bool holdsClaim_ = false;
};

}  // namespace net
