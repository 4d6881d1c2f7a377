#include "asmdefs/opcode_core_table.h"

namespace asmdefs {
namespace {

// Rd (bits 4-8) masked out: what is left tells the indirect loads and
// stores, LDS/STS, LPM/ELPM and POP/PUSH apart.
std::uint8_t ByRegisterForm(unsigned form) {
  switch (form) {
    case 0x900C: case 0x900D: case 0x900E:  // LD Rd, X / X+ / -X
    case 0x8008: case 0x9009: case 0x900A:  // LD Rd, Y / Y+ / -Y
    case 0x9001: case 0x9002:               // LD Rd, Z+ / -Z
    case 0x920C: case 0x920D: case 0x920E:  // ST X / X+ / -X, Rr
    case 0x8208: case 0x9209: case 0x920A:  // ST Y / Y+ / -Y, Rr
    case 0x9201: case 0x9202:               // ST Z+ / -Z, Rr
    case 0x9000: case 0x9200:               // LDS, STS
    case 0x9004:                            // LPM Rd, Z
    case 0x900F: case 0x920F:               // POP, PUSH
      return CoreClasses2To5;
    case 0x9005:  // LPM Rd, Z+
      return CoreClasses3To5;
    default:
      return 0;
  }
}

// LDD/STD with Y or Z and a displacement other than 0 (the plain LD Rd, Z
// and ST Z, Rr words have displacement 0 and stay valid everywhere).
bool IsDisplacedLoadOrStore(unsigned w) {
  const unsigned form = w & 0xD208;
  return (form == 0x8008 || form == 0x8000 || form == 0x8208 || form == 0x8200) && (w & 0x2C07) != 0;
}

bool IsMultiply(unsigned w) {
  const unsigned fractional = w & 0xFF88;
  return (w & 0xFC00) == 0x9C00                                                 // MUL
         || (w & 0xFF00) == 0x0200                                              // MULS
         || fractional == 0x0300 || fractional == 0x0308 || fractional == 0x0380  // MULSU, FMUL, FMULS
         || fractional == 0x0388;                                               // FMULSU
}

}  // namespace

std::uint8_t OpcodeCoreClasses(std::uint16_t word) {
  const unsigned w = word;
  if (w == 0x95C8) return CoreClasses1To5;  // LPM without operands
  if ((w & 0xFF00) == 0x9600 || (w & 0xFF00) == 0x9700) return CoreClasses2To5;  // ADIW, SBIW
  if (w == 0x9509 || w == 0x9409) return CoreClasses2To5;                         // ICALL, IJMP
  if (IsDisplacedLoadOrStore(w)) return CoreClasses2To5;
  if (const std::uint8_t by_form = ByRegisterForm(w & 0xFE0F); by_form != 0) return by_form;
  if (w == 0x9598 || w == 0x95E8) return CoreClasses3To5;  // BREAK, SPM
  if ((w & 0xFF00) == 0x0100) return CoreClasses3To5;      // MOVW
  if ((w & 0xFE0E) == 0x940E || (w & 0xFE0E) == 0x940C) return CoreClasses4To5;  // CALL, JMP
  if (IsMultiply(w)) return CoreClasses4To5;
  return CoreClasses0To5;
}

void BuildOpcodeCoreTable(std::span<std::uint8_t, OpcodeCount> table) {
  for (std::size_t word = 0; word < OpcodeCount; ++word) {
    table[word] = OpcodeCoreClasses(static_cast<std::uint16_t>(word));
  }
}

}  // namespace asmdefs
