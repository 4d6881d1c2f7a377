/*
 * Byte-wise case folding of a to z only, with no locale, for upper-casing and comparing; lengths
 * never change.
 */
#include "platform/ascii_text.h"

namespace platform {

namespace {
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  // Different lengths can never match, since folding keeps every byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform
