#pragma once

// The BPR image: the packed program image that a ".BPR" file holds, that the
// main window hands to the transfer engine and that the network carries
// unchanged. A 13-byte header, the program bytes, a 3-byte trailer; every
// multi-byte field little-endian. Header-only, so the transfer side can read
// images without linking the windows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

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

  std::array<std::uint8_t, kBprHeaderSize> Bytes() const {
    return {HeaderSum,
            Reserved[0],
            Reserved[1],
            Reserved[2],
            static_cast<std::uint8_t>(WordCount & 0xFF),
            static_cast<std::uint8_t>(WordCount >> 8),
            DataSum,
            FuseFlags,
            FuseLo,
            FuseHi,
            FuseEx,
            LockFlags,
            Lock};
  }

  // The sum of header bytes 1 to 12 as the header's first byte holds it.
  std::uint8_t ComputeHeaderSum() const {
    const auto bytes = Bytes();
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
  }

  static TBprHeader FromBytes(std::span<const std::uint8_t, kBprHeaderSize> bytes) {
    TBprHeader header;
    header.HeaderSum = bytes[0];
    header.Reserved = {bytes[1], bytes[2], bytes[3]};
    header.WordCount = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    header.DataSum = bytes[6];
    header.FuseFlags = bytes[7];
    header.FuseLo = bytes[8];
    header.FuseHi = bytes[9];
    header.FuseEx = bytes[10];
    header.LockFlags = bytes[11];
    header.Lock = bytes[12];
    return header;
  }
};

struct TBprTrailer {
  std::array<std::uint8_t, kBprTrailerSize> Bytes{0x00, 0x00, 0x03};
};

}  // namespace app
