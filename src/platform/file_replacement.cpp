#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "platform/file_bytes.h"

namespace platform {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// Reads the bytes of `source` from `begin` up to `end` (or its end) into
// `buffer` a block at a time, and gives each block, with its offset, to
// `take`, until `take` says to stop. The bytes read; none when a read fails.
std::optional<std::uint64_t> ReadBlocks(int source, std::uint64_t begin, std::uint64_t end, std::span<char> buffer,
                                        const std::function<bool(std::string_view, std::uint64_t)>& take) {
  std::uint64_t offset = begin;
  while (offset < end) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
    const std::int64_t got = ReadAt(source, buffer.first(wanted), offset);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    const bool more = take(std::string_view(buffer.data(), static_cast<std::size_t>(got)), offset);
    offset += static_cast<std::uint64_t>(got);
    if (!more) break;
  }
  return offset - begin;
}

using Missing = FileReplacement::Missing;
using InPlace = FileReplacement::InPlace;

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

// What a write replaces: the target of the name and, when it exists, the
// file itself, open, with its status. A file that exists must be a regular
// file the caller may read and write: the folder alone decides whether a
// rename may replace it, so without this a file the user cannot write would
// be rewritten all the same. Opening it (without truncating, without
// waiting) asks the kernel with every rule it applies: permission bits,
// access lists, attributes, read-only mounts. A write in place reads back
// what it writes through the same descriptor where the file system cannot
// take room for it at once.
std::error_code Examine(const std::filesystem::path& file, Missing missing, std::filesystem::path& target,
                        FileDescriptor& opened, std::optional<struct stat>& existing) {
  if (const auto error = Destination(file, target)) return error;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno != ENOENT || missing == Missing::Refuse) return LastError();
    return {};
  }
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  opened = FileDescriptor(::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.valid() || ::fstat(opened.get(), &info) != 0) return LastError();
  existing = info;
  return {};
}

// Whether the file has an access list beyond its permission bits, which a
// new file put in its place would not have.
bool HasAccessList(int fd) { return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0; }

// Takes room for `size` bytes of content in the open file, so that a full
// disk or a file-size limit fails here rather than halfway through the
// write. A failure that left the file longer (a file system that keeps what
// it allocated before it ran out, or the C library's stand-in, which writes
// past the end) is cut back to the old size.
std::error_code TakeRoom(int fd, std::uint64_t size) {
  struct stat old {};
  if (size == 0) return {};
  if (::fstat(fd, &old) != 0) return LastError();
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error == 0) return {};
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size > old.st_size) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, old.st_size);
  }
  return {error, std::generic_category()};
}

// Gives the new file `fd` the old one's owner, group and permission bits;
// false where the caller may not (another user's file, or a group the
// caller is not in). The owner goes first, since changing it clears the
// set-id bits that the mode then restores.
bool TakeOver(int fd, const struct stat& old) {
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& file, Missing missing, InPlace inPlace) {
  error_ = Start(file, missing, inPlace);
  if (!error_) block_.reserve(kBlockSize);
}

std::error_code FileReplacement::Start(const std::filesystem::path& file, Missing missing, InPlace inPlace) {
  std::optional<struct stat> existing;
  if (const auto error = Examine(file, missing, target_, targetFd_, existing)) return error;
  if (existing) return StartOver(*existing, inPlace);
  std::error_code error;
  staging_ = StagingFile::Beside(target_, 0666, error);
  return error;
}

// A file that exists is renamed over only where that leaves it as it was:
// one name, no access list, and a new file that may be given its owner,
// group and permission bits. Otherwise, where allowed, its new content is
// gathered in a scratch file (not beside a file that others share) and
// written into it at the commit.
std::error_code FileReplacement::StartOver(const struct stat& old, InPlace inPlace) {
  std::error_code error;
  if (old.st_nlink == 1 && !HasAccessList(targetFd_.get())) {
    staging_ = StagingFile::Beside(target_, 0600, error);
    if (staging_.valid() && TakeOver(staging_.get(), old)) return {};
  }
  if (inPlace == InPlace::Refused) return error ? error : std::make_error_code(std::errc::operation_not_permitted);
  route_ = Route::InPlace;
  error.clear();
  staging_ = StagingFile::Scratch(error);
  return error;
}

void FileReplacement::Append(std::string_view bytes) {
  if (block_.size() + bytes.size() > kBlockSize) Flush();
  if (bytes.size() < kBlockSize) {
    block_ += bytes;
  } else {
    Write(bytes);  // a large piece goes as it is, not copied
  }
}

bool FileReplacement::AppendFrom(int source, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return true;
  std::string chunk(kBlockSize, '\0');
  return ReadBlocks(source, begin, end, chunk,
                    [this](std::string_view bytes, std::uint64_t) {
                      Append(bytes);
                      return !error_;
                    })
      .has_value();
}

void FileReplacement::Flush() {
  Write(block_);
  block_.clear();
}

// After a failure nothing more is written: a later write that succeeds
// would otherwise hide it, and a file with a piece missing would be
// committed.
void FileReplacement::Write(std::string_view bytes) {
  if (error_) return;
  error_ = WriteAllAt(staging_.get(), bytes, size_);
  size_ += bytes.size();
}

std::error_code FileReplacement::Commit() {
  if (committed_) return {};
  Flush();
  if (!error_) error_ = route_ == Route::Rename ? staging_.ReplaceFile(target_) : WriteInPlace();
  committed_ = !error_;
  return error_;
}

// Takes room for the whole new content first, so that a full disk or a
// file-size limit fails before a byte of the old one changes; then copies
// it in, cuts the file to its size and makes it durable. (A file system
// that copies blocks on every write, or one that cannot take room ahead,
// may still run out halfway, as a Windows INI write would.)
std::error_code FileReplacement::WriteInPlace() {
  const int target = targetFd_.get();
  if (const auto error = TakeRoom(target, size_)) return error;
  block_.resize(kBlockSize);
  std::error_code error;
  const auto copied = ReadBlocks(staging_.get(), 0, size_, block_, [&](std::string_view bytes, std::uint64_t offset) {
    error = WriteAllAt(target, bytes, offset);
    return !error;
  });
  block_.clear();
  if (!copied) return LastError();
  if (error) return error;
  if (*copied != size_) return std::make_error_code(std::errc::io_error);  // the staged content came back short
  if (::ftruncate(target, static_cast<off_t>(size_)) != 0 || ::fsync(target) != 0) return LastError();
  return {};
}

void TreatFileSizeLimitAsWriteError() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
