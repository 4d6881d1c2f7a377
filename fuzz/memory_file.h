#pragma once

// The fuzzer's input as a file that lives in memory only: nothing is written
// to any folder, so nothing is left behind however the run ends.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("quill-fuzz-input", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes `data` the whole content.
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) return;
    for (std::size_t done = 0; done < size;) {
      const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }
  // A name under which the loaders open it like any file.
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// The file content an input stands for: its bytes after the first, then as
// many kilobytes of 0x5A as the first byte says, so that short inputs reach
// the sizes around the loaders' limits of about 128 KB on either side.
inline std::vector<std::uint8_t> GrownContent(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::vector<std::uint8_t> content(data + 1, data + size);
  content.resize(content.size() + std::size_t{data[0]} * 1024, 0x5A);
  return content;
}

}  // namespace fuzzing
