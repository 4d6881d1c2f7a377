// Tries to open a terminal device as the user it runs as, the way another
// program would. Exit status: 0 opened, 1 refused as busy, 2 any other failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  return errno == EBUSY ? 1 : 2;
}
