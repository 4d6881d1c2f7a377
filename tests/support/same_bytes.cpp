#include "support/same_bytes.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace testsupport {

namespace {

// How much of each side a failure shows: a little before the first
// difference and a little more after it.
constexpr std::size_t kBefore = 16;
constexpr std::size_t kAfter = 32;

// C's escapes for line ends, tabs, backslashes and quotes, \xHH for any
// other byte outside printable ASCII.
std::string Escaped(std::string_view bytes) {
  constexpr std::string_view kSpecial = "\r\n\t\\\"";
  constexpr std::string_view kLetters = "rnt\\\"";
  std::string text;
  for (const char c : bytes) {
    if (const auto special = kSpecial.find(c); special != std::string_view::npos) {
      text += '\\';
      text += kLetters[special];
    } else if (c >= 0x20 && c < 0x7F) {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      text += hex;
    }
  }
  return text;
}

// The bytes of `side` from `start` to `end` (cut at its size), quoted, with
// "..." where more lies before or after.
std::string Excerpt(std::string_view side, std::size_t start, std::size_t end) {
  const std::size_t stop = std::min(end, side.size());
  const std::string_view part = start < stop ? side.substr(start, stop - start) : std::string_view{};
  return (start > 0 ? "..." : "") + ("\"" + Escaped(part) + "\"") + (stop < side.size() ? "..." : "");
}

}  // namespace

testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const std::size_t common = std::min(actual.size(), expected.size());
  const auto differ =
      std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(common), expected.begin());
  const auto offset = static_cast<std::size_t>(differ.first - actual.begin());
  const std::size_t start = offset > kBefore ? offset - kBefore : 0;
  return testing::AssertionFailure() << "the bytes differ: actual " << actual.size() << " bytes, expected "
                                     << expected.size() << " bytes, first difference at offset " << offset
                                     << "\n  actual   from " << start << ": " << Excerpt(actual, start, offset + kAfter)
                                     << "\n  expected from " << start << ": "
                                     << Excerpt(expected, start, offset + kAfter);
}

testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected) {
  const auto text = [](std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  return SameBytes(text(actual), text(expected));
}

}  // namespace testsupport
