#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bpr/bpr_image.h"

namespace net {

// The TCP frame of a session: a 19-byte header and its payload. Integers are
// 32-bit little-endian.
//   0  7  Tag           "AVRDATA", no length byte, no terminator
//   7  4  ConnId        server frames: the receiver's id; client frames: its own id (0 before it has one)
//  11  4  StationCount  server frames: the session's station count; client frames: 0
//  15  4  Len           payload bytes that follow
inline constexpr std::string_view kFrameTag = "AVRDATA";
inline constexpr std::size_t kFrameHeaderSize = 19;

// The largest image (a BPR image of 131,071 program bytes), the largest
// session message (its header and one packet of that size) and with it the
// largest payload any honest station frames. A longer Len breaks the stream.
inline constexpr std::int32_t kLargestImage = static_cast<std::int32_t>(bpr::kMaxBprImageSize);
// The smallest image: a BPR header and trailer around no program byte.
inline constexpr std::int32_t kSmallestImage = static_cast<std::int32_t>(bpr::kBprFrameSize);
inline constexpr std::int32_t kLargestMessage = 20 + kLargestImage;

struct FrameHeader {
  std::int32_t ConnId = 0;
  std::int32_t StationCount = 0;
  std::int32_t Len = 0;
};

// The first position from which the bytes match the tag, or match its start
// up to the end of the bytes (a tag cut off by the end); the size when there
// is none.
std::size_t FindFrameTag(std::span<const std::uint8_t> Data);

// One frame: header (tag, ConnId, StationCount, the payload's size) and payload.
std::vector<std::uint8_t> BuildFrame(std::int32_t ConnId, std::int32_t StationCount,
                                     std::span<const std::uint8_t> Payload);

// The header fields of bytes that start with a whole frame header.
FrameHeader ReadFrameHeader(std::span<const std::uint8_t> Header);

// Reads and writes the 32-bit little-endian integers of frames and messages.
std::int32_t ReadInt32(std::span<const std::uint8_t> Bytes, std::size_t Offset);
void WriteInt32(std::span<std::uint8_t> Bytes, std::size_t Offset, std::int32_t Value);

}  // namespace net
