#include "asmdefs/operand_kinds.h"

#include <array>

namespace asmdefs {
namespace {

constexpr TOperandSet kNone = OperandSetOf({0});
constexpr TOperandSet kJumpTarget = OperandSetOf({2, 6});
constexpr TOperandSet kConstant = OperandSetOf({2, 4, 5});
constexpr TOperandSet kAnyValue = OperandSetOf({2, 3, 4, 5, 6, 7, 8});
constexpr TOperandSet kHighRegister = OperandSetOf({11});
constexpr TOperandSet kRegister = OperandSetOf({10, 11});
constexpr TOperandSet kNewSymbol = OperandSetOf({1});

constexpr std::array<TOperandSet, LastOperandKind + 1> kKindSets = {
    kNone,                                            // 0: no operand
    kJumpTarget,                                      // 1: conditional branch target
    kJumpTarget,                                      // 2: relative jump target
    kJumpTarget,                                      // 3: absolute jump target
    OperandSetOf({2, 4, 5, 7}),                       // 4: data address
    kConstant,                                        // 5: bit number
    kConstant,                                        // 6: status bit
    kConstant,                                        // 7: directive value
    OperandSetOf({2, 4, 5, 6, 7, 8}),                 // 8: word immediate
    kAnyValue,                                        // 9: byte immediate
    kAnyValue,                                        // 10: mask
    OperandSetOf({2, 3, 4, 5, 6, 7, 8, 9}),           // 11: byte data
    kAnyValue,                                        // 12: word data
    kNewSymbol,                                       // 13
    kConstant,                                        // 14: I/O address for bit access
    kConstant,                                        // 15: I/O address
    kHighRegister,                                    // 16
    kHighRegister,                                    // 17
    kHighRegister,                                    // 18
    kHighRegister,                                    // 19
    kRegister,                                        // 20
    kRegister,                                        // 21
    kRegister,                                        // 22
    OperandSetOf({11, 17}),                           // 23: upper register pair
    OperandSetOf({10, 11, 17}),                       // 24: register pair
    OperandSetOf({10, 11, 17}),                       // 25: register pair
    OperandSetOf({1, 5}),                             // 26: symbol that may be set again
    OperandSetOf({14}),                               // 27: pre-decremented index
    OperandSetOf({13}),                               // 28: post-incremented index
    OperandSetOf({15}),                               // 29: index with displacement
    OperandSetOf({12}),                               // 30: plain index
    OperandSetOf({20}),                               // 31: device name
    OperandSetRange(1, 27),                           // 32: any symbol
    kNewSymbol,                                       // 33
    kNewSymbol,                                       // 34
    kNewSymbol,                                       // 35
    OperandSetOf({1, 4, 5, 6, 7, 8, 10, 11, 18, 19}),  // 36: exported name
    kNewSymbol,                                       // 37
    kNewSymbol,                                       // 38
    OperandSetOf({18}),                               // 39: register bit
    OperandSetOf({19}),                               // 40: I/O bit
    OperandSetOf({9}),                                // 41: file name text
};

}  // namespace

TOperandSet OperandKindToTokenSet(std::uint8_t kind) {
  const std::uint8_t masked = kind & 0x7F;
  return masked <= LastOperandKind ? kKindSets[masked] : kNone;
}

}  // namespace asmdefs
