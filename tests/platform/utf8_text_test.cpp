#include "platform/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CutUtf8, CutsOnlyAtCharacterBoundaries) {
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"", 0, ""},
      {"ab\xC5\xBE", 3, "ab"},                   // "abž": ž would be cut in half
      {"ab\xC5\xBE", 4, "ab\xC5\xBE"},
      {"a\xE2\x82\xAC" "b", 3, "a"},             // a three-byte character
      {"a\xF0\x9F\x98\x80", 4, "a"},             // a four-byte character
      {"\xC5\xBE\xC5\xBE", 3, "\xC5\xBE"},
      {"ab\x80\x80", 3, "ab\x80"},               // stray continuation bytes stay bytes: ends before them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CutUtf8(c.text, c.max), c.expected) << c.text << " / " << c.max;
  }
}

}  // namespace
