/*
 * Builds the assembler's keyword table at compile time as one array of 230 rows, one small helper
 * per row group. Each helper fills only the fields its group uses and leaves the rest at their
 * defaults, so every operand set stays 0 in the stored rows. The row order fixes each keyword's
 * index, so the group ranges given in the header hold only while rows are added or removed
 * together with KeyWordCount and those ranges. A compile-time check rejects the table when any row
 * is left unnamed. StoredKeyWords hands out the array itself; keyword_unit.cpp copies it and fills
 * in the operand sets on that copy.
 */
#include "asmdefs/keyword_table.h"

namespace asmdefs {
namespace {

using enum TTokenClass;

// A directive may take up to three operand kinds, and Code holds its number. Cycles and Size stay
// 0. The designated initializers follow the declaration order of TKeyWord, which C++ requires.
constexpr TKeyWord Directive(std::string_view name, std::uint16_t number, std::uint8_t kind1 = 0,
                             std::uint8_t kind2 = 0, std::uint8_t kind3 = 0) {
  return {.OpKind1 = kind1, .OpKind2 = kind2, .OpKind3 = kind3, .Code = number, .TokenClass = tcDirective,
          .Name = name};
}

// Functions take no operand kinds, and several names may share one number: "LOW", "LO" and "BYTE1"
// all carry 0.
constexpr TKeyWord Function(std::string_view name, std::uint16_t number) {
  return {.Code = number, .TokenClass = tcFunction, .Name = name};
}

// Code holds the offset added to the Z form of a plain load or store. For example, LD Rd, Z is
// 0x8000; adding X's 0x100C gives 0x900C (LD Rd, X), and adding Y's 0x0008 gives 0x8008 (LD Rd,
// Y).
constexpr TKeyWord Index(std::string_view name, std::uint16_t offset) {
  return {.Code = offset, .TokenClass = tcIndex, .Name = name};
}

// Code is the base opcode word with its operand fields zero. Size defaults to 2 bytes, one program
// word, and an instruction never has a third operand kind.
constexpr TKeyWord Instruction(std::string_view name, std::uint16_t code, std::int32_t cycles, std::uint8_t kind1 = 0,
                               std::uint8_t kind2 = 0, std::int32_t size = 2) {
  return {.OpKind1 = kind1, .OpKind2 = kind2, .Code = code, .Cycles = cycles, .Size = size,
          .TokenClass = tcInstruction, .Name = name};
}

// The four instructions that take a second program word.
constexpr TKeyWord LongInstruction(std::string_view name, std::uint16_t code, std::int32_t cycles,
                                   std::uint8_t kind1, std::uint8_t kind2 = 0) {
  // Size 4 means two program words: the opcode word and the word that follows it.
  return Instruction(name, code, cycles, kind1, kind2, 4);
}

// The class is picked from the register number, so "R15" becomes tcLowRegister and "R16" becomes
// tcHighRegister.
constexpr TKeyWord Register(std::string_view name, std::uint16_t number) {
  return {.Code = number, .TokenClass = number < 16 ? tcLowRegister : tcHighRegister, .Name = name};
}

// Rows that share a name differ only in their operand kinds: BLD appears once with kinds 21 and 5
// and once with 39, and LD appears three times with kinds 30, 28 and 27. Some one-operand rows
// reuse another instruction's base word: CLR uses EOR's 0x2400, LSL uses ADD's, ROL uses ADC's and
// TST uses AND's. In the same way, CBR shares ANDI's word and differs only in its second kind, 10
// instead of 9. With more than KeyWordCount initializers the array does not compile. With fewer,
// the rows at the end are value-initialized with an empty name.
constexpr std::array<TKeyWord, KeyWordCount> kStoredKeyWords = {{
    // Directives; ".CSEG", ".DSEG" and ".ESEG" once without and once with an operand.
    Directive(".ORG", 0, 7), Directive(".IF", 1, 7), Directive(".ELSE", 2), Directive(".ENDIF", 3),
    Directive(".EXIT", 4), Directive(".EQU", 5, 13), Directive(".SET", 6, 26), Directive(".DEF", 7, 13),
    Directive(".BYTE", 8, 7), Directive(".DB", 9, 11), Directive(".DW", 10, 12), Directive(".CSEG", 11),
    Directive(".CSEG", 11, 7), Directive(".DSEG", 12), Directive(".DSEG", 12, 7), Directive(".ESEG", 13),
    Directive(".ESEG", 13, 7), Directive(".DEVICE", 14, 31), Directive(".INCLUDE", 15, 41),
    Directive(".LIST", 16), Directive(".NOLIST", 17), Directive(".RESW", 18, 7), Directive(".LOFUSE", 19, 7),
    Directive(".HIFUSE", 20, 7), Directive(".EXFUSE", 21, 7), Directive(".LOCK", 22, 7),
    Directive(".IFDEF", 23, 32), Directive(".MACRO", 24, 33), Directive(".ENDMACRO", 25), Directive(".ENDM", 25),
    Directive(".SECT", 26, 34), Directive(".ENDSECT", 27), Directive(".ENDS", 27), Directive(".RBIT", 28, 37, 21, 5),
    Directive(".IBIT", 29, 38, 14, 5), Directive(".UNIT", 30, 35), Directive(".ENDUNIT", 31),
    Directive(".ENDU", 31), Directive(".EXPORT", 32, 36), Directive(".MAIN", 33, 41), Directive(".HINT", 34, 7),
    Directive(".CRC16", 35, 7),
    // Functions; number 4 is not used.
    Function("LOW", 0), Function("LO", 0), Function("HIGH", 1), Function("HI", 1), Function("BYTE1", 0),
    Function("BYTE2", 1), Function("BYTE3", 2), Function("BYTE4", 3), Function("LWRD", 5), Function("HWRD", 6),
    Function("PAGE", 7), Function("EXP2", 8), Function("LOG2", 9), Function("SYMDEF", 10), Function("SYMVAL", 11),
    Function("ISREG", 12), Function("PRT", 13), Function("DDR", 14), Function("PIN", 15), Function("REG", 16),
    Function("LABCS", 17), Function("REV", 18),
    // The location counter.
    {.TokenClass = tcLocationCounter, .Name = "PC"},
    // Index registers: the offsets that turn the Z form of a plain indirect
    // load or store into its X and Y forms.
    Index("X", 0x100C), Index("Y", 0x0008), Index("Z", 0x0000),
    // Instructions in name order.
    Instruction("ADC", 0x1C00, 1, 21, 20), Instruction("ADD", 0x0C00, 1, 21, 20),
    Instruction("ADIW", 0x9600, 2, 23, 8), Instruction("AND", 0x2000, 1, 21, 20),
    Instruction("ANDI", 0x7000, 1, 19, 9), Instruction("ASR", 0x9405, 1, 21), Instruction("BCLR", 0x9488, 1, 6),
    Instruction("BLD", 0xF800, 1, 21, 5), Instruction("BLD", 0xF800, 1, 39), Instruction("BRBC", 0xF400, 1, 5, 1),
    Instruction("BRBS", 0xF000, 1, 5, 1), Instruction("BRCC", 0xF400, 1, 1), Instruction("BRCS", 0xF000, 1, 1),
    Instruction("BREAK", 0x9598, 1), Instruction("BREQ", 0xF001, 1, 1), Instruction("BRGE", 0xF404, 1, 1),
    Instruction("BRHC", 0xF405, 1, 1), Instruction("BRHS", 0xF005, 1, 1), Instruction("BRID", 0xF407, 1, 1),
    Instruction("BRIE", 0xF007, 1, 1), Instruction("BRLO", 0xF000, 1, 1), Instruction("BRLT", 0xF004, 1, 1),
    Instruction("BRMI", 0xF002, 1, 1), Instruction("BRNE", 0xF401, 1, 1), Instruction("BRPL", 0xF402, 1, 1),
    Instruction("BRSH", 0xF400, 1, 1), Instruction("BRTC", 0xF406, 1, 1), Instruction("BRTS", 0xF006, 1, 1),
    Instruction("BRVC", 0xF403, 1, 1), Instruction("BRVS", 0xF003, 1, 1), Instruction("BSET", 0x9408, 1, 6),
    Instruction("BST", 0xFA00, 1, 21, 5), Instruction("BST", 0xFA00, 1, 39), LongInstruction("CALL", 0x940E, 3, 3),
    Instruction("CBI", 0x9800, 1, 14, 5), Instruction("CBI", 0x9800, 1, 40), Instruction("CBR", 0x7000, 1, 19, 10),
    Instruction("CLC", 0x9488, 1), Instruction("CLH", 0x94D8, 1), Instruction("CLI", 0x94F8, 1),
    Instruction("CLN", 0x94A8, 1), Instruction("CLR", 0x2400, 1, 22), Instruction("CLS", 0x94C8, 1),
    Instruction("CLT", 0x94E8, 1), Instruction("CLV", 0x94B8, 1), Instruction("CLZ", 0x9498, 1),
    Instruction("COM", 0x9400, 1, 21), Instruction("CP", 0x1400, 1, 21, 20), Instruction("CPC", 0x0400, 1, 21, 20),
    Instruction("CPI", 0x3000, 1, 19, 9), Instruction("CPSE", 0x1000, 1, 21, 20), Instruction("DEC", 0x940A, 1, 21),
    Instruction("EICALL", 0x9519, 4), Instruction("EIJMP", 0x9419, 2), Instruction("ELPM", 0x95D8, 3),
    Instruction("ELPM", 0x9006, 3, 21, 30), Instruction("ELPM", 0x9007, 3, 21, 28),
    Instruction("EOR", 0x2400, 1, 21, 20), Instruction("FMUL", 0x0308, 2, 17, 16),
    Instruction("FMULS", 0x0380, 2, 17, 16), Instruction("FMULSU", 0x0388, 2, 17, 16), Instruction("ICALL", 0x9509, 3),
    Instruction("IJMP", 0x9409, 2), Instruction("IN", 0xB000, 1, 21, 15), Instruction("INC", 0x9403, 1, 21),
    LongInstruction("JMP", 0x940C, 3, 3), Instruction("LD", 0x8000, 2, 21, 30), Instruction("LD", 0x9001, 2, 21, 28),
    Instruction("LD", 0x9002, 2, 21, 27), Instruction("LDD", 0x8000, 2, 21, 29), Instruction("LDI", 0xE000, 1, 19, 9),
    LongInstruction("LDS", 0x9000, 2, 21, 4), Instruction("LPM", 0x95C8, 3), Instruction("LPM", 0x9004, 3, 21, 30),
    Instruction("LPM", 0x9005, 3, 21, 28), Instruction("LSL", 0x0C00, 1, 22), Instruction("LSR", 0x9406, 1, 21),
    Instruction("MOV", 0x2C00, 1, 21, 20), Instruction("MOVW", 0x0100, 2, 25, 24), Instruction("MUL", 0x9C00, 2, 21, 20),
    Instruction("MULS", 0x0200, 2, 19, 18), Instruction("MULSU", 0x0300, 2, 17, 16), Instruction("NEG", 0x9401, 1, 21),
    Instruction("NOP", 0x0000, 1), Instruction("OR", 0x2800, 1, 21, 20), Instruction("ORI", 0x6000, 1, 19, 9),
    Instruction("OUT", 0xB800, 1, 15, 21), Instruction("POP", 0x900F, 2, 21), Instruction("PUSH", 0x920F, 2, 21),
    Instruction("RCALL", 0xD000, 3, 2), Instruction("RET", 0x9508, 4), Instruction("RETI", 0x9518, 4),
    Instruction("RJMP", 0xC000, 2, 2), Instruction("ROL", 0x1C00, 1, 22), Instruction("ROR", 0x9407, 1, 21),
    Instruction("SBC", 0x0800, 1, 21, 20), Instruction("SBCI", 0x4000, 1, 19, 9), Instruction("SBI", 0x9A00, 1, 14, 5),
    Instruction("SBI", 0x9A00, 1, 40), Instruction("SBIC", 0x9900, 1, 14, 5), Instruction("SBIC", 0x9900, 1, 40),
    Instruction("SBIS", 0x9B00, 1, 14, 5), Instruction("SBIS", 0x9B00, 1, 40), Instruction("SBIW", 0x9700, 2, 23, 8),
    Instruction("SBR", 0x6000, 1, 19, 9), Instruction("SBRC", 0xFC00, 1, 21, 5), Instruction("SBRC", 0xFC00, 1, 39),
    Instruction("SBRS", 0xFE00, 1, 21, 5), Instruction("SBRS", 0xFE00, 1, 39), Instruction("SEC", 0x9408, 1),
    Instruction("SEH", 0x9458, 1), Instruction("SEI", 0x9478, 1), Instruction("SEN", 0x9428, 1),
    Instruction("SER", 0xEF0F, 1, 19), Instruction("SES", 0x9448, 1), Instruction("SET", 0x9468, 1),
    Instruction("SEV", 0x9438, 1), Instruction("SEZ", 0x9418, 1), Instruction("SLEEP", 0x9588, 1),
    Instruction("SPM", 0x95E8, 1), Instruction("ST", 0x8200, 2, 30, 21), Instruction("ST", 0x9201, 2, 28, 21),
    Instruction("ST", 0x9202, 2, 27, 21), Instruction("STD", 0x8200, 2, 29, 21),
    LongInstruction("STS", 0x9200, 2, 4, 21), Instruction("SUB", 0x1800, 1, 21, 20),
    Instruction("SUBI", 0x5000, 1, 19, 9), Instruction("SWAP", 0x9402, 1, 21), Instruction("TST", 0x2000, 1, 22),
    Instruction("WDR", 0x95A8, 1),
    // Registers.
    Register("R0", 0), Register("R1", 1), Register("R2", 2), Register("R3", 3), Register("R4", 4),
    Register("R5", 5), Register("R6", 6), Register("R7", 7), Register("R8", 8), Register("R9", 9),
    Register("R10", 10), Register("R11", 11), Register("R12", 12), Register("R13", 13), Register("R14", 14),
    Register("R15", 15), Register("R16", 16), Register("R17", 17), Register("R18", 18), Register("R19", 19),
    Register("R20", 20), Register("R21", 21), Register("R22", 22), Register("R23", 23), Register("R24", 24),
    Register("R25", 25), Register("R26", 26), Register("R27", 27), Register("R28", 28), Register("R29", 29),
    Register("R30", 30), Register("R31", 31),
}};

// A missing row would be filled in silently as an empty one.
constexpr bool EveryRowNamed() {
  // Runs only at compile time. Every helper and the location-counter row set Name, so an empty
  // name can come only from a row that was left out.
  for (const auto& row : kStoredKeyWords) {
    if (row.Name.empty()) return false;
  }
  return true;
}
// A table with fewer than 230 initializers builds no program. The check tests only that names are
// not empty: rows out of their group order still pass.
static_assert(EveryRowNamed(), "the keyword table needs all of its rows");

}  // namespace

// The array has static storage, so the reference stays valid for the whole program. Callers that
// need operand sets must take a copy, because these rows keep them at 0.
const std::array<TKeyWord, KeyWordCount>& StoredKeyWords() { return kStoredKeyWords; }

}  // namespace asmdefs
