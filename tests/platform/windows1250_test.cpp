#include "platform/windows1250.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Windows1250, NamesToTheWire) {
  const struct {
    std::string utf8;
    std::size_t max;
    Bytes bytes;
  } cases[] = {
      {"Novák", 255, {'N', 'o', 'v', 0xE1, 'k'}},
      {"Žofie Šťastná", 255, {0x8E, 'o', 'f', 'i', 'e', ' ', 0x8A, 0x9D, 'a', 's', 't', 'n', 0xE1}},
      {"€‰", 255, {0x80, 0x89}},
      {"Łódź", 255, {0xA3, 0xF3, 'd', 0x9F}},
      {"日本", 255, {'?', '?'}},             // characters the code page lacks
      {"a\xF0\x9F\x98\x80z", 255, {'a', '?', 'z'}},  // one outside the BMP
      {"a\xC5z", 255, {'a', '?', 'z'}},      // a broken sequence: one "?" for the stray byte
      {"\xFF\xFE", 255, {'?', '?'}},
      {"ščř", 2, {0x9A, 0xE8}},             // at most max bytes, whole characters
      {"", 255, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Windows1250FromUtf8(c.utf8, c.max), c.bytes) << c.utf8;
  EXPECT_EQ(platform::Windows1250FromUtf8(std::string(300, 'x'), 255).size(), 255u);
}

TEST(Windows1250, NamesFromTheWire) {
  EXPECT_EQ(platform::Utf8FromWindows1250(Bytes{0x8E, 'o', 'f', 'i', 'e'}), "Žofie");
  EXPECT_EQ(platform::Utf8FromWindows1250(Bytes{0x81, 0x83, 0x88, 0x90, 0x98}), "?????");  // undefined in the code page
  EXPECT_EQ(platform::Utf8FromWindows1250(Bytes{0, 'a', 0x7F}), std::string("\0a\x7F", 3));
  // Every defined byte comes back as it went.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98) continue;
    const Bytes one{static_cast<std::uint8_t>(byte)};
    EXPECT_EQ(platform::Windows1250FromUtf8(platform::Utf8FromWindows1250(one), 255), one) << byte;
  }
}

}  // namespace
