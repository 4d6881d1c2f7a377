#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace transfer {

// The 23 bytes that go to the adapter ahead of the program bytes: the BPR
// image's trailer, "AVR01", the run flags, the SPI speeds and the BPR header.
struct TDeviceHeader {
  static constexpr std::size_t Size = 23;

  std::array<std::uint8_t, 3> Trailer{};
  std::array<std::uint8_t, 5> Signature{};
  std::uint8_t RunFlags = 0;
  std::uint8_t SpeedSPI = 0;
  std::array<std::uint8_t, 13> BprHeader{};

  // Built from a BPR image of at least 16 bytes and the two settings that
  // travel with it: bit 7 of RunFlags always set, bits 0-1 from RunAfterSend.
  static TDeviceHeader FromImage(std::span<const std::uint8_t> Image, std::int32_t RunAfterSend,
                                 std::int32_t SpeedSPI);

  std::array<std::uint8_t, Size> Bytes() const;
};

}  // namespace transfer
