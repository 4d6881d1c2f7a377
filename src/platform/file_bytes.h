#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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

// The whole content of a regular file that exists and can be read; nothing
// otherwise.
std::optional<std::string> ReadTextFile(const std::filesystem::path& file);

// Writes `bytes` over `file` in place, creating the file (not its folder).
// Returns the reason on failure, an empty code on success.
std::error_code WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// Replaces the content of the existing `file` with `bytes` through a new file
// beside it that is renamed over it, so a failed write leaves the old content
// as it was. The file keeps its permission bits; a link is followed and its
// target replaced. Returns False on any failure.
bool ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
