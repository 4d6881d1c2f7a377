// Writes to an INI file as the user it runs as, the way the program would:
//   ini_write_probe tidy FILE [MAX_READ]  tidies the file; exit status 0, or
//                                         3 when it read more than MAX_READ
//                                         bytes in all
//   ini_write_probe write FILE [LENGTH]   sets [S] A=written (or a value of
//                                         LENGTH bytes); 0 written, 1 refused
//   ini_write_probe hold FILE             starts a new content of the file,
//                                         writes 256 KiB of it, prints
//                                         "ready" and waits to be killed
// Exit status 2: wrong arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "config/tidy_ini_file.h"
#include "platform/file_replacement.h"
#include "platform/ini_file.h"

namespace {

// The bytes this process has read so far, by its kernel's count.
unsigned long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string field;
  unsigned long long value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return 0;
}

int Tidy(const char* file, const char* maxRead) {
  config::TidyIniFile(file);
  return maxRead != nullptr && BytesRead() > std::strtoull(maxRead, nullptr, 10) ? 3 : 0;
}

int Write(const char* file, const char* length) {
  const std::string value = length != nullptr ? std::string(std::strtoul(length, nullptr, 10), 'v') : "written";
  try {
    platform::IniFile(file).WriteString("S", "A", value);
    return 0;
  } catch (const platform::IniFileError&) {
    return 1;
  }
}

[[noreturn]] void Hold(const char* file) {
  platform::FileReplacement replacement(file, platform::FileReplacement::Kind::Tidy);
  replacement.Append(std::string(256 * 1024, 'n'));
  std::puts(replacement.Error() ? "failed" : "ready");
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return 2;
  const std::string_view action = argv[1];
  const char* extra = argc == 4 ? argv[3] : nullptr;
  if (action == "tidy") return Tidy(argv[2], extra);
  if (action == "write") return Write(argv[2], extra);
  if (action == "hold") Hold(argv[2]);
  return 2;
}
