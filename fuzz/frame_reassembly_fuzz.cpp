// The rebuilding of frames from any bytes, in any pieces: it must never
// crash, hold more than it was given, or hand out a frame whose payload is
// not the size its header says; and the frames must not depend on how the
// bytes were cut into receives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "net/frame_reassembler.h"

namespace {

struct Result {
  std::vector<net::ReceivedFrame> frames;
  bool broken = false;
};

// Feeds `bytes` in pieces whose sizes come from `cuts` (cycled), taking
// every complete frame after each piece.
Result Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> cuts) {
  net::FrameReassembler reassembler;
  Result result;
  std::size_t pos = 0;
  std::size_t cut = 0;
  std::size_t given = 0;
  while (pos < bytes.size()) {
    const std::size_t size = cuts.empty() ? bytes.size() : 1 + cuts[cut++ % cuts.size()] % 64;
    const auto piece = bytes.subspan(pos, std::min(size, bytes.size() - pos));
    pos += piece.size();
    given += piece.size();
    reassembler.AppendData(piece);
    while (auto frame = reassembler.NextFrame()) {
      if (frame->Header.Len < 0 || frame->Header.Len > net::kLargestMessage) std::abort();
      if (frame->Payload.size() != static_cast<std::size_t>(frame->Header.Len)) std::abort();
      result.frames.push_back(std::move(*frame));
    }
    if (reassembler.RxCount() > given) std::abort();
  }
  result.broken = reassembler.Broken();
  return result;
}

bool Same(const Result& a, const Result& b) {
  if (a.broken != b.broken || a.frames.size() != b.frames.size()) return false;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const auto& x = a.frames[i];
    const auto& y = b.frames[i];
    if (x.Header.ConnId != y.Header.ConnId || x.Header.StationCount != y.Header.StationCount ||
        x.Payload != y.Payload) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the following bytes choose the cuts.
  const std::size_t cutCount = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::span<const std::uint8_t> cuts(data + 1, cutCount);
  const std::span<const std::uint8_t> bytes(data + 1 + cutCount, size - 1 - cutCount);
  if (!Same(Feed(bytes, cuts), Feed(bytes, {}))) std::abort();
  return 0;
}
