/* A draining output queue for pseudo-terminals, preloaded into a process
 * (LD_PRELOAD), so that a program takes the path it takes on a real serial
 * port.
 *
 * A pseudo-terminal hands written bytes over at once: its output queue
 * (TIOCOUTQ) always reads as empty, and a program that waits for its bytes
 * to leave cannot be tried on one. For the device side of every
 * pseudo-terminal that is opened while OUTQ_SHIM=1 is in the environment
 * (the variable is read at each open), this shim
 * - keeps a queue of what was written to it that drains at the line's speed
 *   and framing (read from the line at each write): a UART's transmitter
 *   takes one byte after the other, each one character time long, and
 *   TIOCOUTQ reports the bytes it has not yet begun to send;
 * - empties the queue of the bytes not yet begun at a flush of the output
 *   (tcflush, TCFLSH with TCOFLUSH or TCIOFLUSH); the byte in progress ends;
 * - makes fstat report the device as a serial port (/dev/ttyS<n>, major 4),
 *   so that the program does not tell it from one.
 * The bytes themselves still go to the far end at once; the far end times
 * them at the line's speed (tools/adapter-sim).
 *
 * Independently, for the device side of every pseudo-terminal opened while
 * OUTQ_SHIM_WRITES names a file, the shim logs to that file what the program
 * did to the line and when (CLOCK_MONOTONIC nanoseconds, taken as the call
 * began), a line each:
 *   <ns> w <the bytes the write took, in hexadecimal>
 *   <ns> f <flags: 1 received side, 2 transmit side>   (a flush)
 *   <ns> q <the count answered>   (a TIOCOUTQ look at a draining queue)
 * The far end cannot see this exactly: the kernel moves written bytes across
 * a little later (on a busy machine now and then milliseconds later), and a
 * flush drops those it has not moved yet.
 *
 * The shim keeps MAX_DEVICES devices and forgets the one least recently
 * opened. For a test that looks them up: outq_shim_looks() counts the
 * TIOCOUTQ requests answered; outq_shim_use_clock() replaces the shim's
 * clock (the queues' draining and the log's times) with the test's own, in
 * nanoseconds, or with CLOCK_MONOTONIC again when given NULL, so that a
 * program waiting on the test's clock sees its queue drain on that clock. */
#define _GNU_SOURCE
#include <asm/termbits.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "pty_hooks.h"

int tcflush(int fd, int queue); /* <termios.h> cannot share a file with <asm/termbits.h> */

#define MAX_DEVICES 64
#define SERIAL_MAJOR 4
#define SERIAL_FIRST_MINOR 64

struct queue {
  dev_t device;
  int in_use;
  int drains;           /* OUTQ_SHIM: the output queue and the serial port's device number */
  int log_fd;           /* OUTQ_SHIM_WRITES: where the writes go, or -1 */
  long long free_at_ns; /* when the transmitter can begin the byte after the last one written */
  unsigned long opened; /* when last opened, in opens */
};

typedef long long (*clock_function)(void);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct queue queues[MAX_DEVICES];
static unsigned long opens;
static unsigned long looks;
static clock_function test_clock;

unsigned long outq_shim_looks(void);
unsigned long outq_shim_looks(void) { return __atomic_load_n(&looks, __ATOMIC_RELAXED); }

void outq_shim_use_clock(clock_function now);
void outq_shim_use_clock(clock_function now) { __atomic_store_n(&test_clock, now, __ATOMIC_RELEASE); }

