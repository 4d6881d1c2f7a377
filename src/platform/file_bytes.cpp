/*
 * Reads files through raw descriptors into a byte vector, whole or capped, or into an optional
 * string, or at an offset. Open and read failures raise EFileStreamError, and ReadTextFile turns
 * that error or a missing file into an empty optional.
 */
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace platform {

bool FileExists(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  // With SIZE_MAX as the cap, the loop ends only at the end of the file or on an error.
  return ReadFileStart(file, std::numeric_limits<std::size_t>::max());
}

std::vector<std::uint8_t> ReadFileStart(const std::filesystem::path& file, std::size_t maxBytes) {
  // FileDescriptor closes the descriptor on every exit, the throws below included.
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw EFileStreamError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes;
  // The reported size only guides the first allocation, within reason.
  constexpr std::size_t kLargestReservation = 16 * 1024 * 1024;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    // A sparse file that reports 1 GiB, with maxBytes 4096, reserves 4096 bytes. With no cap it
    // reserves 16 MiB at most.
    bytes.reserve(std::min({static_cast<std::size_t>(info.st_size), maxBytes, kLargestReservation}));
  }
  std::uint8_t chunk[64 * 1024];
  while (bytes.size() < maxBytes) {
    // Each read asks for no more than what is left of the cap, so the vector never grows past
    // maxBytes.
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
  // A missing name or a non-regular file gives nothing without an open attempt.
  if (!FileExists(file)) return std::nullopt;
  try {
    const auto bytes = ReadWholeFile(file);
    return std::string(bytes.begin(), bytes.end());
  } catch (const EFileStreamError&) {
    return std::nullopt;
  }
}

std::int64_t ReadAt(int fd, std::span<char> bytes, std::uint64_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace platform
