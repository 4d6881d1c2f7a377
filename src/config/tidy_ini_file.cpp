#include "config/tidy_ini_file.h"

#include "platform/file_bytes.h"
#include "platform/file_replacement.h"
#include "platform/ini_file.h"

namespace config {

void TidyIniFile(const std::string& FileName) {
  // The lines as the INI readers take them, each written out as it is read:
  // a file of one huge line or of millions of lines is never held whole,
  // and no line written is longer than a reader would hold.
  // The tidy changes only the layout: it never writes into the file itself,
  // and a file that a rename would not leave as it was (another user's,
  // one with a second name, one mounted on its name, one in a folder where
  // no file can be made), one that another writer holds, and one reached
  // through a link that may not lead a write there are neither rewritten
  // nor read. It reads the file through the replacement's own descriptor,
  // so the content is that of the file it replaces, and never puts it over
  // a file that took the name meanwhile.
  try {
    platform::FileReplacement tidy(FileName, platform::FileReplacement::Kind::Tidy);
    if (tidy.Error()) return;
    platform::IniLineReader lines(tidy.OldFile());
    bool first = true;
    for (std::string line; lines.ReadNonEmptyLine(line); first = false) {
      if (line.front() == '[' && !first) tidy.Append("\r\n");
      tidy.Append(line);
      tidy.Append("\r\n");
    }
    tidy.Commit();
  } catch (const platform::EFileStreamError&) {
    // A file that cannot be read stays as it is: its new one, uncommitted,
    // is removed.
  }
}

}  // namespace config
