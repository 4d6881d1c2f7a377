#include "platform/staging_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/last_error.h"

namespace platform {

namespace {

// A name beside `target` that is new to this process: "<target>.new<pid>-<n>".
std::string SerialName(const std::string& target) {
  static std::atomic<unsigned> serial{0};
  return target + ".new" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

// Whether an unnamed file failed only because the file system (or the
// kernel) has none, rather than for a reason a named file would share.
bool HasNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

FileDescriptor OpenUnnamed(int folder, mode_t mode) {
  return FileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
}

FileDescriptor CreateNamed(int folder, const std::string& target, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = SerialName(target);
    FileDescriptor fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return FileDescriptor();
}

// Gives the unnamed file `fd` the name `name` in `folder`: through the
// descriptor where the caller may, else through its entry in /proc.
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file gets its name through its entry in /proc (or through its
// descriptor, which only a privileged caller may use): where /proc is not
// mounted, a file that could never be named is of no use.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", F_OK) == 0; }

FileDescriptor Duplicate(int fd) { return FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

}  // namespace

StagingFile::~StagingFile() { RemoveName(); }

StagingFile::StagingFile(StagingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      folder_(std::move(other.folder_)),
      target_(std::move(other.target_)),
      name_(std::exchange(other.name_, {})) {}

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
  RemoveName();
  fd_ = std::move(other.fd_);
  folder_ = std::move(other.folder_);
  target_ = std::move(other.target_);
  name_ = std::exchange(other.name_, {});
  return *this;
}

StagingFile StagingFile::Beside(int folder, const std::string& name, mode_t mode, std::error_code& error) {
  FileDescriptor ownFolder = Duplicate(folder);
  const bool nameable = CanNameUnnamedFiles();
  FileDescriptor fd;
  if (ownFolder.valid() && nameable) {
    fd = OpenUnnamed(folder, mode);
    if (fd.valid()) return StagingFile(std::move(fd), std::move(ownFolder), name, {});
  }
  std::string ownName;
  if (ownFolder.valid() && (!nameable || HasNoUnnamedFiles(errno))) fd = CreateNamed(folder, name, mode, ownName);
  if (!fd.valid()) {
    error = LastError();
    return {};
  }
  return StagingFile(std::move(fd), std::move(ownFolder), name, std::move(ownName));
}

StagingFile StagingFile::Scratch(const std::filesystem::path& folder, std::error_code& error) {
  FileDescriptor fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid() && HasNoUnnamedFiles(errno)) {
    std::string pattern = (folder / "quillmote-XXXXXX").string();
    fd = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.valid()) ::unlink(pattern.c_str());
  }
  if (!fd.valid()) error = LastError();
  return StagingFile(std::move(fd), {}, {}, {});
}

std::error_code StagingFile::Prepare() {
  if (::fsync(fd_.get()) != 0) return LastError();
  return TakeName();
}

std::error_code StagingFile::ReplaceFile(Existing existing) {
  if (existing == Existing::Keep) return TakeFreeName();
  if (::renameat(folder_.get(), name_.c_str(), folder_.get(), target_.c_str()) != 0) {
    const std::error_code error = LastError();
    RemoveName();
    return error;
  }
  name_.clear();
  return {};
}

// Takes the target's name only where it is still free. A file system that
// cannot keep an existing file from being replaced by a rename gives the
// file a second name instead, which fails where the name is taken, and
// then drops the first; one that has neither renames as any file.
std::error_code StagingFile::TakeFreeName() {
  const int folder = folder_.get();
  const char* name = name_.c_str();
  const char* target = target_.c_str();
  int taken = ::renameat2(folder, name, folder, target, RENAME_NOREPLACE);
  bool renamed = taken == 0;
  if (taken != 0 && errno == EINVAL) {
    taken = ::linkat(folder, name, folder, target, 0);
    if (taken != 0 && (errno == EPERM || errno == EOPNOTSUPP)) {
      taken = ::renameat(folder, name, folder, target);
      renamed = taken == 0;
    }
  }
  const std::error_code error = taken == 0 ? std::error_code() : LastError();
  if (renamed) {
    name_.clear();
  } else {
    RemoveName();  // the file's own name goes, whether the target's was taken or not
  }
  return error;
}

// An unnamed file gets a name of its own beside its target, for the rename.
std::error_code StagingFile::TakeName() {
  for (int attempt = 0; name_.empty(); ++attempt) {
    std::string name = SerialName(target_);
    if (LinkUnnamed(fd_.get(), folder_.get(), name)) {
      name_ = std::move(name);
    } else if (errno != EEXIST || attempt == 100) {
      return LastError();
    }
  }
  return {};
}

void StagingFile::RemoveName() {
  if (!name_.empty()) ::unlinkat(folder_.get(), name_.c_str(), 0);
  name_.clear();
}

}  // namespace platform
