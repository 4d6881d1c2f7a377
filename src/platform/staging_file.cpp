#include "platform/staging_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// A name beside `target` that is new to this process: "<target>.new<pid>-<n>".
std::string SerialName(const std::filesystem::path& target) {
  static std::atomic<unsigned> serial{0};
  return target.string() + ".new" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

// Whether an unnamed file failed only because the file system (or the
// kernel) has none, rather than for a reason a named file would share.
bool HasNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

FileDescriptor OpenUnnamed(const std::filesystem::path& folder, mode_t mode) {
  return FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
}

FileDescriptor CreateNamed(const std::filesystem::path& target, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = SerialName(target);
    FileDescriptor fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return FileDescriptor();
}

// Gives the unnamed file `fd` the name `name`: through the descriptor where
// the caller may, else through its entry in /proc.
bool LinkUnnamed(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file gets its name through its entry in /proc (or through its
// descriptor, which only a privileged caller may use): where /proc is not
// mounted, a file that could never be named is of no use.
bool CanNameUnnamedFiles() { return ::access("/proc/self/fd", F_OK) == 0; }

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

StagingFile::~StagingFile() { RemoveName(); }

StagingFile::StagingFile(StagingFile&& other) noexcept
    : fd_(std::move(other.fd_)), name_(std::exchange(other.name_, {})) {}

StagingFile& StagingFile::operator=(StagingFile&& other) noexcept {
  RemoveName();
  fd_ = std::move(other.fd_);
  name_ = std::exchange(other.name_, {});
  return *this;
}

StagingFile StagingFile::Beside(const std::filesystem::path& target, mode_t mode, std::error_code& error) {
  const bool nameable = CanNameUnnamedFiles();
  FileDescriptor fd;
  if (nameable) {
    fd = OpenUnnamed(FolderOf(target), mode);
    if (fd.valid()) return StagingFile(std::move(fd), {});
  }
  std::string name;
  if (!nameable || HasNoUnnamedFiles(errno)) fd = CreateNamed(target, mode, name);
  if (!fd.valid()) {
    error = LastError();
    return {};
  }
  return StagingFile(std::move(fd), std::move(name));
}

StagingFile StagingFile::Scratch(std::error_code& error) {
  const char* named = std::getenv("TMPDIR");
  std::error_code failure;
  for (const std::filesystem::path folder : {std::string(named != nullptr ? named : ""), std::string("/tmp")}) {
    if (folder.empty()) continue;
    FileDescriptor fd = OpenUnnamed(folder, 0600);
    if (!fd.valid() && HasNoUnnamedFiles(errno)) {
      std::string pattern = (folder / "quillmote-XXXXXX").string();
      fd = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
      if (fd.valid()) ::unlink(pattern.c_str());
    }
    if (fd.valid()) return StagingFile(std::move(fd), {});
    failure = LastError();
  }
  error = failure;
  return {};
}

std::error_code StagingFile::ReplaceFile(const std::filesystem::path& target) {
  if (::fsync(fd_.get()) != 0) return LastError();
  for (int attempt = 0; name_.empty(); ++attempt) {
    std::string name = SerialName(target);
    if (LinkUnnamed(fd_.get(), name)) {
      name_ = std::move(name);
    } else if (errno != EEXIST || attempt == 100) {
      return LastError();
    }
  }
  if (::rename(name_.c_str(), target.c_str()) != 0) {
    const std::error_code error = LastError();
    RemoveName();
    return error;
  }
  name_.clear();
  return {};
}

void StagingFile::RemoveName() {
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

}  // namespace platform
