#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Names travel between stations as Windows-1250 bytes, the code page of the
// stations this program grew up on; inside the program text is UTF-8.

// The Windows-1250 bytes of a UTF-8 text, at most `maxBytes` of them (one per
// character). A character that Windows-1250 lacks, and a byte that is not
// part of valid UTF-8, becomes "?".
std::vector<std::uint8_t> Windows1250FromUtf8(std::string_view text, std::size_t maxBytes);

// The UTF-8 text of Windows-1250 bytes. The five byte values that the code
// page leaves undefined become "?".
std::string Utf8FromWindows1250(std::span<const std::uint8_t> bytes);

}  // namespace platform
