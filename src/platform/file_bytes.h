#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file that exists but cannot be opened or read, with the class library's
// wording: "Cannot open file "<name>". <reason>" or "Stream read error".
class EFileStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a read that fails raises, wherever a file is read.
inline constexpr char kStreamReadError[] = "Stream read error";

// True when the name is an existing regular file (or a link to one).
bool FileExists(const std::filesystem::path& file);

// The whole file; raises EFileStreamError when it cannot be opened or read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file);

// The first `maxBytes` bytes of the file (all of it when it is shorter),
// whatever size the system reports for it: a file of the proc file system
// reports none, a sparse one far more than it holds. Raises as ReadWholeFile.
std::vector<std::uint8_t> ReadFileStart(const std::filesystem::path& file, std::size_t maxBytes);

// The whole content of a regular file that exists and can be read; nothing
// otherwise.
std::optional<std::string> ReadTextFile(const std::filesystem::path& file);

// Reads up to `bytes.size()` bytes at `offset` of the open file `fd`,
// leaving its position as it is: the count read, 0 at the end of the file,
// -1 when the read fails (an interrupted read is tried again).
std::int64_t ReadAt(int fd, std::span<char> bytes, std::uint64_t offset);

}  // namespace platform
