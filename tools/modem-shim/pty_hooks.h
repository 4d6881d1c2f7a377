/* What the pseudo-terminal shims of this folder share (each is its own
 * preloadable library; both may be preloaded together):
 * - the next definition of a function a shim wraps;
 * - whether a descriptor is the device side of a pseudo-terminal, asked
 *   without fstat, which the output-queue shim wraps;
 * - the wrappers of every way a program opens a path (open, openat, their
 *   64-bit and fortified forms), which pass the call on and then hand its
 *   result to the shim's pty_shim_opened.
 * Everything but the wrappers stays inside each library. */
#ifndef PTY_HOOKS_H
#define PTY_HOOKS_H

#include <sys/types.h>

#define PTY_SHIM_INTERNAL __attribute__((visibility("hidden")))

/* The next definition of `name` after this library, looked up once into `cache`. */
PTY_SHIM_INTERNAL void* pty_shim_next(void** cache, const char* name);

/* 1 when `fd` is the device side of a pseudo-terminal (/dev/pts/N), with its
 * device number in `device`; else 0. */
PTY_SHIM_INTERNAL int pty_shim_device(int fd, dev_t* device);

/* Defined by each shim: called after every open with what it returned (a
 * descriptor, or -1). It must leave errno as it was. */
PTY_SHIM_INTERNAL void pty_shim_opened(int fd);

#endif
