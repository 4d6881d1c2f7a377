#pragma once

// The BPR image: the packed program image that a ".BPR" file holds, that the
// main window hands to the transfer engine and that the network carries
// unchanged. A 13-byte header, the program bytes, a 3-byte trailer; every
// multi-byte field little-endian. The format sits below everything that
// reads or writes it: the image files, the transfer thread, the network
// session and the test peers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bpr {

inline constexpr std::size_t kBprHeaderSize = 13;
inline constexpr std::size_t kBprTrailerSize = 3;
inline constexpr std::size_t kBprFrameSize = kBprHeaderSize + kBprTrailerSize;
// WordCount is 16 bits: more program bytes than this cannot be described.
inline constexpr std::size_t kMaxBprProgramBytes = 2 * 0xFFFF + 1;  // 131,071
inline constexpr std::size_t kMaxBprImageSize = kMaxBprProgramBytes + kBprFrameSize;

struct TBprHeader {
  std::uint8_t HeaderSum = 0;  // sum of bytes 1 to 12, modulo 256
  std::array<std::uint8_t, 3> Reserved{};
  std::uint16_t WordCount = 0;  // program bytes div 2
  std::uint8_t DataSum = 0;     // sum of the first 2 x WordCount program bytes, modulo 256
  std::uint8_t FuseFlags = 0;   // bit 0 FuseLo, bit 1 FuseHi, bit 2 FuseEx valid
  std::uint8_t FuseLo = 0;
  std::uint8_t FuseHi = 0;
  std::uint8_t FuseEx = 0;
  std::uint8_t LockFlags = 0;  // bit 0 Lock valid
  std::uint8_t Lock = 0;

  std::array<std::uint8_t, kBprHeaderSize> Bytes() const;
  // The sum of header bytes 1 to 12 as the header's first byte holds it.
  std::uint8_t ComputeHeaderSum() const;
  static TBprHeader FromBytes(std::span<const std::uint8_t, kBprHeaderSize> bytes);
};

struct TBprTrailer {
  std::array<std::uint8_t, kBprTrailerSize> Bytes{0x00, 0x00, 0x03};
};

}  // namespace bpr
