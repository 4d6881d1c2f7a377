#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace platform {

// A file that exists but cannot be opened or read, with the class library's
// wording: "Cannot open file "<name>". <reason>" or "Stream read error".
class EFileStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the name is an existing regular file (or a link to one).
bool FileExists(const std::filesystem::path& file);

// The whole file; raises EFileStreamError when it cannot be opened or read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file);

}  // namespace platform
