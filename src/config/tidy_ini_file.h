#pragma once

#include <string>

namespace config {

// Tidies an INI file: drops the lines of length zero (a line of blanks
// stays), puts one empty line before every section header but one on the
// first line, and ends every line with CR LF. A line longer than an INI
// line may be (platform::IniFile::kMaxLineLength) keeps only what a reader
// would take of it. A file that does not exist is
// not created; one that cannot be read or written stays as it was, without a
// message.
void TidyIniFile(const std::string& FileName);

}  // namespace config
