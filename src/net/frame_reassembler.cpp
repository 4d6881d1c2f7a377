#include "net/frame_reassembler.h"

namespace net {

void FrameReassembler::AppendData(std::span<const std::uint8_t> Data) {
  if (broken_ || Data.empty()) return;
  // Bytes already taken are let go before the buffer grows.
  RxBuffer.erase(RxBuffer.begin(), RxBuffer.begin() + static_cast<std::ptrdiff_t>(start_));
  start_ = 0;
  RxBuffer.insert(RxBuffer.end(), Data.begin(), Data.end());
}

std::optional<ReceivedFrame> FrameReassembler::NextFrame() {
  if (broken_) return std::nullopt;
  DropFront(FindFrameTag(Waiting()));
  const std::span<const std::uint8_t> waiting = Waiting();
  if (waiting.size() < kFrameHeaderSize) return std::nullopt;
  const FrameHeader header = ReadFrameHeader(waiting);
  if (header.Len < 0 || header.Len > kLargestMessage) {
    Clear();
    broken_ = true;
    return std::nullopt;
  }
  const std::size_t total = kFrameHeaderSize + static_cast<std::size_t>(header.Len);
  if (waiting.size() < total) return std::nullopt;
  const auto payload = waiting.subspan(kFrameHeaderSize, total - kFrameHeaderSize);
  ReceivedFrame frame{header, std::vector<std::uint8_t>(payload.begin(), payload.end())};
  DropFront(total);
  return frame;
}

void FrameReassembler::Clear() {
  RxBuffer.clear();
  RxBuffer.shrink_to_fit();
  start_ = 0;
  broken_ = false;
}

std::span<const std::uint8_t> FrameReassembler::Waiting() const {
  return std::span<const std::uint8_t>(RxBuffer).subspan(start_);
}

// Taken bytes stay in front of the buffer until the next append, so that
// many small frames in one receive cost no move each.
void FrameReassembler::DropFront(std::size_t count) { start_ += count; }

}  // namespace net
