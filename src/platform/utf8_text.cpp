#include "platform/utf8_text.h"

namespace platform {

namespace {

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
bool IsLeadByte(char byte) { return static_cast<unsigned char>(byte) >= 0xC0; }

}  // namespace

std::size_t Utf8CutLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // The byte at maxBytes is the first one left out. When it continues a
  // character, that character's lead byte is left out with it; stray
  // continuation bytes without a lead are kept as the bytes they are.
  std::size_t start = maxBytes;
  while (start > 0 && IsContinuationByte(text[start])) --start;
  return start < maxBytes && IsLeadByte(text[start]) ? start : maxBytes;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  return std::string(text.substr(0, Utf8CutLength(text, maxBytes)));
}

}  // namespace platform
