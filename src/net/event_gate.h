#pragma once

#include <condition_variable>
#include <mutex>

namespace net {

// Lets calls into event handlers through until it is closed, and closing it
// waits for the calls under way: after Close no handler runs any more. A
// handler may raise another event through the same gate (passes nest).
class EventGate {
 public:
  class Pass {
   public:
    explicit Pass(EventGate& gate) : gate_(gate.Enter() ? &gate : nullptr) {}
    ~Pass() {
      if (gate_ != nullptr) gate_->Leave();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    EventGate* gate_;
  };

  // Not from inside a pass of the calling thread (it would wait for itself).
  void Close() {
    std::unique_lock lock(lock_);
    closed_ = true;
    passesEnded_.wait(lock, [this] { return passes_ == 0; });
  }

 private:
  bool Enter() {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    ++passes_;
    return true;
  }
  void Leave() {
    std::lock_guard lock(lock_);
    if (--passes_ == 0) passesEnded_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable passesEnded_;
  int passes_ = 0;
  bool closed_ = false;
};

}  // namespace net
