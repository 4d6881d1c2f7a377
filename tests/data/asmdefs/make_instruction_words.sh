#!/usr/bin/env bash
# Regenerates instruction_words.txt: for every instruction row of the keyword
# table, in table order, one assembler line whose operand fields are all zero
# and the first program word that the GNU AVR assembler (Debian binutils-avr)
# makes of it. The keyword table's base opcode words are checked against
# these. The output is committed, so tests never need the assembler; run
# this only to change or re-check the file.
#
# Rows whose operand kind is a symbol (the single-operand bit forms of BLD,
# BST, SBRC, SBRS, CBI, SBI, SBIC, SBIS) are written with both operands.
# CBR takes its mask complemented, so 0xFF leaves the field zero.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in avr-as avr-objcopy od; do
  command -v "$tool" >/dev/null || { echo "needs $tool (binutils-avr)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=(
  "ADC r0, r0" "ADD r0, r0" "ADIW r24, 0" "AND r0, r0" "ANDI r16, 0" "ASR r0" "BCLR 0"
  "BLD r0, 0" "BLD r0, 0" "BRBC 0, .+0" "BRBS 0, .+0" "BRCC .+0" "BRCS .+0" "BREAK" "BREQ .+0"
  "BRGE .+0" "BRHC .+0" "BRHS .+0" "BRID .+0" "BRIE .+0" "BRLO .+0" "BRLT .+0" "BRMI .+0"
  "BRNE .+0" "BRPL .+0" "BRSH .+0" "BRTC .+0" "BRTS .+0" "BRVC .+0" "BRVS .+0" "BSET 0"
  "BST r0, 0" "BST r0, 0" "CALL 0" "CBI 0, 0" "CBI 0, 0" "CBR r16, 0xFF" "CLC" "CLH" "CLI" "CLN"
  "CLR r0" "CLS" "CLT" "CLV" "CLZ" "COM r0" "CP r0, r0" "CPC r0, r0" "CPI r16, 0" "CPSE r0, r0"
  "DEC r0" "EICALL" "EIJMP" "ELPM" "ELPM r0, Z" "ELPM r0, Z+" "EOR r0, r0" "FMUL r16, r16"
  "FMULS r16, r16" "FMULSU r16, r16" "ICALL" "IJMP" "IN r0, 0" "INC r0" "JMP 0" "LD r0, Z"
  "LD r0, Z+" "LD r0, -Z" "LDD r0, Z+0" "LDI r16, 0" "LDS r0, 0" "LPM" "LPM r0, Z" "LPM r0, Z+"
  "LSL r0" "LSR r0" "MOV r0, r0" "MOVW r0, r0" "MUL r0, r0" "MULS r16, r16" "MULSU r16, r16"
  "NEG r0" "NOP" "OR r0, r0" "ORI r16, 0" "OUT 0, r0" "POP r0" "PUSH r0" "RCALL .+0" "RET" "RETI"
  "RJMP .+0" "ROL r0" "ROR r0" "SBC r0, r0" "SBCI r16, 0" "SBI 0, 0" "SBI 0, 0" "SBIC 0, 0"
  "SBIC 0, 0" "SBIS 0, 0" "SBIS 0, 0" "SBIW r24, 0" "SBR r16, 0" "SBRC r0, 0" "SBRC r0, 0"
  "SBRS r0, 0" "SBRS r0, 0" "SEC" "SEH" "SEI" "SEN" "SER r16" "SES" "SET" "SEV" "SEZ" "SLEEP" "SPM"
  "ST Z, r0" "ST Z+, r0" "ST -Z, r0" "STD Z+0, r0" "STS 0, r0" "SUB r0, r0" "SUBI r16, 0" "SWAP r0"
  "TST r0" "WDR"
)

{
  echo "# made by make_instruction_words.sh with $(avr-as --version | head -n 1)"
  for line in "${lines[@]}"; do
    echo "$line" >"$work/one.s"
    avr-as -mmcu=atmega2560 "$work/one.s" -o "$work/one.o"
    avr-objcopy -O binary -j .text "$work/one.o" "$work/one.bin"
    word=$(od -An -tx2 -N2 --endian=little "$work/one.bin" | tr -d ' ')
    printf '%s\t%s\n' "$line" "${word^^}"
  done
} >"$here/instruction_words.txt"
echo "wrote ${#lines[@]} lines"
