/*
 * Positional POSIX I/O that never moves file positions: CopyBlocks feeds ReadBlocks' buffer-sized
 * reads to WriteAllAt at the same offsets.
 */
#include "platform/block_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_bytes.h"
#include "platform/last_error.h"

namespace platform {

std::error_code WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    // pwrite may write fewer bytes than asked; the loop writes the rest, retrying after EINTR.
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

std::optional<std::uint64_t> ReadBlocks(int source, std::uint64_t begin, std::uint64_t end, std::span<char> buffer,
                                        const std::function<bool(std::string_view, std::uint64_t)>& take) {
  std::uint64_t offset = begin;
  while (offset < end) {
    // Buffer 4096, begin 0, end 10000: reads ask 4096, 4096, then 1808.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
    const std::int64_t got = ReadAt(source, buffer.first(wanted), offset);
    if (got < 0) return std::nullopt;
    // The source ended early; the count so far is returned.
    if (got == 0) break;
    const bool more = take(std::string_view(buffer.data(), static_cast<std::size_t>(got)), offset);
    offset += static_cast<std::uint64_t>(got);
    if (!more) break;
  }
  return offset - begin;
}

std::error_code CopyBlocks(int source, int target, std::uint64_t size, std::span<char> buffer) {
  std::error_code error;
  const auto copied = ReadBlocks(source, 0, size, buffer, [&](std::string_view bytes, std::uint64_t offset) {
    error = WriteAllAt(target, bytes, offset);
    // A failed write stops the reading; the error is kept.
    return !error;
  });
  if (!copied) return LastError();
  if (error) return error;
  // A source of 6000 bytes with size 10000 copies 6000 and fails with EIO.
  if (*copied != size) return std::make_error_code(std::errc::io_error);
  return {};
}

}  // namespace platform
