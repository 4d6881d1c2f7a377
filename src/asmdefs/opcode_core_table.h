#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace asmdefs {

inline constexpr std::size_t OpcodeCount = 65536;

// Entry values: bit k set means the word is valid on core class k, and a
// word valid on a class is valid on every higher one.
inline constexpr std::uint8_t CoreClasses0To5 = 0x3F;
inline constexpr std::uint8_t CoreClasses1To5 = 0x3E;
inline constexpr std::uint8_t CoreClasses2To5 = 0x3C;
inline constexpr std::uint8_t CoreClasses3To5 = 0x38;
inline constexpr std::uint8_t CoreClasses4To5 = 0x30;

// The core classes on which one 16-bit instruction word is valid.
std::uint8_t OpcodeCoreClasses(std::uint16_t word);

// Fills one entry per instruction word, in one pass without allocating.
void BuildOpcodeCoreTable(std::span<std::uint8_t, OpcodeCount> table);

}  // namespace asmdefs
