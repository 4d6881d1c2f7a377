#include "platform/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/file_bytes.h"

namespace platform {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kBlanks = " \t\v\f";
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The high bit of each byte of `word` that is not zero.
constexpr std::uint64_t NonZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  return (((word & kLow7) + kLow7) | word) & ~kLow7;
}

// The first byte from `begin` on that ends no line, or `end`: a file of
// millions of empty lines is passed over eight bytes at a time.
const char* PassLineEnds(const char* begin, const char* end) {
  constexpr std::uint64_t kEveryByte = 0x0101010101010101;
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, begin, sizeof word);
    if ((NonZeroBytes(word ^ ('\n' * kEveryByte)) & NonZeroBytes(word ^ ('\r' * kEveryByte))) != 0) break;
  }
  return std::find_if_not(begin, end, IsLineEnd);
}

// The file's descriptor when it is a regular file that opens. A file that
// does not exist is told apart from one that exists and does not open
// (permissions, an I/O error, no descriptor left) or is no regular file.
struct OpenedFile {
  FileDescriptor descriptor;
  bool missing = false;
};

OpenedFile OpenRegularFile(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return {.descriptor = FileDescriptor(), .missing = errno == ENOENT || errno == ENOTDIR};
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) return {.descriptor = std::move(fd)};
  return {};
}

}  // namespace

TextLineReader::TextLineReader(const std::filesystem::path& file, std::size_t maxLineLength)
    : maxLineLength_(maxLineLength), buffer_(kBufferSize) {
  OpenedFile opened = OpenRegularFile(file);
  owned_ = std::move(opened.descriptor);
  descriptor_ = owned_.get();
  missing_ = opened.missing;
}

TextLineReader::TextLineReader(int openFile, std::size_t maxLineLength)
    : descriptor_(openFile), maxLineLength_(maxLineLength), buffer_(kBufferSize) {}

bool TextLineReader::Refill() {
  if (descriptor_ < 0) return false;
  bufferStart_ += filled_;
  position_ = 0;
  filled_ = 0;
  const std::int64_t got = ReadAt(descriptor_, buffer_, bufferStart_);
  if (got < 0) throw EFileStreamError(kStreamReadError);
  filled_ = static_cast<std::size_t>(got);
  nextLineFeed_ = NextInBuffer('\n');
  nextReturn_ = NextInBuffer('\r');
  return filled_ > 0;
}

std::size_t TextLineReader::NextInBuffer(char c) const {
  const void* found = std::memchr(buffer_.data() + position_, c, filled_ - position_);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) : filled_;
}

// The first CR or LF at or after the position in the buffer, or the end of
// what the buffer holds.
std::size_t TextLineReader::NextLineEnd() {
  if (nextLineFeed_ < position_) nextLineFeed_ = NextInBuffer('\n');
  if (nextReturn_ < position_) nextReturn_ = NextInBuffer('\r');
  return std::min(nextLineFeed_, nextReturn_);
}

bool TextLineReader::ReadLine(std::string& line) { return NextLine(line, false); }

bool TextLineReader::ReadNonEmptyLine(std::string& line) { return NextLine(line, true); }

bool TextLineReader::NextLine(std::string& line, bool passOverEmpty) {
  line.clear();
  if (lineGoesOn_) {
    lineGoesOn_ = false;
    PassOverLine();
  }
  if (!(passOverEmpty ? PassOverLineEnds() : AtNextLine())) return false;
  lineStart_ = bufferStart_ + position_;
  lineGoesOn_ = !AppendLine(line);
  return true;
}

// At the start of a line, every CR and LF that follows ends an empty line.
// False at the end of the file.
bool TextLineReader::PassOverLineEnds() {
  skipLineFeed_ = false;
  for (;;) {
    if (position_ == filled_ && !Refill()) return false;
    const char* end = buffer_.data() + filled_;
    const char* text = PassLineEnds(buffer_.data() + position_, end);
    position_ = static_cast<std::size_t>(text - buffer_.data());
    if (text != end) return true;
  }
}

// Past the LF that belongs to a CR ending the last line; False at the end
// of the file.
bool TextLineReader::AtNextLine() {
  if (position_ == filled_ && !Refill()) return false;
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if (buffer_[position_] == '\n') ++position_;
    if (position_ == filled_ && !Refill()) return false;
  }
  return true;
}

// Appends the current line to `line` and takes its line end; False when
// `line` is full while the line goes on.
bool TextLineReader::AppendLine(std::string& line) {
  for (;;) {
    const std::size_t lineEnd = NextLineEnd();
    const std::size_t room = maxLineLength_ - line.size();
    const std::size_t stop = lineEnd - position_ > room ? position_ + room : lineEnd;
    line.append(buffer_.data() + position_, stop - position_);
    position_ = stop;
    if (stop != lineEnd) return false;
    if (lineEnd != filled_) {
      TakeLineEnd();
      return true;
    }
    if (!Refill()) {  // the last line had no line end
      lineTextEnd_ = bufferStart_;
      return true;
    }
  }
}

std::optional<char> TextLineReader::PassOverRest() {
  if (!lineGoesOn_) return std::nullopt;
  lineGoesOn_ = false;
  return PassOverLine();
}

// Takes the rest of the current line and its line end, holding none of it
// but its last byte that is not a blank, which it gives.
std::optional<char> TextLineReader::PassOverLine() {
  std::optional<char> lastNonBlank;
  for (;;) {
    if (position_ == filled_ && !Refill()) {
      lineTextEnd_ = bufferStart_;
      return lastNonBlank;
    }
    const std::size_t lineEnd = NextLineEnd();
    const std::string_view part(buffer_.data() + position_, lineEnd - position_);
    if (const auto last = part.find_last_not_of(kBlanks); last != std::string_view::npos) lastNonBlank = part[last];
    position_ = lineEnd;
    if (lineEnd != filled_) {
      TakeLineEnd();
      return lastNonBlank;
    }
  }
}

// At the CR or LF that ends the current line: notes where its text ends and
// steps past it (the LF of a CR LF is taken at the next line's start).
void TextLineReader::TakeLineEnd() {
  lineTextEnd_ = bufferStart_ + position_;
  skipLineFeed_ = buffer_[position_] == '\r';
  ++position_;
}

namespace {

// The offset just past the end (CR LF, CR, LF or nothing) of `line`, a view
// of a line of `text`.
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

// The lines of a text in memory, one at a time, by the same rule as
// TextLineReader; the views point into the text.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // False after the last line.
  bool Next(std::string_view& line) {
    if (start_ >= text_.size()) return false;
    const std::size_t end = std::min(text_.find_first_of("\r\n", start_), text_.size());
    line = text_.substr(start_, end - start_);
    start_ = OffsetAfterLine(text_, line);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
};

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line);) lines.push_back(line);
  return lines;
}

}  // namespace platform
