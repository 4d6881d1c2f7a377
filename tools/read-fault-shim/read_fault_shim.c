/* Read errors on demand, preloaded into a process (LD_PRELOAD): the reads
 * of one chosen file fail from a chosen byte on, as they do on a disk with a
 * bad block or on a share or a stick that has gone away.
 *
 * READ_FAULT_FILE names the file; a descriptor is that file when it has the
 * same device and inode, whatever name or link it was opened by.
 * READ_FAULT_AT is the byte offset from which its reads fail (0 when the
 * variable is missing). A read that would cross that offset returns the
 * bytes before it, as a file system does; a read from it on fails with EIO.
 * Both variables are read at every read, so a test may set or change them
 * while the process runs; without READ_FAULT_FILE every read passes through.
 *
 * The forms wrapped are the ones a program calls: read, pread, readv and
 * their 64-bit and fortified forms (C++ streams read through read). The C
 * library's own stdio reads go to the system without passing through here. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE /* the shim defines read itself */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*read_function)(int, void*, size_t);
typedef ssize_t (*pread_function)(int, void*, size_t, off_t);
typedef ssize_t (*readv_function)(int, const struct iovec*, int);

static void* next(void** cache, const char* name) {
  void* found = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (found == NULL) {
    found = dlsym(RTLD_NEXT, name);
    __atomic_store_n(cache, found, __ATOMIC_RELEASE);
  }
  return found;
}

/* The offset from which reads of `fd` fail; -1 when `fd` is not the chosen
 * file. Leaves errno as it was. */
static long long fault_offset(int fd) {
  const char* file = getenv("READ_FAULT_FILE");
  if (file == NULL || *file == '\0') return -1;
  const int saved = errno;
  struct stat chosen;
  struct stat opened;
  long long at = -1;
  if (stat(file, &chosen) == 0 && fstat(fd, &opened) == 0 && chosen.st_dev == opened.st_dev &&
      chosen.st_ino == opened.st_ino) {
    const char* offset = getenv("READ_FAULT_AT");
    at = offset != NULL ? atoll(offset) : 0;
    if (at < 0) at = 0;
  }
  errno = saved;
  return at;
}

/* How many of `count` bytes at `position` may be read: all of them, the
 * part before the fault, or -1 (errno EIO) at or past it. */
static ssize_t allowed(long long at, long long position, size_t count) {
  if (at < 0 || position < 0) return (ssize_t)count;
  if (position >= at) {
    errno = EIO;
    return -1;
  }
  return (unsigned long long)(at - position) < count ? (ssize_t)(at - position) : (ssize_t)count;
}

static ssize_t read_at_most(int fd, void* buffer, size_t count, long long at) {
  static void* real;
  const ssize_t room = allowed(at, at < 0 ? 0 : lseek(fd, 0, SEEK_CUR), count);
  if (room < 0) return -1;
  return ((read_function)next(&real, "read"))(fd, buffer, (size_t)room);
}

ssize_t read(int fd, void* buffer, size_t count) { return read_at_most(fd, buffer, count, fault_offset(fd)); }

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size);
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
  if (count > size) abort(); /* what the fortified form does on an overflow */
  return read(fd, buffer, count);
}

#define PREAD(name)                                                                \
  ssize_t name(int fd, void* buffer, size_t count, off_t offset) {                 \
    static void* real;                                                             \
    const ssize_t room = allowed(fault_offset(fd), offset, count);                 \
    if (room < 0) return -1;                                                       \
    return ((pread_function)next(&real, #name))(fd, buffer, (size_t)room, offset); \
  }
PREAD(pread)
PREAD(pread64)

#define PREAD_CHK(name, plain)                                                  \
  ssize_t name(int fd, void* buffer, size_t count, off_t offset, size_t size);  \
  ssize_t name(int fd, void* buffer, size_t count, off_t offset, size_t size) { \
    if (count > size) abort();                                                  \
    return plain(fd, buffer, count, offset);                                    \
  }
PREAD_CHK(__pread_chk, pread)
PREAD_CHK(__pread64_chk, pread64)

/* A vector read that would cross the fault reads only the part before it. */
ssize_t readv(int fd, const struct iovec* vector, int count) {
  static void* real;
  const long long at = fault_offset(fd);
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += vector[i].iov_len;
  ssize_t room = allowed(at, at < 0 ? 0 : lseek(fd, 0, SEEK_CUR), total);
  if (room < 0) return -1;
  if ((size_t)room == total) return ((readv_function)next(&real, "readv"))(fd, vector, count);
  struct iovec cut[64];
  int used = 0;
  for (int i = 0; i < count && used < 64 && room > 0; ++i, ++used) {
    cut[used] = vector[i];
    if ((size_t)room < cut[used].iov_len) cut[used].iov_len = (size_t)room;
    room -= (ssize_t)cut[used].iov_len;
  }
  return ((readv_function)next(&real, "readv"))(fd, cut, used);
}
