#pragma once

#include <string>
#include <string_view>

namespace platform {

// Upper-cases the letters a to z only; every other byte (accented letters in
// UTF-8 included) stays as it is, so character positions never move.
std::string AsciiUpperCase(std::string_view text);

// True when the two texts are equal ignoring the case of a to z.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);

}  // namespace platform
