#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Result of reading an integer text the way the class library's Val does it.
// `errorPosition` is 0 when the whole text was read, otherwise the 1-based
// position of the first character that does not belong to the number (a
// position past the end when the text ends where a digit is needed). On an
// error `value` holds what was read so far.
template <typename Int>
struct IntegerReading {
  Int value = 0;
  int errorPosition = 0;
  bool ok() const { return errorPosition == 0; }
};

// 0 to 15 for a hexadecimal digit (either case), -1 for any other character.
// Inline: the HEX loader calls it for every character of a file.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Signed 32-bit reader: leading blanks, then a signed decimal number, or "$",
// "X" or "0X" followed by at most 32 bits of hexadecimal digits (taken as the
// bit pattern, so "$FFFFFFFF" is -1). A hexadecimal number has no sign.
IntegerReading<std::int32_t> ReadInt32(std::string_view text);

// Signed 64-bit reader: leading blanks, an optional sign, then "$" or "0X"
// followed by up to 64 bits of hexadecimal digits, or decimal digits that fit
// a signed 64-bit integer. The sign applies to both forms.
IntegerReading<std::int64_t> ReadInt64(std::string_view text);

// The conversion error of the class library's integer conversion.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "'%s' is not a valid integer value" with the text in place of %s.
std::string InvalidIntegerMessage(std::string_view text);

// The class library's StrToInt: the 32-bit reader, raising EConvertError
// with InvalidIntegerMessage when the text is not wholly a number.
std::int32_t StrToInt(std::string_view text);

}  // namespace platform
