#include "platform/text_lines.h"

#include <algorithm>

namespace platform {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
}  // namespace

TextLineReader::TextLineReader(const std::filesystem::path& file)
    : file_(std::fopen(file.c_str(), "rb")), buffer_(kBufferSize) {}

bool TextLineReader::Refill() {
  if (!file_) return false;
  position_ = 0;
  filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  return filled_ > 0;
}

bool TextLineReader::ReadLine(std::string& line) {
  line.clear();
  if (position_ == filled_ && !Refill()) return false;
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if (buffer_[position_] == '\n') ++position_;
    if (position_ == filled_ && !Refill()) return false;
  }
  for (;;) {
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(filled_);
    const auto lineEnd = std::find_if(begin, end, IsLineEnd);
    line.append(begin, lineEnd);
    position_ = static_cast<std::size_t>(lineEnd - buffer_.begin());
    if (lineEnd != end) {
      skipLineFeed_ = *lineEnd == '\r';
      ++position_;
      return true;
    }
    if (!Refill()) return true;  // the last line had no line end
  }
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = OffsetAfterLine(text, lines.back());
  }
  return lines;
}

std::size_t OffsetAfterLine(std::string_view text, std::string_view line) {
  std::size_t offset = static_cast<std::size_t>(line.data() - text.data()) + line.size();
  const auto at = [&](char c) { return offset < text.size() && text[offset] == c; };
  if (at('\r')) {
    ++offset;
    if (at('\n')) ++offset;
  } else if (at('\n')) {
    ++offset;
  }
  return offset;
}

}  // namespace platform
