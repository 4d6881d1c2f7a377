#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace asmdefs {

// The 44 token classes of the assembler, numbered 0 to 43. The system knows
// them by number and display name; the identifiers say what each stands for.
enum class TTokenClass : std::uint8_t {
  tcNoOperand = 0,
  tcNewSymbol = 1,
  tcExpression = 2,
  tcCharacter = 3,
  tcEquSymbol = 4,
  tcSetSymbol = 5,
  tcCodeLabel = 6,
  tcDataLabel = 7,
  tcEepromLabel = 8,
  tcText = 9,
  tcLowRegister = 10,
  tcHighRegister = 11,
  tcIndex = 12,
  tcIndexPostIncrement = 13,
  tcIndexPreDecrement = 14,
  tcIndexDisplacement = 15,
  tcAddress16 = 16,
  tcRegisterPair = 17,
  tcRegisterBit = 18,
  tcIoBit = 19,
  tcDeviceName = 20,
  tcLocationCounter = 21,
  tcUnknownSymbol = 22,
  tcInstruction = 23,
  tcFunction = 24,
  tcDirective = 25,
  tcDirectivePrefix = 26,
  tcMacro = 27,
  tcOperator = 28,
  tcLineStart = 29,
  tcStatementStart = 30,
  tcSyntaxError = 31,
  tcLineEnd = 32,
  tcLineEndAlternate = 33,
  tcLabel = 34,
  tcRegister = 35,
  tcUnit = 36,
  tcHash = 37,
  tcEquals = 38,
  tcColon = 39,
  tcComma = 40,
  tcApostrophe = 41,
  tcQuote = 42,
  tcCharacterAlternate = 43,
};

inline constexpr std::size_t TokenClassCount = 44;

// A set of any token classes: bit n stands for class n (a follow set).
using TTokenSet = std::uint64_t;
// An operand set: 32 bits wide, so it can hold classes 0 to 31 only.
using TOperandSet = std::uint32_t;

constexpr TTokenSet TokenSetOf(std::initializer_list<int> classes) {
  TTokenSet set = 0;
  for (const int c : classes) set |= TTokenSet{1} << c;
  return set;
}

constexpr TOperandSet OperandSetOf(std::initializer_list<int> classes) {
  TOperandSet set = 0;
  for (const int c : classes) set |= TOperandSet{1} << c;
  return set;
}

// The classes first to last, both included.
constexpr TOperandSet OperandSetRange(int first, int last) {
  TOperandSet set = 0;
  for (int c = first; c <= last; ++c) set |= TOperandSet{1} << c;
  return set;
}

constexpr bool Contains(TTokenSet set, TTokenClass token_class) {
  return ((set >> static_cast<unsigned>(token_class)) & 1U) != 0;
}

}  // namespace asmdefs
