#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_descriptor.h"

namespace platform {

// A new file, open for reading and writing, that has no name until it is
// put in another file's place: a process killed while it fills it leaves
// nothing behind. Where the file system has no unnamed files, it is a named
// file beside the others instead, removed when this goes without being put
// in place.
class StagingFile {
 public:
  StagingFile() = default;
  ~StagingFile();
  StagingFile(StagingFile&& other) noexcept;
  StagingFile& operator=(StagingFile&& other) noexcept;
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  // A new file in the folder of `target`, that may later take its place;
  // `mode` is filtered by the umask as for any new file.
  static StagingFile Beside(const std::filesystem::path& target, mode_t mode, std::error_code& error);
  // A new file for scratch work only, in the temporary folder ($TMPDIR, or
  // /tmp where that has no room for one); it never gets a name that stays.
  static StagingFile Scratch(std::error_code& error);

  bool valid() const { return fd_.valid(); }
  int get() const { return fd_.get(); }

  // Makes the content durable and renames the file over the `target` it
  // was made beside. Returns the reason on failure; the file then has no
  // name, as before.
  std::error_code ReplaceFile(const std::filesystem::path& target);

 private:
  StagingFile(FileDescriptor fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}
  void RemoveName();

  FileDescriptor fd_;
  std::string name_;  // set only for a named file, until it is renamed
};

}  // namespace platform
