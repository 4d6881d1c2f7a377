#include "transfer/transfer_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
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
  void PauseUnlessStopped(std::uint32_t Milliseconds, const std::stop_token& Stop) override {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, Stop, std::chrono::milliseconds(Milliseconds), [] { return false; });
  }
};

}  // namespace

std::shared_ptr<TransferClock> SystemTransferClock() { return std::make_shared<SystemClock>(); }

}  // namespace transfer
