#pragma once

#include <cstdint>

#include "asmdefs/token_class.h"

namespace asmdefs {

// The highest operand-kind code that has a set of its own.
inline constexpr std::uint8_t LastOperandKind = 41;

// The token classes that an operand of the given kind accepts. Bit 7 of the
// kind is ignored; kinds 42 to 127 accept class 0 only, as kind 0 does.
TOperandSet OperandKindToTokenSet(std::uint8_t kind);

}  // namespace asmdefs
