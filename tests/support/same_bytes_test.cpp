// What a failed comparison of byte strings tells: sizes, the first offset
// that differs and a short escaped excerpt of each side, however large.
#include "support/same_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Case one: the Y is at offset 1000, so the excerpt runs from 984 (16 before) to 1032 (32 after),
// with "..." on both sides. Case two: the difference is at 8, the shorter size, and the excerpt
// starts at 0 because 8 ≤ 16. The expected side ends at 18, before 40, so it has no trailing
// "...". The s suffix keeps the embedded NUL, which shows as \x00.
TEST(SameBytes, AFailureShowsSizesTheFirstDifferenceAndAnExcerptOfEach) {
  const std::string big(400 * 1024, 'x');
  const struct {
    const char* what;
    std::string actual;
    std::string expected;
    std::string message;
  } cases[] = {
      {"a byte changed deep in a large file", big.substr(0, 1000) + "Y" + big.substr(1001), big,
       "the bytes differ: actual 409600 bytes, expected 409600 bytes, first difference at offset 1000\n"
       "  actual   from 984: ...\"xxxxxxxxxxxxxxxxYxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"...\n"
       "  expected from 984: ...\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"..."},
      {"one is cut short", "[S]\r\nA=1", "[S]\r\nA=1\r\nB=\"2\"\\\0\xFF"s,
       "the bytes differ: actual 8 bytes, expected 18 bytes, first difference at offset 8\n"
       "  actual   from 0: \"[S]\\r\\nA=1\"\n"
       "  expected from 0: \"[S]\\r\\nA=1\\r\\nB=\\\"2\\\"\\\\\\x00\\xFF\""},
      {"an empty side", "", "abc",
       "the bytes differ: actual 0 bytes, expected 3 bytes, first difference at offset 0\n"
       "  actual   from 0: \"\"\n"
       "  expected from 0: \"abc\""},
  };
  // Each case must fail with exactly the message given, byte for byte.
  for (const auto& c : cases) {
    const testing::AssertionResult result = testsupport::SameBytes(c.actual, c.expected);
    EXPECT_FALSE(result) << c.what;
    EXPECT_EQ(std::string(result.message()), c.message) << c.what;
  }
  // Equal inputs succeed, including two empty ones.
  EXPECT_TRUE(testsupport::SameBytes(big, big));
  EXPECT_TRUE(testsupport::SameBytes("", ""));
}

TEST(SameBytes, ImagesCompareAsBytes) {
  const std::vector<std::uint8_t> image = {0x0C, 0x94, 0x2A, 0x00};
  EXPECT_TRUE(testsupport::SameBytes(image, image));
  // The shorter side is a prefix of the other, so the difference lies at its end; the printable
  // byte shows as its character and the others as \xHH.
  const testing::AssertionResult result = testsupport::SameBytes(std::vector<std::uint8_t>{0x0C, 0x94}, image);
  EXPECT_EQ(std::string(result.message()),
            "the bytes differ: actual 2 bytes, expected 4 bytes, first difference at offset 2\n"
            "  actual   from 0: \"\\x0C\\x94\"\n"
            "  expected from 0: \"\\x0C\\x94*\\x00\"");
}

}  // namespace
