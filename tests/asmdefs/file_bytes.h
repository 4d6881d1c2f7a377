/*
 * Builds byte vectors for the loader tests by chained appends: little-endian 32-bit integers, runs
 * of one byte, raw text, length-prefixed pool strings and other byte spans. The result can then be
 * read whole or as a leading cut, and AsText views the same bytes as characters so they can be
 * written out as a file.
 */
#pragma once

// Byte-by-byte construction of definition files for the loader tests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace asmdefs_test {

class FileBytes {
 public:
  FileBytes& Int32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // The lowest byte goes first, so kMagic 0x55AA0003 is written as 03 00 AA 55.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  FileBytes& Fill(std::size_t count, std::uint8_t value) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  FileBytes& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // A length byte and the text (at most 255 bytes).
  FileBytes& PoolString(std::string_view text) {
    // The length is cast to a single byte, which is why texts are limited to 255.
    bytes_.push_back(static_cast<std::uint8_t>(text.size()));
    return Text(text);
  }
  FileBytes& Append(std::span<const std::uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The first `length` bytes.
  std::vector<std::uint8_t> Cut(std::size_t length) const {
    // The length must be at most size().
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length)};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  // The view points into the vector's own storage, so it is valid only while that vector lives
  // unchanged.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace asmdefs_test
