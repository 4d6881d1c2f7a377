/*
 * Builds and parses the session's TCP frames: the tag and three little-endian header fields go
 * before the payload, and FindFrameTag finds where a frame may start in received bytes.
 */
#include "net/frame.h"

#include <algorithm>

namespace net {

// Compares only as many tag bytes as remain after i, so data ending in "AVR" returns that position
// and the cut-off tag waits for more bytes; empty data returns 0, its size.
std::size_t FindFrameTag(std::span<const std::uint8_t> Data) {
  for (std::size_t i = 0; i < Data.size(); ++i) {
    const std::size_t compared = std::min(kFrameTag.size(), Data.size() - i);
    if (std::equal(kFrameTag.begin(), kFrameTag.begin() + static_cast<std::ptrdiff_t>(compared), Data.begin() + static_cast<std::ptrdiff_t>(i))) {
      return i;
    }
  }
  return Data.size();
}

std::vector<std::uint8_t> BuildFrame(std::int32_t ConnId, std::int32_t StationCount,
                                     std::span<const std::uint8_t> Payload) {
  std::vector<std::uint8_t> frame(kFrameHeaderSize + Payload.size());
  std::copy(kFrameTag.begin(), kFrameTag.end(), frame.begin());
  WriteInt32(frame, 7, ConnId);
  WriteInt32(frame, 11, StationCount);
  WriteInt32(frame, 15, static_cast<std::int32_t>(Payload.size()));
  std::copy(Payload.begin(), Payload.end(), frame.begin() + kFrameHeaderSize);
  return frame;
}

FrameHeader ReadFrameHeader(std::span<const std::uint8_t> Header) {
  return {.ConnId = ReadInt32(Header, 7), .StationCount = ReadInt32(Header, 11), .Len = ReadInt32(Header, 15)};
}

std::int32_t ReadInt32(std::span<const std::uint8_t> Bytes, std::size_t Offset) {
  std::uint32_t value = 0;
  // Byte i fills bits 8*i upward, so bytes 01 02 00 00 read as 513.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Bytes[Offset + i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

void WriteInt32(std::span<std::uint8_t> Bytes, std::size_t Offset, std::int32_t Value) {
  const auto value = static_cast<std::uint32_t>(Value);
  for (std::size_t i = 0; i < 4; ++i) Bytes[Offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace net
