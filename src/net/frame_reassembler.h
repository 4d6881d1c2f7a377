#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/frame.h"

namespace net {

// One complete frame taken from a connection's received bytes.
struct ReceivedFrame {
  FrameHeader Header;
  std::vector<std::uint8_t> Payload;
};

// Rebuilds frames from the bytes a connection receives, in whatever pieces
// they come: bytes before a tag are dropped, a tag cut off by the end of the
// bytes so far waits for the rest, and a frame waits until all its bytes are
// there. A Len below 0 or above the largest message marks the stream broken.
class FrameReassembler {
 public:
  // Adds received bytes (none: nothing happens).
  void AppendData(std::span<const std::uint8_t> Data);
  // The next complete frame, if there is one; resynchronises on the tag.
  std::optional<ReceivedFrame> NextFrame();
  // The stream announced a frame no honest station sends; it stays broken
  // (and empty) until Clear.
  bool Broken() const { return broken_; }
  // Empties the buffer for a new connection.
  void Clear();
  // The bytes that wait for the rest of their frame.
  std::size_t RxCount() const { return RxBuffer.size() - start_; }

 private:
  std::span<const std::uint8_t> Waiting() const;
  void DropFront(std::size_t count);

  std::vector<std::uint8_t> RxBuffer;
  std::size_t start_ = 0;  // bytes at the front already taken
  bool broken_ = false;
};

}  // namespace net
