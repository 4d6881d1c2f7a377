#pragma once

#include <string>

namespace config {

// Tidies an INI file: drops the lines of length zero (a line of blanks
// stays), puts one empty line before every section header but one on the
// first line, and ends every line with CR LF. A line longer than a reader
// holds (platform::IniFile::kMaxLineLength) is written as a reader gives
// it, its value cut to the length a value may have, so that it reads as it
// did. A file that does not exist is not created; one that cannot be read
// or written stays as it was, without a message, and so do one that a new
// file renamed over it would not leave as it was (its owner, group,
// permission bits, access list or lack of one, its one name, a name that is
// no mount point), one that another of the program's writers holds, and one
// that a link which may not lead a write there names
// (platform::FileReplacement).
void TidyIniFile(const std::string& FileName);

}  // namespace config
