// Writes to an INI file as the user it runs as, the way the program would:
//   ini_write_probe tidy FILE    tidies the file; exit status 0
//   ini_write_probe write FILE   sets [S] A=written; 0 written, 1 refused
// Exit status 2: wrong arguments.
#include <string_view>

#include "config/tidy_ini_file.h"
#include "platform/ini_file.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view action = argv[1];
  if (action == "tidy") {
    config::TidyIniFile(argv[2]);
    return 0;
  }
  if (action != "write") return 2;
  try {
    platform::IniFile(argv[2]).WriteString("S", "A", "written");
    return 0;
  } catch (const platform::IniFileError&) {
    return 1;
  }
}
