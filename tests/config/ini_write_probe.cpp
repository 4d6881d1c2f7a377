// Writes to an INI file as the user it runs as, the way the program would:
//   ini_write_probe tidy FILE [MAX_READ]  tidies the file; exit status 0, or
//                                         3 when it read more than MAX_READ
//                                         bytes in all
//   ini_write_probe write FILE [LENGTH]   sets [S] A=written (or a value of
//                                         LENGTH bytes); 0 written, 1 refused
//   ini_write_probe write FILE =VALUE     sets [S] A=VALUE; 0 or 1 as above
//   ini_write_probe write-keys FILE PREFIX COUNT
//                                         saves [S] PREFIX<i>=<i> for i = 1
//                                         to COUNT, one save each; 0 all
//                                         written, 1 at the first refused
//                                         (named on standard error)
//   ini_write_probe hold FILE             starts a new content of the file,
//                                         writes 256 KiB of it, prints
//                                         "ready" and waits to be killed
//   ini_write_probe resolve FILE          prints where a write of the file
//                                         would go ("found NAME", "no NAME"
//                                         where it is missing, or why none),
//                                         opening nothing there
//   ini_write_probe lock FILE             opens the file for reading and
//                                         writing, locks it (flock, LOCK_EX),
//                                         prints "locked" and waits to be
//                                         killed; 1 when it cannot
// Exit status 2: wrong arguments.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "config/tidy_ini_file.h"
#include "platform/file_replacement.h"
#include "platform/ini_file.h"
#include "platform/write_destination.h"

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

// "written", LENGTH bytes, or the VALUE after "=".
std::string ValueToWrite(const char* given) {
  if (given == nullptr) return "written";
  if (given[0] == '=') return given + 1;
  return std::string(std::strtoul(given, nullptr, 10), 'v');
}

int Write(const char* file, const char* given) {
  const std::string value = ValueToWrite(given);
  try {
    platform::IniFile(file).WriteString("S", "A", value);
    return 0;
  } catch (const platform::IniFileError&) {
    return 1;
  }
}

int WriteKeys(const char* file, const std::string& prefix, const char* count) {
  const unsigned long saves = std::strtoul(count, nullptr, 10);
  for (unsigned long i = 1; i <= saves; ++i) {
    try {
      platform::IniFile(file).WriteString("S", prefix + std::to_string(i), std::to_string(i));
    } catch (const platform::IniFileError& error) {
      std::fprintf(stderr, "save %lu of %lu ([S] %s%lu) failed: %s\n", i, saves, prefix.c_str(), i, error.what());
      return 1;
    }
  }
  return 0;
}

[[noreturn]] void Hold(const char* file) {
  platform::FileReplacement replacement(file, platform::FileReplacement::Kind::Tidy);
  replacement.Append(std::string(256 * 1024, 'n'));
  std::puts(replacement.Error() ? "failed" : "ready");
  std::fflush(stdout);
  for (;;) ::pause();
}

int Lock(const char* file) {
  const int fd = ::open(file, O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    std::fprintf(stderr, "cannot %s %s: %s\n", fd < 0 ? "open" : "lock", file, std::strerror(errno));
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  for (;;) ::pause();
}

// Where a write of the file would go, found as a save finds it, without
// opening or writing anything there.
int Resolve(const char* file) {
  platform::WriteDestination destination;
  if (const auto error = platform::FindWriteDestination(file, destination)) {
    std::printf("%s\n", error.message().c_str());
    return 1;
  }
  struct stat info {};
  const bool there = ::fstatat(destination.folder.get(), destination.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  std::printf("%s %s\n", there ? "found" : "no", destination.name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::TreatFileSizeLimitAsWriteError();  // as the program does
  const std::string_view action = argv[1];
  const char* file = argv[2];
  const char* extra = argc == 4 ? argv[3] : nullptr;
  if (action == "write-keys") return argc == 5 ? WriteKeys(file, argv[3], argv[4]) : 2;
  if (argc > 4) return 2;
  if (action == "tidy") return Tidy(file, extra);
  if (action == "write") return Write(file, extra);
  if (action == "hold") Hold(file);
  if (action == "lock" && argc == 3) return Lock(file);
  if (action == "resolve" && argc == 3) return Resolve(file);
  return 2;
}
