#pragma once

#include <atomic>

namespace net {

// The place of the server-search responder that the session owns: the
// session switches it on while the server role is chosen and off otherwise.
// It answers no search yet.
class TNetSearchServer {
 public:
  void SetActive(bool Active) { active_ = Active; }
  bool IsActive() const { return active_; }

 private:
  std::atomic<bool> active_{false};
};

}  // namespace net
