#include "platform/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct Case32 {
  std::string text;
  std::int32_t value;
  int position;
};

TEST(ReadInt32, FormsRangesAndErrorPositions) {
  const Case32 cases[] = {
      {"12", 12, 0},
      {"   12", 12, 0},
      {"12 ", 12, 3},
      {"+7", 7, 0},
      {"-5", -5, 0},
      {"007", 7, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"2147483648", 0, 11},    // out of range found only at the end: past the end
      {"-2147483649", 0, 12},
      {"21474836470", 0, 11},   // the digit at which the value leaves the range
      {"$1F", 31, 0},
      {"x1f", 31, 0},
      {"0X1F", 31, 0},
      {"$FFFFFFFF", -1, 0},
      {"$000000001", 1, 0},     // leading zeros are free
      {"$100000000", 0, 10},    // a 33rd bit: the digit where it happens
      {"0X", 0, 3},             // a digit is needed: past the end
      {"$", 0, 2},
      {"-", 0, 2},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-$10", 0, 2},           // no sign for hexadecimal
      {"12a", 12, 3},
      {"$1G", 1, 3},
  };
  for (const auto& c : cases) {
    const auto reading = platform::ReadInt32(c.text);
    EXPECT_EQ(reading.errorPosition, c.position) << '"' << c.text << '"';
    if (c.position == 0 || c.text == "12 " || c.text == "12a" || c.text == "$1G") {
      EXPECT_EQ(reading.value, c.value) << '"' << c.text << '"';
    }
  }
}

struct Case64 {
  std::string text;
  std::int64_t value;
  int position;
};

TEST(ReadInt64, FormsRangesAndErrorPositions) {
  const Case64 cases[] = {
      {"4294967295", 4294967295LL, 0},
      {"9223372036854775807", INT64_MAX, 0},
      {"-9223372036854775808", INT64_MIN, 0},
      {"9223372036854775808", 0, 19},     // overflowed into the wrong sign: the last digit
      {"92233720368547758070", 0, 20},    // the digit that would overflow
      {"-$10", -16, 0},
      {"+0X10", 16, 0},
      {"$FFFFFFFFFFFFFFFF", -1, 0},
      {"$10000000000000000", 0, 18},
      {"X10", 0, 1},                      // a lone X is no hexadecimal prefix here
      {"", 0, 1},
      {" -", 0, 3},
      {"12 ", 12, 3},
  };
  for (const auto& c : cases) {
    const auto reading = platform::ReadInt64(c.text);
    EXPECT_EQ(reading.errorPosition, c.position) << '"' << c.text << '"';
    if (c.position == 0) {
      EXPECT_EQ(reading.value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(StrToInt, RaisesTheConversionErrorWithTheText) {
  EXPECT_EQ(platform::StrToInt("$7f"), 127);
  try {
    platform::StrToInt("$ 1");
    FAIL() << "no conversion error";
  } catch (const platform::EConvertError& error) {
    EXPECT_STREQ(error.what(), "'$ 1' is not a valid integer value");
  }
}

}  // namespace
