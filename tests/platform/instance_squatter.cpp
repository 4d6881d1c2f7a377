// Another local user who takes the single-instance rendezvous first: makes
// the socket's folder open to all (when it is missing), listens on the
// socket, answers the probe as a running instance would, and writes every
// message it gets to a log, so that a test sees what a start gave away.
//   instance_squatter <socket path> <log file> <ready file> <seconds to live>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr std::uint32_t kProbe = 0x0467;
constexpr std::uint32_t kProbeAnswer = 0x51554D31;

std::uint32_t GetU32(const unsigned char* in) {
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Serves one start until it goes away.
void Serve(int fd, const char* logFile) {
  unsigned char message[12];
  std::ofstream log(logFile, std::ios::app);
  log << "connected\n" << std::flush;
  while (ReadAll(fd, message, sizeof message)) {
    const std::uint32_t number = GetU32(message);
    log << number << ' ' << GetU32(message + 4) << ' ' << GetU32(message + 8) << '\n' << std::flush;
    const std::uint32_t answer = number == kProbe ? kProbeAnswer : 0;
    const unsigned char bytes[4] = {static_cast<unsigned char>(answer), static_cast<unsigned char>(answer >> 8),
                                    static_cast<unsigned char>(answer >> 16), static_cast<unsigned char>(answer >> 24)};
    if (write(fd, bytes, sizeof bytes) != sizeof bytes) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <socket> <log> <ready> <seconds>\n", argv[0]);
    return 2;
  }
  alarm(static_cast<unsigned>(std::atoi(argv[4])));  // ends it (SIGALRM) however the test went
  std::string folder = argv[1];
  folder.erase(folder.rfind('/'));
  umask(0);
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return 3;
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  unlink(argv[1]);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) return 4;
  chmod(argv[1], 0777);
  std::ofstream(argv[3]) << "ready\n";
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      usleep(10000);
      continue;
    }
    Serve(fd, argv[2]);
    close(fd);
  }
}
