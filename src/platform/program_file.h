#pragma once

#include <filesystem>

namespace platform {

// The running program file (the target of /proc/self/exe).
std::filesystem::path ProgramFile();

// The folder that holds the running program file.
std::filesystem::path ProgramDir();

}  // namespace platform
