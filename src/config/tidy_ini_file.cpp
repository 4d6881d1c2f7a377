#include "config/tidy_ini_file.h"

#include "platform/file_bytes.h"
#include "platform/text_lines.h"

namespace config {

void TidyIniFile(const std::string& FileName) {
  const auto content = platform::ReadTextFile(FileName);
  if (!content) return;
  std::string tidy;
  platform::LineCursor lines(*content);
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.front() == '[' && !tidy.empty()) tidy += "\r\n";
    (tidy += line) += "\r\n";
  }
  platform::ReplaceFileBytes(FileName, tidy);
}

}  // namespace config
