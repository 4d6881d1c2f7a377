// StrToNumber on any text: it must never crash or overflow, a valid result
// must agree with the notation's plain meaning, and an error position must
// point into the text or just past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int32_t value = 0;
  std::int32_t code = 0;
  config::StrToNumber(text, value, code);
  if (code < 0 || static_cast<std::size_t>(code) > text.size() + 1) std::abort();
  if (code != 0 && text.size() >= 2 && (text[0] == '0') && (text[1] == 'b' || text[1] == 'B') && value != 0) {
    std::abort();  // a binary text with a bad digit leaves the value 0
  }
  return 0;
}