static long long now_ns(void) {
  const clock_function replaced = __atomic_load_n(&test_clock, __ATOMIC_ACQUIRE);
  if (replaced != NULL) return replaced();
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The queue of `device` when the shim keeps one, with the lock held. */
static struct queue* queue_of(dev_t device) {
  for (int i = 0; i < MAX_DEVICES; ++i) {
    if (queues[i].in_use && queues[i].device == device) return &queues[i];
  }
  return NULL;
}

/* A queue that drains, of the pseudo-terminal behind `fd`, with the lock held. */
static struct queue* draining_queue_of(int fd) {
  dev_t device;
  if (!pty_shim_device(fd, &device)) return NULL;
  struct queue* queue = queue_of(device);
  return queue != NULL && queue->drains ? queue : NULL;
}

/* The slot of `device`, else a free one, else the one least recently opened;
 * with the lock held. */
static struct queue* slot_for(dev_t device) {
  struct queue* known = queue_of(device);
  if (known != NULL) return known;
  struct queue* oldest = &queues[0];
  for (int i = 0; i < MAX_DEVICES; ++i) {
    if (!queues[i].in_use) return &queues[i];
    if (queues[i].opened < oldest->opened) oldest = &queues[i];
  }
  return oldest;
}

/* Forgets what the slot held, with the lock held. */
static void release(struct queue* slot) {
  if (slot->in_use && slot->log_fd >= 0) close(slot->log_fd);
  slot->in_use = 0;
  slot->log_fd = -1;
}

static int open_log(const char* file) {
  static void* real;
  if (file == NULL || *file == '\0') return -1;
  return ((int (*)(const char*, int, ...))pty_shim_next(&real, "open"))(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                                                                        0600);
}

/* At each open of a pseudo-terminal's device side: what the variables ask
 * for it now. A device opened without them is forgotten. */
void pty_shim_opened(int fd) {
  const int saved = errno;
  dev_t device;
  if (pty_shim_device(fd, &device)) {
    const char* wanted = getenv("OUTQ_SHIM");
    const int drains = wanted != NULL && strcmp(wanted, "1") == 0;
    const int log_fd = open_log(getenv("OUTQ_SHIM_WRITES"));
    pthread_mutex_lock(&lock);
    struct queue* slot = slot_for(device);
    release(slot);
    if (drains || log_fd >= 0) {
      slot->device = device;
      slot->in_use = 1;
      slot->drains = drains;
      slot->log_fd = log_fd;
      slot->free_at_ns = 0;
      slot->opened = ++opens;
    }
    pthread_mutex_unlock(&lock);
  }
  errno = saved;
}

static int (*real_ioctl(void))(int, unsigned long, ...) {
  static void* cache;
  return (int (*)(int, unsigned long, ...))pty_shim_next(&cache, "ioctl");
}

/* Nanoseconds one character takes on the line of `fd`: start bit, data bits,
 * parity bit and stop bits; 0 when the line cannot be read. */
static long long character_ns(int fd) {
  struct termios2 line;
  if (real_ioctl()(fd, TCGETS2, &line) != 0 || line.c_ospeed == 0) return 0;
  static const int data_bits[] = {5, 6, 7, 8};
  const int bits = 1 + data_bits[(line.c_cflag & CSIZE) >> 4] + ((line.c_cflag & PARENB) ? 1 : 0) +
                   ((line.c_cflag & CSTOPB) ? 2 : 1);
  return bits * 1000000000LL / line.c_ospeed;
}

/* Bytes not yet begun at `now`: the last one begins a character time before
 * the transmitter is free. */
static int not_begun(const struct queue* queue, long long character, long long now) {
  if (character <= 0 || queue->free_at_ns - character <= now) return 0;
  return (int)((queue->free_at_ns - character - now + character - 1) / character);
}

static void drop_not_begun(int fd) {
  const long long character = character_ns(fd);
  pthread_mutex_lock(&lock);
  struct queue* queue = draining_queue_of(fd);
  if (queue != NULL) queue->free_at_ns -= not_begun(queue, character, now_ns()) * character;
  pthread_mutex_unlock(&lock);
}

/* One record to the write log: "<ns> <kind> <text>\n". */
static void log_record(int log_fd, long long at_ns, char kind, const char* text, size_t length) {
  static void* real;
  ssize_t (*const write_next)(int, const void*, size_t) =
      (ssize_t(*)(int, const void*, size_t))pty_shim_next(&real, "write");
  char head[40];
  const int head_length = snprintf(head, sizeof head, "%lld %c ", at_ns, kind);
  if (head_length <= 0) return;
  /* One write for the whole line, so that a reader never sees half of it
   * from another thread's record. */
  char* line = malloc((size_t)head_length + length + 1);
  if (line == NULL) return;
  memcpy(line, head, (size_t)head_length);
  memcpy(line + head_length, text, length);
  line[head_length + length] = '\n';
  write_next(log_fd, line, (size_t)head_length + length + 1);
  free(line);
}

static void log_write(int log_fd, long long at_ns, const void* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  char* hex = malloc(2 * count);
  if (hex == NULL) return;
  for (size_t i = 0; i < count; ++i) {
    hex[2 * i] = digits[((const unsigned char*)bytes)[i] >> 4];
    hex[2 * i + 1] = digits[((const unsigned char*)bytes)[i] & 0x0F];
  }
  log_record(log_fd, at_ns, 'w', hex, 2 * count);
  free(hex);
}

static void log_look(int log_fd, long long at_ns, int queued) {
  char count[16];
  const int length = snprintf(count, sizeof count, "%d", queued);
  if (length > 0) log_record(log_fd, at_ns, 'q', count, (size_t)length);
}

/* A flush of `which` (TCIFLUSH, TCOFLUSH, TCIOFLUSH) at `at_ns`, logged. */
static void log_flush(int fd, long long at_ns, long which) {
  dev_t device;
  if (!pty_shim_device(fd, &device)) return;
  const char* flags = which == TCIFLUSH ? "1" : which == TCOFLUSH ? "2" : which == TCIOFLUSH ? "3" : NULL;
  if (flags == NULL) return;
  pthread_mutex_lock(&lock);
  const struct queue* queue = queue_of(device);
  if (queue != NULL && queue->log_fd >= 0) log_record(queue->log_fd, at_ns, 'f', flags, 1);
  pthread_mutex_unlock(&lock);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static void* real;
  const long long called = now_ns();
  const ssize_t written = ((ssize_t(*)(int, const void*, size_t))pty_shim_next(&real, "write"))(fd, buffer, count);
  dev_t device;
  if (written <= 0 || !pty_shim_device(fd, &device)) return written;
  const int saved = errno;
  const long long character = character_ns(fd);
  pthread_mutex_lock(&lock);
  struct queue* queue = queue_of(device);
  if (queue != NULL && queue->drains) {
    const long long now = now_ns();
    const long long start = queue->free_at_ns > now ? queue->free_at_ns : now;
    queue->free_at_ns = start + written * character;
  }
  if (queue != NULL && queue->log_fd >= 0) log_write(queue->log_fd, called, buffer, (size_t)written);
  pthread_mutex_unlock(&lock);
  errno = saved;
  return written;
}

int tcflush(int fd, int which) {
  static void* real;
  const long long called = now_ns();
  const int result = ((int (*)(int, int))pty_shim_next(&real, "tcflush"))(fd, which);
  if (result != 0) return result;
  if (which == TCOFLUSH || which == TCIOFLUSH) drop_not_begun(fd);
  log_flush(fd, called, which);
  return result;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == TIOCOUTQ && argument != NULL) {
    const long long character = character_ns(fd);
    pthread_mutex_lock(&lock);
    const struct queue* queue = draining_queue_of(fd);
    const long long now = now_ns();
    const int queued = queue != NULL ? not_begun(queue, character, now) : -1;
    if (queued >= 0 && queue->log_fd >= 0) log_look(queue->log_fd, now, queued);
    pthread_mutex_unlock(&lock);
    if (queued >= 0) {
      __atomic_add_fetch(&looks, 1, __ATOMIC_RELAXED);
      *(int*)argument = queued;
      return 0;
    }
  }
  const long long called = now_ns();
  const int result = real_ioctl()(fd, request, argument);
  const long which = (long)argument;
  if (result != 0 || request != TCFLSH) return result;
  if (which == TCOFLUSH || which == TCIOFLUSH) drop_not_begun(fd);
  log_flush(fd, called, which);
  return result;
}

/* The device number a serial port would have, for a pseudo-terminal the shim keeps. */
static void disguise(int fd, struct stat* status) {
  dev_t device;
  if (!pty_shim_device(fd, &device)) return;
  pthread_mutex_lock(&lock);
  const struct queue* queue = queue_of(device);
  const int kept = queue != NULL && queue->drains;
  pthread_mutex_unlock(&lock);
  if (kept) status->st_rdev = makedev(SERIAL_MAJOR, SERIAL_FIRST_MINOR + minor(device) % 192);
}

int fstat(int fd, struct stat* status) {
  static void* real;
  const int result = ((int (*)(int, struct stat*))pty_shim_next(&real, "fstat"))(fd, status);
  if (result == 0) disguise(fd, status);
  return result;
}

int fstat64(int fd, struct stat64* status) {
  static void* real;
  const int result = ((int (*)(int, struct stat64*))pty_shim_next(&real, "fstat64"))(fd, status);
  if (result == 0) disguise(fd, (struct stat*)status);
  return result;
}
