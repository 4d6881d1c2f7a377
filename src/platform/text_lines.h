#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {

// Reads a text file line by line. A line ends at CR LF, at a lone LF or at a
// lone CR; the line end is not part of the line. A last line without a line
// end still counts; a line end at the very end of the file adds no empty line.
// Only a regular file opens: a pipe or a device would never end or never
// answer.
class TextLineReader {
 public:
  // A line longer than `maxLineLength` is held only up to that many
  // characters: the rest of it is passed over, without being held, when the
  // next line is read. So the memory a reader takes never grows with a line.
  explicit TextLineReader(const std::filesystem::path& file,
                          std::size_t maxLineLength = std::numeric_limits<std::size_t>::max());
  // Reads the file open as `openFile` (a regular file, or none when it is
  // -1), which stays the caller's: it is read at offsets of the reader's
  // own, so the caller may go on using it.
  TextLineReader(int openFile, std::size_t maxLineLength);
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  // Whether it did not open because the file does not exist (nor a folder
  // on its way); a file that exists and does not open is not missing.
  bool Missing() const { return missing_; }
  // False at the end of the file (or when the file is not open). A read that
  // fails is never taken for the end: it raises EFileStreamError with the
  // class library's "Stream read error".
  bool ReadLine(std::string& line);
  // The next line that is not empty; empty lines before it are passed over
  // at the speed of a scan, without one call per line.
  bool ReadNonEmptyLine(std::string& line);
  // Passes over the rest of the line read last, when it was cut, now rather
  // than at the next read, and gives its last byte that is not a blank
  // (space, tab, VT or FF); none when there is no rest or it is all blanks.
  // A reader whose text ignores blanks at a line's end so learns how a long
  // line ends without holding it. (Not done unasked: a file that never ends
  // in a line end, like some in /proc, would never let the line go.)
  std::optional<char> PassOverRest();

  // Where, in bytes from the file's start, the line read last begins, and
  // where its text ends (at its line end, or at the end of the file). The
  // end is known once the line was read whole or its rest passed over.
  std::uint64_t LineStart() const { return lineStart_; }
  std::uint64_t LineTextEnd() const { return lineTextEnd_; }
  // The open file, for reads at given offsets.
  int Descriptor() const { return descriptor_; }

 private:
  bool Refill();
  bool NextLine(std::string& line, bool passOverEmpty);
  bool AtNextLine();
  bool PassOverLineEnds();
  bool AppendLine(std::string& line);
  std::optional<char> PassOverLine();
  void TakeLineEnd();
  std::size_t NextLineEnd();
  std::size_t NextInBuffer(char c) const;

  FileDescriptor owned_;  // the file opened by name
  int descriptor_ = -1;
  bool missing_ = false;
  std::size_t maxLineLength_;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;  // where in the file the buffer's first byte lies
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t lineStart_ = 0;
  std::uint64_t lineTextEnd_ = 0;
  // Where the next LF and the next CR at or after `position_` lie (or
  // `filled_`), kept while `position_` has not passed them, so that a
  // buffer is searched for each of them once, however its lines end.
  std::size_t nextLineFeed_ = 0;
  std::size_t nextReturn_ = 0;
  bool skipLineFeed_ = false;  // the last line ended in CR: a following LF belongs to it
  bool lineGoesOn_ = false;    // the last line was cut: its rest comes first
};

// The lines of a text in memory, by the same rule as TextLineReader. Every
// byte but CR and LF, NUL included, belongs to its line. The views point
// into `text`.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace platform
