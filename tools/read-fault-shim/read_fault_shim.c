/* Read, write and sync faults on demand, preloaded into a process
 * (LD_PRELOAD): the reads of one chosen file fail from a chosen byte on, as
 * they do on a disk with a bad block or on a share or a stick that has gone
 * away; or the process stops there once, so that a test can act at a known
 * point of its reading; its syncs fail; or it dies at its first write into
 * the chosen file.
 *
 * READ_FAULT_FILE names the file; a descriptor is that file when it has the
 * same device and inode, whatever name or link it was opened by.
 * READ_FAULT_AT is the byte offset from which its reads fail (0 when the
 * variable is missing). A read that would cross that offset returns the
 * bytes before it, as a file system does; a read from it on fails with EIO.
 * READ_FAULT_STOP=1: a read that the fault would cut short or fail instead
 * stops the process (SIGSTOP), the first time only; once continued, that
 * read and every later one pass through untouched.
 * FSYNC_FAULT=1: every fsync and fdatasync fails with EIO and syncs nothing.
 * FSYNC_STOP=1: the first fsync or fdatasync stops the process (SIGSTOP)
 * before it syncs; continued, it goes on as any other.
 * WRITE_FAULT_KILL=1: the first write into the chosen file kills the
 * process (SIGKILL) before a byte of it is written.
 * Every variable is read at every call, so a test may set or change them
 * while the process runs; without READ_FAULT_FILE every read and write
 * passes through.
 *
 * The forms wrapped are the ones a program calls: read, pread, readv, write,
 * pwrite, writev, pwritev, pwritev2 and their 64-bit and fortified forms (C++
 * streams read and write through read and write), copy_file_range, fsync and
 * fdatasync. The C library's own internal calls (stdio, posix_fallocate's
 * fallback) go to the system without passing through here. */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE /* the shim defines read itself */
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*read_function)(int, void*, size_t);
typedef ssize_t (*pread_function)(int, void*, size_t, off_t);
typedef ssize_t (*vector_function)(int, const struct iovec*, int);
typedef ssize_t (*write_function)(int, const void*, size_t);
typedef ssize_t (*pwrite_function)(int, const void*, size_t, off_t);
typedef ssize_t (*pwritev_function)(int, const struct iovec*, int, off_t);
typedef ssize_t (*pwritev2_function)(int, const struct iovec*, int, off_t, int);
typedef ssize_t (*copy_function)(int, off_t*, int, off_t*, size_t, unsigned int);
typedef int (*sync_function)(int);

/* Set once the process has stopped at a read: from then on reads pass. */
static int stopped_once;

static void* next(void** cache, const char* name) {
  void* found = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (found == NULL) {
    found = dlsym(RTLD_NEXT, name);
    __atomic_store_n(cache, found, __ATOMIC_RELEASE);
  }
  return found;
}

static int switched_on(const char* variable) {
  const char* value = getenv(variable);
  return value != NULL && strcmp(value, "1") == 0;
}

/* Whether `fd` is the chosen file. Leaves errno as it was. */
static int is_chosen(int fd) {
  const char* file = getenv("READ_FAULT_FILE");
  if (file == NULL || *file == '\0') return 0;
  const int saved = errno;
  struct stat chosen;
  struct stat opened;
  const int same = stat(file, &chosen) == 0 && fstat(fd, &opened) == 0 && chosen.st_dev == opened.st_dev &&
                   chosen.st_ino == opened.st_ino;
  errno = saved;
  return same;
}

/* The offset from which reads of `fd` fail; -1 when `fd` is not the chosen
 * file or its reads pass after a stop. Leaves errno as it was. */
static long long fault_offset(int fd) {
  if (__atomic_load_n(&stopped_once, __ATOMIC_ACQUIRE) || !is_chosen(fd)) return -1;
  const char* offset = getenv("READ_FAULT_AT");
  const long long at = offset != NULL ? atoll(offset) : 0;
  return at < 0 ? 0 : at;
}

/* Under READ_FAULT_STOP, stops the process the first time (false when the
 * fault applies instead). A read racing the stop on another thread passes. */
