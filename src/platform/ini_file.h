#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_lines.h"

namespace platform {

// A write to an INI file that did not reach the disk.
class IniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An INI file read and written by name with the rules of the Windows profile
// functions, so the files stay interchangeable with the original program's:
// - section and key names match without regard to the case of a to z, and
//   blanks around names and values do not count;
// - only the first section of a name is searched, and in it the first key of
//   the name; a key line without "=" has no value and reads as the default;
// - a value enclosed in a pair of matching quotes ("..." or '...') is read
//   without them; values are cut to 2047 bytes, at a character boundary of
//   their UTF-8 (the quotes come off the whole value first, so a long
//   quoted value reads without its opening quote too);
// - lines are held to a bound of a few KB (see IniLineReader): the rest of
//   a longer line is passed over, never held, so that no INI file, of one
//   huge line or of millions, costs more memory than a line; the value
//   still reads as the whole line would give it;
// - a missing file reads as a file without keys; one that exists and cannot
//   be opened (permissions, an I/O error, no descriptor left, no regular
//   file), and a read that fails once it is open, raise EFileStreamError
//   ("Stream read error"): settings read only in part are not settings;
// - lines outside sections and lines of no key (";" comments) are kept but
//   never match a key of another name.
// Every call reads the file anew and a write rewrites it at once, so there is
// nothing to flush or close. Values pass through as bytes.
class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;
  // The part of a line before its value (the key, "=" and the blanks around
  // them) that is held. Every key the program asks for is a short name; a
  // key part longer than this cannot be told from garbage, and its value
  // reads only as far as its line is held.
  static constexpr std::size_t kMaxKeyPartLength = 4096;
  // What is held of a line: the key part, a value's opening quote, the
  // value and the character after it (up to 4 bytes), so that the value is
  // cut where the whole line would have it cut.
  static constexpr std::size_t kMaxLineLength = kMaxKeyPartLength + 1 + kMaxValueLength + 4;

  explicit IniFile(std::string FileName) : fileName_(std::move(FileName)) {}

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
  // Decimal text, or hexadecimal after "$" or "0x"; Default when the key is
  // missing, empty or not wholly a 32-bit number.
  std::int32_t ReadInteger(std::string_view Section, std::string_view Ident, std::int32_t Default) const;
  // An integer with 1 standing for a True default and 0 for False; any
  // integer but 0 is True.
  bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;

  // Sets the key's value: replaces the first line of that key in the first
  // section of that name, else adds the key at the end of that section, else
  // adds the section at the end of the file. Every other line stays as it
  // is. Creates the file but not its folder. The new content goes to a new
  // file that replaces the old one only when it is complete, or, where that
  // would not leave the file as it was (another owner or group, a second
  // name, a folder where no file can be made), into the file itself once
  // room for it was taken (platform::FileReplacement); either way a write
  // that fails leaves the file as it was. The file is streamed, never held
  // whole. Throws IniFileError when the file cannot be read back or written,
  // or is one the caller may not write to.
  void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
  // The value as decimal text.
  void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);

 private:
  std::string fileName_;
};

// The lines of an INI file as its readers and its tidy take them. A line
// longer than IniFile::kMaxLineLength is held only to that bound, the rest
// passed over without being held but for its last byte that is not a blank,
// and given shortened to what reads the same: its key part, then its value
// cut to IniFile::kMaxValueLength (in quotes when it had them, or when it
// would not read back without them). A long line of no "=", or whose value
// starts past IniFile::kMaxKeyPartLength, is given up to the bound, cut
// back to a character boundary of its UTF-8.
class IniLineReader {
 public:
  // Raises EFileStreamError when the file exists and does not open.
  explicit IniLineReader(const std::filesystem::path& file);
  // Reads the file open as `openFile` (none when it is -1), which stays the
  // caller's: a writer reads the very file it replaces.
  explicit IniLineReader(int openFile) : reader_(openFile, kHeldLength) {}
  // False when the file is missing.
  bool IsOpen() const { return reader_.IsOpen(); }
  // The next line that is not empty; False at the end of the file. Raises
  // EFileStreamError when a read fails.
  bool ReadNonEmptyLine(std::string& line);
  // Where the line read last begins and where its text ends, in bytes from
  // the file's start.
  std::uint64_t LineStart() const { return reader_.LineStart(); }
  std::uint64_t LineTextEnd() const { return reader_.LineTextEnd(); }
  // The open file, for reads at given offsets.
  int Descriptor() const { return reader_.Descriptor(); }

 private:
  // What is held of a line: one byte past the bound (see ReadNonEmptyLine).
  static constexpr std::size_t kHeldLength = IniFile::kMaxLineLength + 1;

  TextLineReader reader_;
};

}  // namespace platform
