#include "config/tidy_ini_file.h"

#include "platform/file_bytes.h"
#include "platform/ini_file.h"

namespace config {

void TidyIniFile(const std::string& FileName) {
  // The lines as the INI readers take them: a file of one huge line or of
  // millions of empty ones is never held whole, and no line written is
  // longer than a reader would hold.
  std::string tidy;
  try {
    platform::IniLineReader lines(FileName);
    if (!lines.IsOpen()) return;
    for (std::string line; lines.ReadNonEmptyLine(line);) {
      if (line.front() == '[' && !tidy.empty()) tidy += "\r\n";
      (tidy += line) += "\r\n";
    }
  } catch (const platform::EFileStreamError&) {
    return;  // a file that cannot be read stays as it is
  }
  platform::ReplaceFileBytes(FileName, tidy);
}

}  // namespace config
