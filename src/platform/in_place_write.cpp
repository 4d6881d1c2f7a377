#include "platform/in_place_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/block_copy.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// Takes room by lengthening the file, where the file system cannot take it
// otherwise. A failure that left the file longer (a file system that keeps
// what it allocated before it ran out, or the C library's stand-in, which
// writes past the end) is cut back.
std::error_code LengthenForRoom(int fd, std::uint64_t size, off_t oldSize) {
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error == 0) return {};
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size > oldSize) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
  }
  return {error, std::generic_category()};
}

// Takes room for `size` bytes of content in the file `fd` of `oldSize`
// bytes, keeping its size. Blocks a failure left past the end (ext4 keeps
// what it allocated before it ran out) are given back.
std::error_code TakeRoom(int fd, std::uint64_t size, off_t oldSize) {
  if (size == 0) return {};
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return {};
  if (errno == EOPNOTSUPP || errno == ENOSYS) return LengthenForRoom(fd, size, oldSize);
  const std::error_code error = LastError();
  [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
  return error;
}

// A write or a cut by an ordinary user clears the file's set-user-id bit;
// its owner may set it again. Another user's file keeps what the kernel
// left, as after any write of theirs.
void RestoreMode(int fd, mode_t mode) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_mode != mode) {
    [[maybe_unused]] const int ignored = ::fchmod(fd, mode & 07777);
  }
}

}  // namespace

std::error_code WriteInPlace(int target, int content, std::uint64_t size, std::span<char> buffer) {
  struct stat old {};
  if (::fstat(target, &old) != 0) return LastError();
  if (const auto error = TakeRoom(target, size, old.st_size)) return error;
  if (const auto error = CopyBlocks(content, target, size, buffer)) return error;
  if (::ftruncate(target, static_cast<off_t>(size)) != 0) return LastError();
  RestoreMode(target, old.st_mode);
  if (::fsync(target) != 0) return LastError();
  return {};
}

}  // namespace platform
