#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace {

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

using Missing = FileReplacement::Missing;

// Where a write goes: the name itself, or the final target of a link, so
// that the rename replaces the file and not the link.
std::error_code Destination(const std::filesystem::path& file, std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    target = file;
    return {};
  }
  std::error_code error;
  target = std::filesystem::canonical(file, error);
  return error;
}

// Refuses a file that the caller may not write to. The folder alone decides
// whether a rename may replace it, so without this a file the user cannot
// write would be rewritten all the same. Opening it for writing (without
// truncating, without waiting) asks the kernel with every rule it applies:
// permission bits, access lists, attributes, read-only mounts.
std::error_code CheckWritable(const std::filesystem::path& target) {
  const FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return fd.valid() ? std::error_code() : LastError();
}

// A new file beside `target`, opened for writing; its name goes to `name`.
// `mode` is filtered by the umask as for any new file.
int CreateBeside(const std::filesystem::path& target, mode_t mode, std::string& name) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target.string() + ".new" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// What a write replaces: the target of the name and, when it exists, its
// status. A file that exists must be a regular file the caller may write to.
std::error_code Examine(const std::filesystem::path& file, Missing missing, std::filesystem::path& target,
                        std::optional<struct stat>& existing) {
  if (const auto error = Destination(file, target)) return error;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno != ENOENT || missing == Missing::Refuse) return LastError();
    existing.reset();
    return {};
  }
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  existing = info;
  return CheckWritable(target);
}

// Gives the new file what the old one had: the owner first, since changing
// it clears the set-id bits that the mode then restores. Only a privileged
// caller may give a file away (so a file the user owns stays the user's when
// root saves it); when that is refused, the new file keeps the caller's.
std::error_code TakeOver(int fd, const struct stat& old) {
  [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? std::error_code() : LastError();
}

}  // namespace

bool FileExists(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  return ReadFileStart(file, std::numeric_limits<std::size_t>::max());
}

std::vector<std::uint8_t> ReadFileStart(const std::filesystem::path& file, std::size_t maxBytes) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw EFileStreamError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes;
  // The reported size only guides the first allocation, within reason.
  constexpr std::size_t kLargestReservation = 16 * 1024 * 1024;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    bytes.reserve(std::min({static_cast<std::size_t>(info.st_size), maxBytes, kLargestReservation}));
  }
  std::uint8_t chunk[64 * 1024];
  while (bytes.size() < maxBytes) {
    const ssize_t got = ::read(fd.get(), chunk, std::min(sizeof chunk, maxBytes - bytes.size()));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EFileStreamError(kStreamReadError);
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
  FileReplacement replacement(file, Missing::Create);
  replacement.Append(bytes);
  return replacement.Commit();
}

FileReplacement::FileReplacement(const std::filesystem::path& file, Missing missing) {
  error_ = Start(file, missing);
  if (!error_) block_.reserve(kBlockSize);
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

std::error_code FileReplacement::Start(const std::filesystem::path& file, Missing missing) {
  std::optional<struct stat> existing;
  if (const auto error = Examine(file, missing, target_, existing)) return error;
  std::string name;
  const int fd = CreateBeside(target_, existing ? 0600 : 0666, name);
  if (fd < 0) return LastError();
  fd_ = FileDescriptor(fd);
  temporary_ = std::move(name);
  return existing ? TakeOver(fd_.get(), *existing) : std::error_code();
}

void FileReplacement::Append(std::string_view bytes) {
  if (block_.size() + bytes.size() > kBlockSize) Flush();
  if (bytes.size() < kBlockSize) {
    block_ += bytes;
  } else {
    Write(bytes);  // a large piece goes as it is, not copied
  }
}

void FileReplacement::Flush() {
  Write(block_);
  block_.clear();
}

// After a failure nothing more is written: a later write that succeeds
// would otherwise hide it, and a file with a piece missing would be
// committed.
void FileReplacement::Write(std::string_view bytes) {
  if (!error_) error_ = WriteAll(fd_.get(), bytes);
}

std::error_code FileReplacement::Commit() {
  if (committed_) return {};
  Flush();
  if (!error_ && ::fsync(fd_.get()) != 0) error_ = LastError();
  if (!error_ && !fd_.Close()) error_ = LastError();
  if (!error_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) error_ = LastError();
  committed_ = !error_;
  return error_;
}

}  // namespace platform
