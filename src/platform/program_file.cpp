/*
 * Resolves the running program through the /proc/self/exe link; when that fails, both functions
 * give an empty path.
 */
#include "platform/program_file.h"

#include <system_error>

namespace platform {

std::filesystem::path ProgramFile() {
  std::error_code error;
  auto file = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : file;
}

std::filesystem::path ProgramDir() { return ProgramFile().parent_path(); }

}  // namespace platform
