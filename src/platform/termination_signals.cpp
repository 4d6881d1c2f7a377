/*
 * Turns signals into event-loop calls with a self-pipe: the handler writes the signal number as
 * one byte into a non-blocking pipe, and a notifier on the read end calls Drain in the event loop,
 * which empties the pipe and runs the callback once for however many signals came.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <csignal>

namespace platform {

namespace {

// The write end of the self-pipe; a signal handler may only write to it.
std::atomic<int> g_signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void OnSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  // The write does not block; when the pipe is full it fails, but the bytes already waiting still
  // wake the notifier.
  if (const int pipe = g_signalPipe.load(); pipe >= 0) [[maybe_unused]] auto ignored = write(pipe, &byte, 1);
}

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

class TerminationSignals::Impl {
 public:
  explicit Impl(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    // When no pipe can be made, no handlers are installed and the signals keep their default
    // actions.
    if (pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The pipe is published before the handlers are installed, so a signal arriving at once
    // already finds it.
    g_signalPipe = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
  }

  ~Impl() {
    // Default actions come back and the pipe is unpublished before its descriptors close, so no
    // handler writes to a closed or reused descriptor.
    for (int signal : kSignals) std::signal(signal, SIG_DFL);
    g_signalPipe = -1;
    notifier_.reset();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  void Drain() {
    unsigned char bytes[16];
    // Reads until the empty non-blocking pipe fails, so that several signals lead to one callback.
    while (read(fds_[0], bytes, sizeof bytes) > 0) {
    }
    if (onSignal_) onSignal_();
  }

  std::function<void()> onSignal_;
  std::array<int, 2> fds_{-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : impl_(std::make_unique<Impl>(std::move(onSignal))) {}

TerminationSignals::~TerminationSignals() = default;

}  // namespace platform
