#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace platform {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded: the last write
  // error of some file systems shows only here.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

bool FileExists(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw EFileStreamError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EFileStreamError("Stream read error");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& file) {
  if (!FileExists(file)) return std::nullopt;
  try {
    const auto bytes = ReadWholeFile(file);
    return std::string(bytes.begin(), bytes.end());
  } catch (const EFileStreamError&) {
    return std::nullopt;
  }
}

std::error_code WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return LastError();
  if (const auto error = WriteAll(fd.get(), bytes)) return error;
  return fd.Close() ? std::error_code() : LastError();
}

bool ReplaceFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  const auto target = std::filesystem::canonical(file, error);
  struct stat info {};
  if (error || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  std::string temporary = target.string() + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd.valid()) return false;
  const bool written = ::fchmod(fd.get(), info.st_mode & 07777) == 0 && !WriteAll(fd.get(), bytes) &&
                       ::fsync(fd.get()) == 0 && fd.Close();
  if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace platform
