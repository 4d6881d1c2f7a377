/*
 * Turns the shim's append-only log file into Records. Refresh reads whatever was appended since
 * the last call, cuts it into complete lines and queues each line that Parse accepts. Next hands
 * the records out oldest first. A reader polls Refresh and then drains Next.
 */
#include "write_log.h"

#include <charconv>
#include <utility>

#include "platform/integer_text.h"

namespace adaptersim {

namespace {

std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text) {
  // Two hex digits make one byte, so "5AFF" gives {0x5A, 0xFF}; an odd length or any non-hex digit
  // rejects the line.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = platform::HexDigitValue(text[i]);
    const int low = platform::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace

WriteLog::WriteLog(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<WriteLog::Record> WriteLog::Parse(std::string_view line) {
  Record record;
  const auto [afterTime, error] = std::from_chars(line.data(), line.data() + line.size(), record.atNs);
  const std::string_view rest(afterTime, static_cast<std::size_t>(line.data() + line.size() - afterTime));
  // The line must be the decimal time, a space, one letter, a space and at least one argument
  // character.
  if (error != std::errc{} || rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  const std::string_view argument = rest.substr(3);
  if (rest[1] == 'w') {
    auto bytes = HexBytes(argument);
    if (!bytes || bytes->empty()) return std::nullopt;
    record.bytes = std::move(*bytes);
    return record;
  }
  // The digit is the flush's flag bits, 1 to 3, so at least one side is flushed.
  if (rest[1] == 'f' && argument.size() == 1 && argument[0] >= '1' && argument[0] <= '3') {
    record.flush = true;
    record.flags = static_cast<std::uint8_t>(argument[0] - '0');
    return record;
  }
  if (rest[1] == 'q') {
    const char* end = argument.data() + argument.size();
    const auto [last, failed] = std::from_chars(argument.data(), end, record.queued);
    // The count must fill the whole argument, so "q 7x" is rejected.
    if (failed != std::errc{} || last != end) return std::nullopt;
    record.look = true;
    return record;
  }
  return std::nullopt;
}

void WriteLog::Refresh() {
  if (!in_.is_open()) {
    // Opened lazily, and tried again on each Refresh until the file exists.
    in_.open(file_, std::ios::binary);
    if (!in_.is_open()) return;
  }
  in_.clear();  // past the end last time: look again
  char block[4096];
  while (in_.read(block, sizeof block) || in_.gcount() > 0) {
    partial_.append(block, static_cast<std::size_t>(in_.gcount()));
  }
  std::size_t from = 0;
  // Only lines ended by a newline are parsed, and lines that do not parse are dropped. The tail
  // after the last newline stays in partial_ for the next Refresh.
  for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', from)) {
    if (auto record = Parse(std::string_view(partial_).substr(from, end - from)))
      records_.push_back(std::move(*record));
    from = end + 1;
  }
  partial_.erase(0, from);
}

std::optional<WriteLog::Record> WriteLog::Next() {
  if (records_.empty()) return std::nullopt;
  Record record = std::move(records_.front());
  records_.pop_front();
  return record;
}

}  // namespace adaptersim
