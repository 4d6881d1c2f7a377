/*
 * Parses integer text for StrToNumber. It upper-cases the text and picks the base from a leading
 * "$", "0B", "0X" or "0". Hexadecimal and decimal go to the platform readers, while binary and
 * octal digits are checked here before conversion.
 */
#include "config/number_text.h"

#include <string>

#include "platform/ascii_text.h"
#include "platform/integer_text.h"

namespace config {

namespace {

constexpr std::size_t kMaxOctalDigits = 255;

// Position (1-based, in the whole text) of the first character from `from`
// on that is not in [low, high]; 0 when all are.
std::int32_t FirstOutside(std::string_view text, std::size_t from, char low, char high) {
  for (std::size_t i = from; i < text.size(); ++i) {
    // i + 1 makes the position 1-based: in "0B102" the '2' at index 4 gives Code 5.
    if (text[i] < low || text[i] > high) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

void ReadDecimal(std::string_view text, std::int32_t& Value, std::int32_t& Code) {
  const auto narrow = platform::ReadInt32(text);
  if (narrow.ok()) {
    Value = narrow.value;
    return;
  }
  const auto wide = platform::ReadInt64(text);
  // Only the low 32 bits are kept: 4294967297 (2^32 + 1) gives Value 1, and Code takes the 64-bit
  // reader's position.
  Value = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide.value)));
  Code = wide.errorPosition;
}

void ReadHexadecimal(std::string_view text, std::int32_t& Value, std::int32_t& Code) {
  const auto reading = platform::ReadInt32(text);
  Value = reading.value;
  Code = reading.errorPosition;
}

}  // namespace

void StrToNumber(std::string_view Text, std::int32_t& Value, std::int32_t& Code) {
  Value = 0;
  Code = 0;
  if (Text.empty()) return;
  const std::string upper = platform::AsciiUpperCase(Text);
  const std::string_view t(upper);
  if (t[0] == '$') return ReadHexadecimal(t, Value, Code);
  if (t[0] != '0') return ReadDecimal(t, Value, Code);
  if (t.size() == 1) return;
  if (t[1] == 'B') {
    // Checking starts after "0B", but the position still counts from the text's start.
    Code = FirstOutside(t, 2, '0', '1');
    if (Code == 0) Value = BinStrToInt(t.substr(2));
    return;
  }
  if (t[1] == 'X') return ReadHexadecimal(t, Value, Code);
  // Index 1 on, so the leading zero counts as a digit: "019" gives Code 3.
  Code = FirstOutside(t, 1, '0', '7');
  if (Code == 0) Value = OctStrToInt(t.substr(1, kMaxOctalDigits));
}

std::int32_t BinStrToInt(std::string_view Digits) {
  std::uint32_t value = 0;
  const std::size_t n = Digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t power = n - 1 - i;
    // Bits past 31 are skipped: "1" followed by 32 zeros gives 0.
    if (Digits[i] == '1' && power < 32) value += std::uint32_t{1} << power;
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t OctStrToInt(std::string_view Digits) {
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  for (auto it = Digits.rbegin(); it != Digits.rend(); ++it) {
    value += static_cast<std::uint32_t>(*it - '0') * weight;
    // The weight wraps as well; from the twelfth digit from the right it is 8^11 mod 2^32 = 0.
    weight *= 8;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace config
