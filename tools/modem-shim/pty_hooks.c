/* The pieces the pseudo-terminal shims share (pty_hooks.h). */
#define _GNU_SOURCE
#undef _FORTIFY_SOURCE /* the shims define open themselves */
#include "pty_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* The first call for a name stores the dlsym result in the caller's own static slot, and later
   calls only load it. A NULL result is never kept, so a name that cannot be found is looked up
   again at every call. */
void* pty_shim_next(void** cache, const char* name) {
  void* next = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (next == NULL) {
    next = dlsym(RTLD_NEXT, name);
    __atomic_store_n(cache, next, __ATOMIC_RELEASE);
  }
  return next;
}

/* fstatat with an empty path reads the descriptor itself: the true device
 * number, also while the output-queue shim disguises what fstat reports. */
int pty_shim_device(int fd, dev_t* device) {
  struct stat status;
  /* With AT_EMPTY_PATH and an empty path, fstatat reads the descriptor itself. A negative
     descriptor, a failed fstatat or anything that is not a character device gives 0 and leaves
     `device` untouched. */
  if (fd < 0 || fstatat(fd, "", &status, AT_EMPTY_PATH) != 0 || !S_ISCHR(status.st_mode)) return 0;
  *device = status.st_rdev;
  /* Majors 136 to 143 are the Linux pseudo-terminal device sides. For other character devices,
     `device` is still filled in but 0 is returned. The modem shim's log turns major 137, minor 5
     into pts 261, as (137 - 136) * 256 + 5. */
  return major(status.st_rdev) >= 136 && major(status.st_rdev) <= 143;
}

/* O_TMPFILE shares bits with O_DIRECTORY, so the whole mask must match; a bare O_DIRECTORY open
   takes no mode. */
static int needs_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

/* The mode argument, which only a creating open has. */
#define SHIM_MODE(flags, mode)           \
  int mode = 0;                          \
  if (needs_mode(flags)) {               \
    va_list arguments;                   \
    va_start(arguments, flags);          \
    mode = va_arg(arguments, int);       \
    va_end(arguments);                   \
  }

/* Passes an open on and hands its result to the shim. */
static int opened(int fd) {
  /* Also runs for a failed open with -1, so the shim must keep errno for the caller to see the
     open's own error. */
  pty_shim_opened(fd);
  return fd;
}

/* When the flags need no mode, 0 is passed on instead of reading a variadic argument that the
   caller never gave. */
#define SHIM_OPEN(name)                                                           \
  int name(const char* path, int flags, ...) {                                    \
    typedef int (*function)(const char*, int, ...);                               \
    static void* real;                                                            \
    SHIM_MODE(flags, mode)                                                        \
    return opened(((function)pty_shim_next(&real, #name))(path, flags, mode));    \
  }

#define SHIM_OPENAT(name)                                                                 \
  int name(int folder, const char* path, int flags, ...) {                                \
    typedef int (*function)(int, const char*, int, ...);                                  \
    static void* real;                                                                    \
    SHIM_MODE(flags, mode)                                                                \
    return opened(((function)pty_shim_next(&real, #name))(folder, path, flags, mode));    \
  }

/* The fortified forms, which take no mode. */
#define SHIM_OPEN_2(name)                                                     \
  int name(const char* path, int flags) {                                     \
    typedef int (*function)(const char*, int);                                \
    static void* real;                                                        \
    return opened(((function)pty_shim_next(&real, #name))(path, flags));      \
  }

#define SHIM_OPENAT_2(name)                                                           \
  int name(int folder, const char* path, int flags) {                                 \
    typedef int (*function)(int, const char*, int);                                   \
    static void* real;                                                                \
    return opened(((function)pty_shim_next(&real, #name))(folder, path, flags));      \
  }

/* These are declared here because this file turns off fortification. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int folder, const char* path, int flags);
int __openat64_2(int folder, const char* path, int flags);

/* Eight entry points cover plain, at-folder, 64-bit and fortified opens. Whichever one a program
   is built to call, the shim's pty_shim_opened sees the descriptor. */
SHIM_OPEN(open)
SHIM_OPEN(open64)
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)
SHIM_OPEN_2(__open_2)
SHIM_OPEN_2(__open64_2)
SHIM_OPENAT_2(__openat_2)
SHIM_OPENAT_2(__openat64_2)
