#include "platform/byte_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

std::size_t MemoryInput::Read(std::span<std::uint8_t> into) {
  const std::size_t count = std::min<std::size_t>(into.size(), bytes_.size() - position_);
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

std::unique_ptr<FileInput> FileInput::Open(const std::filesystem::path& file) {
  // Non-blocking only so that opening a pipe cannot hang; it is refused below.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<FileInput>(new FileInput(descriptor, static_cast<std::uint64_t>(info.st_size)));
}

FileInput::~FileInput() { ::close(descriptor_); }

std::size_t FileInput::Read(std::span<std::uint8_t> into) {
  // Never past the length known at opening: a file that grows meanwhile
  // cannot make a reader go beyond what it checked.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), Remaining()));
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t got = ::read(descriptor_, into.data() + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  position_ += done;
  return done;
}

}  // namespace platform
