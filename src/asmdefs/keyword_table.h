#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "asmdefs/token_class.h"

namespace asmdefs {

// One row of the keyword table.
struct TKeyWord {
  TOperandSet OpSet1 = 0;  // classes accepted as operand 1; filled at start-up from OpKind1
  TOperandSet OpSet2 = 0;
  TOperandSet OpSet3 = 0;
  std::uint8_t OpKind1 = 0;  // operand-kind codes; 0 where there is no such operand
  std::uint8_t OpKind2 = 0;
  std::uint8_t OpKind3 = 0;
  // Directive or function number, index-register offset, base opcode word
  // (operand fields zero) or register number, by row group.
  std::uint16_t Code = 0;
  std::int32_t Cycles = 0;  // instructions only
  std::int32_t Size = 0;    // instruction length in bytes; instructions only
  TTokenClass TokenClass = TTokenClass::tcNoOperand;
  std::string_view Name;  // as written, upper case
};

inline constexpr std::size_t KeyWordCount = 230;

// The rows in table order as they are stored: every operand set still empty.
// Groups: directives 0-41, functions 42-63, "PC" 64, "X"/"Y"/"Z" 65-67,
// instructions 68-197 (by name), R0-R15 198-213, R16-R31 214-229.
const std::array<TKeyWord, KeyWordCount>& StoredKeyWords();

}  // namespace asmdefs