static int stop_instead(void) {
  if (!switched_on("READ_FAULT_STOP")) return 0;
  if (__atomic_exchange_n(&stopped_once, 1, __ATOMIC_ACQ_REL) == 0) {
    const int saved = errno;
    raise(SIGSTOP);
    errno = saved;
  }
  return 1;
}

/* How many of `count` bytes at `position` may be read: all of them, the
 * part before the fault, or -1 (errno EIO) at or past it. */
static ssize_t allowed(long long at, long long position, size_t count) {
  if (at < 0 || position < 0) return (ssize_t)count;
  if (position < at && (unsigned long long)(at - position) >= count) return (ssize_t)count;
  if (stop_instead()) return (ssize_t)count;
  if (position >= at) {
    errno = EIO;
    return -1;
  }
  return (ssize_t)(at - position);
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
  if ((size_t)room == total) return ((vector_function)next(&real, "readv"))(fd, vector, count);
  struct iovec cut[64];
  int used = 0;
  for (int i = 0; i < count && used < 64 && room > 0; ++i, ++used) {
    cut[used] = vector[i];
    if ((size_t)room < cut[used].iov_len) cut[used].iov_len = (size_t)room;
    room -= (ssize_t)cut[used].iov_len;
  }
  return ((vector_function)next(&real, "readv"))(fd, cut, used);
}

/* Under WRITE_FAULT_KILL, a write into the chosen file ends the process
 * here, before the system has seen the write. */
static void kill_before_writing(int fd) {
  if (!switched_on("WRITE_FAULT_KILL") || !is_chosen(fd)) return;
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static void* real;
  kill_before_writing(fd);
  return ((write_function)next(&real, "write"))(fd, buffer, count);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
  static void* real;
  kill_before_writing(fd);
  return ((vector_function)next(&real, "writev"))(fd, vector, count);
}

#define PWRITE(name)                                                         \
  ssize_t name(int fd, const void* buffer, size_t count, off_t offset) {     \
    static void* real;                                                       \
    kill_before_writing(fd);                                                 \
    return ((pwrite_function)next(&real, #name))(fd, buffer, count, offset); \
  }
PWRITE(pwrite)
PWRITE(pwrite64)

#define PWRITEV(name)                                                         \
  ssize_t name(int fd, const struct iovec* vector, int count, off_t offset) { \
    static void* real;                                                        \
    kill_before_writing(fd);                                                  \
    return ((pwritev_function)next(&real, #name))(fd, vector, count, offset); \
  }
PWRITEV(pwritev)
PWRITEV(pwritev64)

#define PWRITEV2(name)                                                                   \
  ssize_t name(int fd, const struct iovec* vector, int count, off_t offset, int flags) { \
    static void* real;                                                                   \
    kill_before_writing(fd);                                                             \
    return ((pwritev2_function)next(&real, #name))(fd, vector, count, offset, flags);    \
  }
PWRITEV2(pwritev2)
PWRITEV2(pwritev64v2)

ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, size_t count, unsigned int flags) {
  static void* real;
  kill_before_writing(to);
  return ((copy_function)next(&real, "copy_file_range"))(from, fromOffset, to, toOffset, count, flags);
}

/* Under FSYNC_STOP, the first sync of the process stops it (SIGSTOP)
 * before it syncs; continued, it syncs as any other. */
static int sync_stopped_once;
static void stop_at_first_sync(void) {
  if (!switched_on("FSYNC_STOP") || __atomic_exchange_n(&sync_stopped_once, 1, __ATOMIC_ACQ_REL) != 0) return;
  const int saved = errno;
  raise(SIGSTOP);
  errno = saved;
}

/* Under FSYNC_FAULT, a sync fails as on a device that lost the data. */
#define SYNC(name)                                  \
  int name(int fd) {                                \
    static void* real;                              \
    stop_at_first_sync();                           \
    if (switched_on("FSYNC_FAULT")) {               \
      errno = EIO;                                  \
      return -1;                                    \
    }                                               \
    return ((sync_function)next(&real, #name))(fd); \
  }
SYNC(fsync)
SYNC(fdatasync)
