#include "transfer/transfer_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace transfer {

namespace {

class SystemClock final : public TransferClock {
 public:
  std::uint32_t Ticks() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void Pause(std::uint32_t Milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  }
  // The clock's own lock and condition, woken by a stop: a pause allocates
  // nothing (a condition for any lock would make a shared mutex each time).
  void PauseUnlessStopped(std::uint32_t Milliseconds, const std::stop_token& Stop) override {
    // Made before the lock is taken: a stop already requested runs it here.
    const std::stop_callback wake(Stop, [this] {
      const std::lock_guard lock(mutex_);
      stopped_.notify_all();
    });
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return Stop.stop_requested(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
};

}  // namespace

std::shared_ptr<TransferClock> SystemTransferClock() { return std::make_shared<SystemClock>(); }

}  // namespace transfer
