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

}  // namespace platform
