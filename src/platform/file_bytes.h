#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.h"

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

// A new content of a file, written piece by piece to a new file beside it
// that takes the file's place only when committed, as WriteFileBytes does
// with a content held whole: the same target, permission bits, owner and
// refusals. So a content made as it is written (from a file being read,
// say) is never held whole, and a write that fails, or a source that fails
// before the commit, leaves the old file as it was. The new file is removed
// when this goes uncommitted.
class FileReplacement {
 public:
  // Whether a file that does not exist is created or refused.
  enum class Missing { Create, Refuse };

  // Starts the new file; when it cannot be, Commit says so.
  FileReplacement(const std::filesystem::path& file, Missing missing);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Adds to the new content. Small pieces are gathered and written in
  // blocks, so that a content of many short lines costs few writes. After
  // a failure (of the start or of a write) what is appended is dropped.
  void Append(std::string_view bytes);
  // Writes what is gathered, makes the new file durable and renames it over
  // the old one. Returns the first failure, an empty code on success.
  std::error_code Commit();

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  std::error_code Start(const std::filesystem::path& file, Missing missing);
  void Flush();
  void Write(std::string_view bytes);

  std::filesystem::path target_;
  std::string temporary_;
  FileDescriptor fd_;
  std::string block_;
  std::error_code error_;
  bool committed_ = false;
};

}  // namespace platform
