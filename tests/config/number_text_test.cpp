/*
 * Checks config::StrToNumber, which reads decimal, octal (leading 0), binary (0b) or hexadecimal
 * ($, 0x or x) text into a 32-bit value. It also sets a code, which is 0 on success and otherwise
 * a 1-based error position: "abc" gives 1, "08" gives 2. Also covered are the bare binary and
 * octal digit converters.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct Case {
  std::string text;
  std::int32_t value;  // checked only when code is 0
  std::int32_t code;
};

TEST(StrToNumber, NotationsValuesAndErrorPositions) {
  const Case cases[] = {
      // empty and zero forms
      {"", 0, 0}, {"0", 0, 0}, {"00", 0, 0}, {"0B", 0, 0}, {"0b", 0, 0},
      // octal
      {"010", 8, 0}, {"0377", 255, 0}, {"08", 0, 2}, {"0778", 0, 4},
      // binary
      {"0b101", 5, 0}, {"0b102", 0, 5}, {"0b11111111", 255, 0}, {"0B1 ", 0, 4},
      // hexadecimal
      {"$1F", 31, 0}, {"0x1f", 31, 0}, {"x1f", 31, 0}, {"$ff", 255, 0}, {"$FFFFFFFF", -1, 0},
      {"$100000000", 0, 10}, {"0X", 0, 3}, {"0x100000000", 0, 11},
      // decimal with the 64-bit retry keeping the low 32 bits
      {"12", 12, 0}, {" 12", 12, 0}, {"12 ", 0, 3}, {"-5", -5, 0}, {"2147483647", 2147483647, 0},
      {"4294967295", -1, 0}, {"4294967296", 0, 0}, {"2147483648", INT32_MIN, 0},
      {"-2147483649", 2147483647, 0}, {"-$10", -16, 0}, {"+0X10", 16, 0},
      {"99999999999999999999", 0, 19}, {"abc", 0, 1}, {"300", 300, 0}, {"-1", -1, 0},
  };
  for (const auto& c : cases) {
    // Both start at 123, so a case that never sets them fails.
    std::int32_t value = 123;
    std::int32_t code = 123;
    config::StrToNumber(c.text, value, code);
    EXPECT_EQ(code, c.code) << '"' << c.text << '"';
    if (c.code == 0) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

// A bad binary or octal digit also resets value to 0 rather than leaving its old contents.
TEST(StrToNumber, ErrorInBinaryOrOctalLeavesValueZero) {
  for (const char* text : {"0b102", "08"}) {
    std::int32_t value = 99;
    std::int32_t code = 0;
    config::StrToNumber(text, value, code);
    EXPECT_EQ(value, 0) << text;
  }
}

TEST(StrToNumber, LongDigitStringsWrapTo32Bits) {
  // 40 binary digits: the first eight are beyond bit 31 and add nothing.
  const std::string low32 = "10100101101001011010010110100101";
  std::int32_t value = 0;
  std::int32_t code = 0;
  config::StrToNumber("0b11111111" + low32, value, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(value), 0xA5A5A5A5u);

  // 12 octal digits: 0o777777777777 mod 2^32.
  config::StrToNumber("0777777777777", value, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(0777777777777ULL & 0xFFFFFFFFu));
}

// A character outside the base still shifts the value one place but adds nothing: "1021" runs 1,
// 2, 4, 9, as binary 1001.
TEST(DigitConverters, IgnoreWhatTheyDoNotKnow) {
  EXPECT_EQ(config::BinStrToInt("1021"), 9);  // the "2" adds nothing
  EXPECT_EQ(config::BinStrToInt(""), 0);
  EXPECT_EQ(config::OctStrToInt("17"), 15);
  EXPECT_EQ(config::OctStrToInt(""), 0);
}

}  // namespace
