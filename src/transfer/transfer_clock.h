#pragma once

#include <cstdint>
#include <memory>

namespace transfer {

// The millisecond tick counter that paces a run and the pauses it takes.
// Differences of ticks are taken modulo 2^32, so a wrap does no harm.
class TransferClock {
 public:
  virtual ~TransferClock() = default;
  virtual std::uint32_t Ticks() = 0;
  virtual void Pause(std::uint32_t Milliseconds) = 0;
};

// The steady clock and plain sleeps.
std::shared_ptr<TransferClock> SystemTransferClock();

}  // namespace transfer
