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

// Writes `bytes` as the whole content of `file` through a new file beside it
// that is renamed over it, so a write that fails (a full disk, a file-size
// limit) leaves the old content as it was. A missing file is created (not its
// folder) with the usual permission bits; an existing one keeps its
// permission bits and, where allowed, its owner. A link is followed and its
// target replaced. A file that cannot be written to (permission bits, a
// read-only attribute or file system) is refused and stays unchanged, even
// where its folder would let a new file take its place. Returns the reason on
// failure, an empty code on success.
std::error_code WriteFileBytes(const std::filesystem::path& file, std::string_view bytes);

// The same for a file that must exist already: a missing one is not created.
// Returns False on any failure.
bool ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
