#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Reads a text file line by line. A line ends at CR LF, at a lone LF or at a
// lone CR; the line end is not part of the line. A last line without a line
// end still counts; a line end at the very end of the file adds no empty line.
class TextLineReader {
 public:
  explicit TextLineReader(const std::filesystem::path& file);

  bool IsOpen() const { return file_ != nullptr; }
  // False at the end of the file (or when the file is not open).
  bool ReadLine(std::string& line);

 private:
  bool Refill();

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool skipLineFeed_ = false;  // the last line ended in CR: a following LF belongs to it
};

// The lines of a text in memory, by the same rule as TextLineReader. Every
// byte but CR and LF, NUL included, belongs to its line. The views point
// into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

// The offset just past the end (CR LF, CR, LF or nothing) of `line`, a view
// that SplitLines returned for `text`.
std::size_t OffsetAfterLine(std::string_view text, std::string_view line);

}  // namespace platform
