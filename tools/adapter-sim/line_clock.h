#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace adaptersim {

// One byte as the receiving end of the line sees it: when its start bit
// began and when its last stop bit ended (CLOCK_MONOTONIC nanoseconds).
struct TimedByte {
  std::uint8_t value = 0;
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
};

// The receiver's clock of the line. A pseudo-terminal hands over what the
// far end wrote at once, however fast it was written; a line at its speed
// cannot. So each byte is timed as a UART would receive it: it begins when
// it was seen, or when the byte before it has ended, whichever is later, and
// takes one character time. A flush of the far end's transmit side discards
// the bytes that had not begun by then; the byte in progress finishes, as a
// shift register's would. Bytes are held back until no flush can take them
// back any more (they have begun before a moment at which the far end had
// not flushed).
class LineClock {
 public:
  // `bytes` seen at `seenNs`, each `characterNs` long on the line.
  void Take(std::span<const std::uint8_t> bytes, std::int64_t seenNs, std::int64_t characterNs);
  // The far end flushed its transmit side at `atNs`; returns how many bytes
  // never reached the line.
  std::size_t Flush(std::int64_t atNs);
  // The bytes that began before `beforeNs`, in order; they are final.
  std::vector<TimedByte> Settle(std::int64_t beforeNs);
  // When the last byte held back begins, if any is held back.
  std::optional<std::int64_t> LastPendingStart() const;

 private:
  std::deque<TimedByte> pending_;
  std::int64_t lastEndNs_ = 0;     // end of the last byte kept, settled or not
  std::int64_t settledEndNs_ = 0;  // end of the last byte settled
};

}  // namespace adaptersim
