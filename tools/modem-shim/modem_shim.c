/* Modem lines for pseudo-terminals, preloaded into a process (LD_PRELOAD).
 *
 * A pseudo-terminal has no DTR, RTS, DSR or CTS: the kernel refuses the
 * modem-line requests on it. This shim answers them for the device side of
 * pseudo-terminals (/dev/pts/N) and leaves every other descriptor alone:
 * - TIOCMBIS, TIOCMBIC and TIOCMSET change DTR and RTS, each change is
 *   appended to the file named by MODEM_SHIM_LOG;
 * - TIOCMGET reports DTR and RTS as last set, and DSR, CTS, CD and RI as the
 *   file named by MODEM_SHIM_LINES says ("DSR=0 CTS=1"; a line not named,
 *   or no file, counts as on); the word EIO there makes TIOCMGET fail with
 *   EIO, as on a device whose modem status cannot be read.
 * The variables are read at every request, so a test may set them late.
 * DTR and RTS of a device go up at each open of it, as a serial port's open
 * raises them, so a reused /dev/pts/N starts afresh. The shim keeps the
 * lines of MAX_DEVICES devices and forgets the one least recently used.
 * The wrappers of open come from pty_hooks.c. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <time.h>

#include "pty_hooks.h"

#define MAX_DEVICES 256

struct device_lines {
  dev_t device;
  int bits;           /* TIOCM_DTR and TIOCM_RTS */
  unsigned long used; /* when last asked for, in requests */
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct device_lines devices[MAX_DEVICES];
static int device_count;
static unsigned long requests;

/* The lines of `device`, with the lock held; a device not known yet takes a
 * free slot, else the least recently used one, with its lines up. */
static struct device_lines* lines_of(dev_t device) {
  struct device_lines* slot = &devices[0];
  for (int i = 0; i < device_count; ++i) {
    if (devices[i].device == device) {
      devices[i].used = ++requests;
      return &devices[i];
    }
    if (devices[i].used < slot->used) slot = &devices[i];
  }
  if (device_count < MAX_DEVICES) slot = &devices[device_count++];
  slot->device = device;
  slot->bits = TIOCM_DTR | TIOCM_RTS;
  slot->used = ++requests;
  return slot;
}

/* After an open: a pseudo-terminal's device side starts with DTR and RTS up. */
void pty_shim_opened(int fd) {
  const int saved = errno;
  dev_t device;
  if (pty_shim_device(fd, &device)) {
    pthread_mutex_lock(&lock);
    lines_of(device)->bits = TIOCM_DTR | TIOCM_RTS;
    pthread_mutex_unlock(&lock);
  }
  errno = saved;
}

/* The input lines, or -1 when the status is to fail. */
static int input_lines(void) {
  int bits = TIOCM_DSR | TIOCM_CTS | TIOCM_CD | TIOCM_RI;
  const char* name = getenv("MODEM_SHIM_LINES");
  FILE* in = name != NULL ? fopen(name, "r") : NULL;
  if (in == NULL) return bits;
  char word[32];
  static const struct { const char* text; int bit; } off[] = {
      {"DSR=0", TIOCM_DSR}, {"CTS=0", TIOCM_CTS}, {"CD=0", TIOCM_CD}, {"RI=0", TIOCM_RI}};
  while (bits >= 0 && fscanf(in, "%31s", word) == 1) {
    for (size_t i = 0; i < sizeof off / sizeof off[0]; ++i) {
      if (strcmp(word, off[i].text) == 0) bits &= ~off[i].bit;
    }
    if (strcmp(word, "EIO") == 0) bits = -1;
  }
  fclose(in);
  return bits;
}

/* "<monotonic ns> <pts number> <request> <lines touched> DTR=<0|1> RTS=<0|1>" */
static void log_change(dev_t device, const char* request, int touched, int bits) {
  const char* name = getenv("MODEM_SHIM_LOG");
  FILE* out = name != NULL ? fopen(name, "a") : NULL;
  if (out == NULL) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(out, "%lld %u %s %s%s%s DTR=%d RTS=%d\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
          minor(device) + (major(device) - 136) * 256, request, (touched & TIOCM_DTR) ? "DTR" : "",
          (touched & TIOCM_DTR) && (touched & TIOCM_RTS) ? "," : "", (touched & TIOCM_RTS) ? "RTS" : "",
          (bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0);
  fclose(out);
}

/* 0 when answered, else the errno for the request. */
static int answer(dev_t device, unsigned long request, int* argument) {
  pthread_mutex_lock(&lock);
  struct device_lines* lines = lines_of(device);
  const int outputs = TIOCM_DTR | TIOCM_RTS;
  int inputs;
  switch (request) {
    case TIOCMGET:
      inputs = input_lines();
      if (inputs < 0) {
        pthread_mutex_unlock(&lock);
        return EIO;
      }
      *argument = lines->bits | inputs;
      break;
    case TIOCMBIS:
      lines->bits |= *argument & outputs;
      log_change(device, "TIOCMBIS", *argument & outputs, lines->bits);
      break;
    case TIOCMBIC:
      lines->bits &= ~(*argument & outputs);
      log_change(device, "TIOCMBIC", *argument & outputs, lines->bits);
      break;
    default: /* TIOCMSET */
      lines->bits = *argument & outputs;
      log_change(device, "TIOCMSET", outputs, lines->bits);
      break;
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  typedef int (*ioctl_function)(int, unsigned long, ...);
  static void* real_ioctl;
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const ioctl_function next = (ioctl_function)pty_shim_next(&real_ioctl, "ioctl");
  dev_t device;
  if ((request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET) && argument != NULL &&
      pty_shim_device(fd, &device)) {
    const int error = answer(device, request, (int*)argument);
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
  return next(fd, request, argument);
}
