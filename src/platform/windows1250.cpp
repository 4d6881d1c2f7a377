/*
 * Converts between UTF-8 and Windows-1250 through one table of the code page's upper half.
 * Decoding indexes the table by byte minus 0x80, and encoding searches it linearly for the
 * character. ASCII passes through unchanged in both directions. Anything either side cannot
 * represent, whether an unlisted character, invalid UTF-8 or an undefined byte, becomes '?', and
 * each input character or invalid byte yields exactly one output byte when encoding.
 */
#include "platform/windows1250.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform {

namespace {

// The characters of bytes 0x80 to 0xFF; 0 where the code page has none.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// This serves both as the byte written for an unencodable character and, widened, as the character
// written for an undefined byte.
constexpr std::uint8_t kMissing = '?';

// The next character of UTF-8 text at `pos` (advanced past it); none for a
// byte that starts no valid sequence (then `pos` moves past that byte only).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& pos) {
  // The caller must ensure pos < text.size(); the loop in Windows1250FromUtf8 does.
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t value = 0;
  // The lead bits 110, 1110 and 11110 announce one, two or three continuation bytes. For example,
  // C5 A0 gives 0x05, then (0x05 << 6) | 0x20 = 0x160.
  if ((lead & 0xE0) == 0xC0) {
    length = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, value = lead & 0x07;
  } else {
    // Bytes 80 to BF (continuation bytes) and F8 to FF start no sequence.
    return std::nullopt;
  }
  // Only the lead has been consumed here, so for a cut-off sequence each remaining byte is
  // reported in turn: a final "E2 82" yields two '?'.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 0; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    // `pos` still stands just past the lead, so this non-continuation byte is read afresh as the
    // next character.
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  pos += length;
  return value;
}

// Character 0 takes the ASCII branch, so the table's zero entries are never matched here.
std::uint8_t ByteOf(char32_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  const auto* found = std::find(kUpperHalf.begin(), kUpperHalf.end(), character);
  // The table index plus 0x80 is the byte; for example, index 0 gives 0x80.
  return found != kUpperHalf.end() ? static_cast<std::uint8_t>(0x80 + (found - kUpperHalf.begin())) : kMissing;
}

// Characters up to U+FFFF, which is all the code page has.
void AppendUtf8(std::string& text, char32_t character) {
  // Table values fit in 16 bits, so three bytes are the longest form needed; kMissing arrives as
  // 0x3F and takes the one-byte form.
  if (character < 0x80) {
    text += static_cast<char>(character);
  } else if (character < 0x800) {
    text += static_cast<char>(0xC0 | (character >> 6));
    text += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (character >> 12));
    text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (character & 0x3F));
  }
}

}  // namespace

std::vector<std::uint8_t> Windows1250FromUtf8(std::string_view text, std::size_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  // The output stops at maxBytes, leaving the rest of the input unread; a maxBytes of 0 gives no
  // bytes.
  while (pos < text.size() && bytes.size() < maxBytes) {
    const std::optional<char32_t> character = NextCharacter(text, pos);
    bytes.push_back(character ? ByteOf(*character) : kMissing);
  }
  return bytes;
}

std::string Utf8FromWindows1250(std::span<const std::uint8_t> bytes) {
  std::string text;
  // This covers an all-ASCII input exactly; upper-half bytes grow to two or three UTF-8 bytes.
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
      continue;
    }
    // byte - 0x80 lies in 0 to 127, within the table's 128 entries.
    const char32_t character = kUpperHalf[byte - 0x80];
    AppendUtf8(text, character != 0 ? character : kMissing);
  }
  return text;
}

}  // namespace platform
