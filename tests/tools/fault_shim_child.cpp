// A tiny process for the read-error shim's tests: one call of the C library
// on a file, as a program makes it.
//   fault_shim_child read FILE          reads FILE 4 bytes at a time to its
//                                       end, then again whole through a new
//                                       descriptor, and prints what it read
//   fault_shim_child WRITE_CALL FILE    writes "new" at the start of FILE
//                                       through that call (write, pwrite,
//                                       pwrite64, writev, pwritev, pwritev64,
//                                       pwritev2, pwritev64v2, copy_file_range)
//   fault_shim_child fsync|fdatasync FILE    syncs FILE
//   fault_shim_child fsync-unnamed|fdatasync-unnamed FOLDER
//                                       syncs a new file without a name in
//                                       FOLDER
// Exit status 0 when the call worked, its errno when it failed, 100 for wrong
// arguments.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr int kUsage = 100;

int Failed() { return errno == 0 ? kUsage : errno; }

// Reads `fd` to its end in pieces of 4 bytes onto `text`.
bool ReadInPieces(int fd, std::string& text) {
  char piece[4];
  for (;;) {
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(piece, static_cast<std::size_t>(got));
  }
}

bool ReadWhole(const char* file, std::string& text) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[256];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (got < 0) return false;
  text.append(buffer, static_cast<std::size_t>(got));
  return true;
}

int Read(const char* file) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed();
  std::string text;
  bool read = ReadInPieces(fd, text);
  const int error = errno;
  ::close(fd);
  if (read) {
    text += '\n';
    read = ReadWhole(file, text);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  errno = error;
  return read ? 0 : Failed();
}

// A write of `bytes` to `fd`, which is a file of `folder`.
using WriteCall = std::function<ssize_t(int fd, iovec& bytes, const char* folder)>;

const std::map<std::string_view, WriteCall>& WriteCalls() {
  static const std::map<std::string_view, WriteCall> calls = {
      {"write", [](int fd, iovec& b, const char*) { return ::write(fd, b.iov_base, b.iov_len); }},
      {"pwrite", [](int fd, iovec& b, const char*) { return ::pwrite(fd, b.iov_base, b.iov_len, 0); }},
      {"pwrite64", [](int fd, iovec& b, const char*) { return ::pwrite64(fd, b.iov_base, b.iov_len, 0); }},
      {"writev", [](int fd, iovec& b, const char*) { return ::writev(fd, &b, 1); }},
      {"pwritev", [](int fd, iovec& b, const char*) { return ::pwritev(fd, &b, 1, 0); }},
      {"pwritev64", [](int fd, iovec& b, const char*) { return ::pwritev64(fd, &b, 1, 0); }},
      {"pwritev2", [](int fd, iovec& b, const char*) { return ::pwritev2(fd, &b, 1, 0, 0); }},
      {"pwritev64v2", [](int fd, iovec& b, const char*) { return ::pwritev64v2(fd, &b, 1, 0, 0); }},
      {"copy_file_range",
       [](int fd, iovec& b, const char*) {
         // From a new unnamed file that holds the bytes.
         const int from = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
         if (from < 0 || ::pwrite(from, b.iov_base, b.iov_len, 0) != static_cast<ssize_t>(b.iov_len))
           return ssize_t{-1};
         off64_t source = 0;
         off64_t target = 0;
         const ssize_t copied = ::copy_file_range(from, &source, fd, &target, b.iov_len, 0);
         ::close(from);
         return copied;
       }},
  };
  return calls;
}

int Write(const WriteCall& call, const char* file) {
  const int fd = ::open(file, O_RDWR | O_CLOEXEC);
  if (fd < 0) return Failed();
  char bytes[] = "new";
  iovec vector{bytes, 3};
  const ssize_t written = call(fd, vector, std::filesystem::path(file).parent_path().c_str());
  const int error = errno;
  ::close(fd);
  errno = error;
  return written == 3 ? 0 : Failed();
}

int Sync(std::string_view call, const char* path) {
  const bool unnamed = call.ends_with("-unnamed");
  const int fd = unnamed ? ::open(path, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return Failed();
  const int result = call.starts_with("fsync") ? ::fsync(fd) : ::fdatasync(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result == 0 ? 0 : Failed();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kUsage;
  const std::string_view action = argv[1];
  errno = 0;
  if (action == "read") return Read(argv[2]);
  if (const auto call = WriteCalls().find(action); call != WriteCalls().end()) return Write(call->second, argv[2]);
  if (action.starts_with("fsync") || action.starts_with("fdatasync")) return Sync(action, argv[2]);
  return kUsage;
}
