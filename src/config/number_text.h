#pragma once

#include <cstdint>
#include <string_view>

namespace config {

// Reads an integer written as hexadecimal ("$1F", "0x1F", "x1F"), binary
// ("0b101"), octal ("017") or decimal text. `Code` is 0 when the whole text is
// a number, else the 1-based position where it stops being one; `Value` may
// be used only when `Code` is 0. Decimal text takes any signed 64-bit value
// and keeps its low 32 bits; hexadecimal text above 32 bits is an error.
void StrToNumber(std::string_view Text, std::int32_t& Value, std::int32_t& Code);

// Binary digits to their value, kept to the low 32 bits; any character other
// than "1" adds nothing.
std::int32_t BinStrToInt(std::string_view Digits);

// Octal digits to their value modulo 2^32; the digits are not checked.
std::int32_t OctStrToInt(std::string_view Digits);

}  // namespace config
