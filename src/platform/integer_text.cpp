/*
 * Reads integer texts as the class library's Val does. Cursor gives 1-based positions that read as
 * NUL past the end. ReadInt32 skips leading spaces and passes the rest to the hexadecimal or the
 * signed decimal reader. Every reader returns the bits read so far with the position where reading
 * stopped, 0 when the text was used up. StrToInt turns a failed 32-bit reading into EConvertError.
 */
#include "platform/integer_text.h"

#include <limits>

namespace platform {

namespace {

// Characters are addressed by 1-based position; a position past the end
// reads as NUL, like the terminator the original readers relied on.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  char at(int position) const {
    return position >= 1 && position <= static_cast<int>(text_.size()) ? text_[position - 1] : '\0';
  }
  int pastEnd() const { return static_cast<int>(text_.size()) + 1; }
  bool atEnd(int position) const { return position >= pastEnd(); }
  // Only spaces are skipped; a tab stops here and fails as a non-digit.
  int skipBlanks() const {
    int position = 1;
    while (at(position) == ' ') ++position;
    return position;
  }

 private:
  std::string_view text_;
};

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsX(char c) { return c == 'x' || c == 'X'; }

IntegerReading<std::int32_t> Reading32(std::uint32_t bits, int errorPosition) {
  return {static_cast<std::int32_t>(bits), errorPosition};
}

IntegerReading<std::int32_t> ReadHex32(const Cursor& cursor, int position) {
  std::uint32_t value = 0;
  // A prefix with nothing after it, as in "$", fails at the position past the end.
  if (cursor.atEnd(position)) return Reading32(value, position);
  for (; !cursor.atEnd(position); ++position) {
    const int digit = HexDigitValue(cursor.at(position));
    // Checked before the shift, so nine digits fail only when the first eight already exceed
    // 0x0FFFFFFF: "$123456789" stops at its ninth digit, while "$000000001" reads as 1.
    if (digit < 0 || value > 0x0FFFFFFFu) return Reading32(value, position);
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return Reading32(value, 0);
}

IntegerReading<std::int32_t> ReadDecimal32(const Cursor& cursor, int position, bool negative) {
  constexpr std::uint32_t kLimit = 2147483648u;  // magnitude of the lowest value
  std::uint32_t magnitude = 0;
  if (cursor.atEnd(position)) return Reading32(magnitude, position);
  for (; !cursor.atEnd(position); ++position) {
    const char c = cursor.at(position);
    const std::uint32_t signedMagnitude = negative ? 0u - magnitude : magnitude;
    if (!IsDecimalDigit(c)) return Reading32(signedMagnitude, position);
    // Checked before the multiply, so at most 2147483649 is ever held and nothing wraps; an
    // eleventh digit always fails here.
    if (magnitude > 214748364u) return Reading32(signedMagnitude, position);
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');
  }
  const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  // The negative side reaches one further: "-2147483648" reads whole, while "2147483648" fails at
  // the position past the end.
  const bool inRange = negative ? magnitude <= kLimit : magnitude < kLimit;
  return Reading32(bits, inRange ? 0 : cursor.pastEnd());
}

}  // namespace

IntegerReading<std::int32_t> ReadInt32(std::string_view text) {
  const Cursor cursor(text);
  int position = cursor.skipBlanks();
  const char first = cursor.at(position);
  if (first == '$' || IsX(first)) return ReadHex32(cursor, position + 1);
  if (first == '0' && IsX(cursor.at(position + 1))) return ReadHex32(cursor, position + 2);
  if (first == '-') return ReadDecimal32(cursor, position + 1, true);
  if (first == '+') return ReadDecimal32(cursor, position + 1, false);
  return ReadDecimal32(cursor, position, false);
}

IntegerReading<std::int64_t> ReadInt64(std::string_view text) {
  const Cursor cursor(text);
  int position = cursor.skipBlanks();
  bool negative = false;
  if (cursor.at(position) == '-') {
    negative = true;
    ++position;
  } else if (cursor.at(position) == '+') {
    ++position;
  }
  // Unsigned arithmetic: the original wrapped silently, which this keeps
  // without undefined behaviour.
  std::uint64_t value = 0;
  bool empty = true;
  const bool hex = cursor.at(position) == '$' || (cursor.at(position) == '0' && IsX(cursor.at(position + 1)));
  if (hex) {
    position += cursor.at(position) == '0' ? 2 : 1;
    for (int digit = HexDigitValue(cursor.at(position)); digit >= 0; digit = HexDigitValue(cursor.at(position))) {
      if (value > 0x0FFFFFFFFFFFFFFFull) break;
      value = (value << 4) + static_cast<std::uint64_t>(digit);
      ++position;
      empty = false;
    }
    // The sign is applied by wrap-around, so "-$1" gives -1.
    if (negative) value = 0 - value;
  } else {
    constexpr std::uint64_t kMaxDiv10 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 10;
    for (char c = cursor.at(position); IsDecimalDigit(c); c = cursor.at(position)) {
      // A value above kMaxDiv10 stops the loop before it is multiplied. One further digit can
      // carry the value past the signed maximum, and then the sign test stops the loop before the
      // next digit.
      if (static_cast<std::int64_t>(value) < 0 || value > kMaxDiv10) break;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      ++position;
      empty = false;
    }
    if (negative) value = 0 - value;
    const bool resultNegative = static_cast<std::int64_t>(value) < 0;
    // A result whose sign disagrees with the text's has overflowed. "9223372036854775808" gives
    // 2^63, which reads as negative, so the position steps back onto its last digit and fails
    // there. "-9223372036854775808" negates to the same bits with a matching sign and is read
    // whole.
    if (value != 0 && negative != resultNegative) --position;
  }
  // A sign alone, as in "-", reads no digit and fails past the end.
  const bool whole = cursor.atEnd(position) && !empty;
  return {static_cast<std::int64_t>(value), whole ? 0 : position};
}

std::string InvalidIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

std::int32_t StrToInt(std::string_view text) {
  const auto reading = ReadInt32(text);
  if (!reading.ok()) throw EConvertError(InvalidIntegerMessage(text));
  return reading.value;
}

}  // namespace platform
