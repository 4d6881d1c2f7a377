#include "support/peak_memory.h"

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

long PeakMemoryKb(pid_t pid) {
  std::istringstream status(ReadFileBytes("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

bool ResetOwnPeakMemory() {
  // 5 sets the peak back to the resident size (see proc(5), clear_refs).
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace testsupport
