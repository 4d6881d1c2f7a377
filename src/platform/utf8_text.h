#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest start of `text` that holds at most `maxBytes` bytes and ends
// on a character boundary of its UTF-8: a name cut to fit a fixed capacity
// never ends in half a character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);
// The length of that start.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes);

}  // namespace platform
