/*
 * Times bytes handed over by a pseudo-terminal as a receiver on a real line would: Take queues
 * them back to back, Flush drops queued bytes that had not begun, and Settle releases those no
 * flush can drop any more.
 */
#include "line_clock.h"

#include <algorithm>

namespace adaptersim {

void LineClock::Take(std::span<const std::uint8_t> bytes, std::int64_t seenNs, std::int64_t characterNs) {
  for (const std::uint8_t value : bytes) {
    const std::int64_t start = std::max(seenNs, lastEndNs_);
    lastEndNs_ = start + characterNs;
    pending_.push_back({value, start, lastEndNs_});
  }
}

std::size_t LineClock::Flush(std::int64_t atNs) {
  std::size_t cut = 0;
  while (!pending_.empty() && pending_.back().startNs >= atNs) {
    pending_.pop_back();
    ++cut;
  }
  // After a cut the next byte may start as soon as the last kept one ends, or the last settled one
  // when nothing is pending.
  if (cut > 0) lastEndNs_ = pending_.empty() ? settledEndNs_ : pending_.back().endNs;
  return cut;
}

std::vector<TimedByte> LineClock::Settle(std::int64_t beforeNs) {
  std::vector<TimedByte> settled;
  while (!pending_.empty() && pending_.front().startNs < beforeNs) {
    settled.push_back(pending_.front());
    settledEndNs_ = pending_.front().endNs;
    pending_.pop_front();
  }
  return settled;
}

std::optional<std::int64_t> LineClock::LastPendingStart() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.back().startNs;
}

}  // namespace adaptersim
