#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

namespace transfer {

// The millisecond tick counter that paces a run and the pauses it takes.
// Differences of ticks are taken modulo 2^32, so a wrap does no harm.
class TransferClock {
 public:
  virtual ~TransferClock() = default;
  virtual std::uint32_t Ticks() = 0;
  virtual void Pause(std::uint32_t Milliseconds) = 0;
  // A pause that is over as soon as `Stop` is requested (at once when it
  // already is), so that no setting can hold a thread that must end. A clock
  // whose pauses take no real time keeps the plain one.
  virtual void PauseUnlessStopped(std::uint32_t Milliseconds, const std::stop_token& Stop) {
    if (!Stop.stop_requested()) Pause(Milliseconds);
  }
};

// The steady clock and real sleeps.
std::shared_ptr<TransferClock> SystemTransferClock();

}  // namespace transfer
