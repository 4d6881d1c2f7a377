/*
 * Converts between a signed 32-bit word and four bytes stored low byte first. The caller must
 * ensure that offset + 4 does not exceed the span's size.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace asmdefs {

// The definition files hold little-endian signed 32-bit words.
inline std::int32_t ReadInt32LE(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // For example, the bytes 03 00 AA 55 give 0x55AA0003.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                              static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                              static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                              static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  // A set top bit makes the result negative: FF FF FF FF reads as -1.
  return static_cast<std::int32_t>(value);
}

inline void WriteInt32LE(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace asmdefs
