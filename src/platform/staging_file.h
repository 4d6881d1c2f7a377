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

  // A new file in the open folder `folder` that may later take the place of
  // its file `name`; `mode` is filtered by the umask and the folder's
  // default access list, as for any new file.
  static StagingFile Beside(int folder, const std::string& name, mode_t mode, std::error_code& error);
  // A new file for scratch work only, in `folder`; it never gets a name
  // that stays.
  static StagingFile Scratch(const std::filesystem::path& folder, std::error_code& error);

  bool valid() const { return fd_.valid(); }
  int get() const { return fd_.get(); }

  // Makes the content durable and gives the file a name of its own beside
  // the one it is to replace, so that nothing but the rename is left for
  // ReplaceFile, which comes after it.
  std::error_code Prepare();

  // Whether an existing file may be replaced, or only a name that is still
  // free taken.
  enum class Existing { Replace, Keep };
  // Renames the prepared file over the name it was made beside; with Existing::Keep it fails with EEXIST where that
  // name has come to exist meanwhile. Returns the reason on failure; the file then has no name, as before.
  std::error_code ReplaceFile(Existing existing);

 private:
  StagingFile(FileDescriptor fd, FileDescriptor folder, std::string target, std::string name)
      : fd_(std::move(fd)), folder_(std::move(folder)), target_(std::move(target)), name_(std::move(name)) {}
  std::error_code TakeName();
  std::error_code TakeFreeName();
  void RemoveName();

  FileDescriptor fd_;
  FileDescriptor folder_;  // where the file takes its place; none for scratch
  std::string target_;     // the name whose place it takes
  std::string name_;       // its own name: set only for a named file, until it is renamed
};

}  // namespace platform
