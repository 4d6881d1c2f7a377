#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

using namespace std::chrono_literals;

// A UART's transmit FIFO: what the clocked line lets a write run ahead of it.
constexpr std::uint32_t kTransmitFifoBytes = 16;
// What a caller takes from the return of one write to the next write,
// generously: how long before its bytes have left the line a write returns.
constexpr auto kTurnAround = 500us;
// How often a write looks again at DSR, and the longest it sleeps between
// looks at a full output buffer.
constexpr auto kDsrLookInterval = 5ms;
constexpr auto kWritableLookInterval = 5ms;
// How often a write looks at the output queue of a line whose speed it does
// not know.
constexpr auto kUnknownLineLookInterval = 1ms;

// Unix98 pseudo-terminal devices (the /dev/pts side) have majors 136 to 143.
bool IsPseudoTerminal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const unsigned major = ::major(status.st_rdev);
  return major >= 136 && major <= 143;
}

bool HasNoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

std::optional<int> ModemBits(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) return bits;
  if (HasNoModemLines(errno)) return TIOCM_CTS | TIOCM_DSR;
  return std::nullopt;
}

// Lets go of a device that this port held exclusively. The exclusive mode
// belongs to the device, not to the descriptor: a pseudo-terminal would keep
// refusing others after the close. The lock goes with the descriptor.
void ReleaseDevice(int fd) {
  ioctl(fd, TIOCNXCL);
  ::close(fd);
}

WaitClock::TimePoint AtNs(std::int64_t ns) {
  return WaitClock::TimePoint(std::chrono::duration_cast<WaitClock::TimePoint::duration>(std::chrono::nanoseconds(ns)));
}

std::int64_t NsOf(WaitClock::TimePoint at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

struct SerialPort::WriteContext {
  int fd;
  std::int64_t characterNs;
  TimePoint deadline;
  std::uint64_t generation;
};

SerialPort::SerialPort(std::shared_ptr<WaitClock> clock) : clock_(std::move(clock)) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::filesystem::path& device) {
  Abort();
  std::unique_lock lock(handleLock_);
  if (fd_ >= 0) {
    ReleaseDevice(fd_);
    fd_ = -1;
  }
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock refuses a second holder, also one that runs as root; it comes
  // first, so that a device another holder has is left as it is. TIOCEXCL
  // then refuses every later open by another program (root excepted).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    ReleaseDevice(fd);
    return false;
  }
  clockedLine_ = IsPseudoTerminal(fd);
  lineFreeAtNs_ = 0;
  fd_ = fd;
  return true;
}

void SerialPort::Close() {
  Abort();
  std::unique_lock lock(handleLock_);
  if (fd_ < 0) return;
  ReleaseDevice(fd_);
  fd_ = -1;
}

bool SerialPort::HoldsDevice() const {
  std::shared_lock lock(handleLock_);
  return fd_ >= 0;
}

bool SerialPort::IsOpen() const {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  termios line{};
  if (tcgetattr(fd_, &line) != 0) return false;
  return ModemBits(fd_).has_value();
}

bool SerialPort::Configure(const LineSettings& settings) {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  bool ok = ApplyLineSettings(fd_, settings);
  {
    std::lock_guard guard(settingsLock_);
    settings_ = settings;
  }
  const auto drive = [this](int bit, bool on) {
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || HasNoModemLines(errno);
  };
  ok = drive(TIOCM_DTR, settings.handshake == Handshake::DtrDsr) && ok;
  ok = drive(TIOCM_RTS, settings.handshake == Handshake::RtsCts) && ok;
  return ok;
}

bool SerialPort::Purge(bool rx, bool tx) {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  if (tx) {
    Abort();
    lineFreeAtNs_ = 0;
  }
  if (!rx && !tx) return true;
  return tcflush(fd_, rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) == 0;
}

bool SerialPort::SetLine(ModemLine line, bool on) {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  int bit = line == ModemLine::DTR ? TIOCM_DTR : TIOCM_RTS;
  return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || HasNoModemLines(errno);
}

std::optional<std::uint32_t> SerialPort::ModemStatus() const {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return std::nullopt;
  const auto bits = ModemBits(fd_);
  if (!bits) return std::nullopt;
  std::uint32_t status = 0;
  if (*bits & TIOCM_CTS) status |= kModemCtsOn;
  if (*bits & TIOCM_DSR) status |= kModemDsrOn;
  if (*bits & TIOCM_RI) status |= kModemRingOn;
  if (*bits & TIOCM_CD) status |= kModemCarrierOn;
  return status;
}

IoResult SerialPort::Read(std::span<std::uint8_t> buffer) {
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return {};
  if (buffer.empty()) return {true, 0};
  const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
  if (got > 0) return {true, static_cast<std::uint32_t>(got)};
  if (got < 0) return {errno == EAGAIN || errno == EINTR, 0};
  // A raw line that reads without waiting returns 0 when nothing has come,
  // and so does a line that has been hung up or unplugged: only the second
  // refuses its settings.
  termios line{};
  return {tcgetattr(fd_, &line) == 0, 0};
}

IoResult SerialPort::Write(std::span<const std::uint8_t> data) {
  std::lock_guard serial(writeLock_);
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return {};
  LineSettings settings;
  {
    std::lock_guard guard(settingsLock_);
    settings = settings_;
  }
  WriteContext context{fd_, CharacterTimeNs(settings),
                       clock_->Now() + std::chrono::milliseconds(settings.writeTimeoutMs), 0};
  {
    std::lock_guard guard(abortLock_);
    context.generation = abortGeneration_;
  }
  const bool gated = settings.handshake == Handshake::DtrDsr;
  // Small pieces where the handshake or the clocked line must be able to stop
  // the write between bytes; otherwise the kernel takes all it can at once.
  const std::size_t pieceLimit = gated || clockedLine_ ? kTransmitFifoBytes : data.size();
  std::size_t sent = 0;
  bool ok = true;
  while (sent < data.size() && !Aborted(context.generation)) {
    if (gated && !WaitForDsr(context)) break;
    auto piece = static_cast<std::uint32_t>(std::min(pieceLimit, data.size() - sent));
    if (clockedLine_) {
      piece = WaitForRoomOnLine(context, piece);
      if (piece == 0) break;
    }
    const ssize_t written = ::write(context.fd, data.data() + sent, piece);
    if (written <= 0) {
      // Nothing taken (a full buffer, a signal, a count of 0) is tried again
      // only while the time-out leaves room for it.
      const int error = written < 0 ? errno : EAGAIN;
      const bool retry = error == EAGAIN || error == EINTR;
      if (retry && WaitWritable(context)) continue;
      ok = retry;  // a full buffer until the time-out is no failure
      break;
    }
    sent += static_cast<std::size_t>(written);
    if (clockedLine_) {
      lineFreeAtNs_ = std::max(NowNs(), lineFreeAtNs_.load()) + written * context.characterNs;
    } else if (gated && !WaitUntilSent(context)) {
      break;
    }
  }
  if (ok && !clockedLine_ && !WaitUntilSent(context)) {
    // What has not left by the time-out is not sent at all.
    sent -= std::min<std::size_t>(OutputQueued(), sent);
    DiscardOutput();
  }
  if (clockedLine_ && sent > 0) {
    // Until the bytes have left the line, but for the caller's turn-around:
    // a pause the caller takes after the write is then a pause on the line,
    // and a write that follows at once keeps the line busy. (Bytes that
    // entered the FIFO before the time-out still count as sent.)
    const auto leftAt = AtNs(lineFreeAtNs_.load()) - kTurnAround;
    SleepUntil(std::min(leftAt, context.deadline), context.generation);
  }
  return {ok, static_cast<std::uint32_t>(sent)};
}

bool SerialPort::Aborted(std::uint64_t generation) const {
  std::lock_guard guard(abortLock_);
  return abortGeneration_ != generation;
}

void SerialPort::Abort() {
  {
    std::lock_guard guard(abortLock_);
    ++abortGeneration_;
  }
  abortSignal_.notify_all();
}

bool SerialPort::SleepUntil(TimePoint until, std::uint64_t generation) {
  std::unique_lock guard(abortLock_);
  return !clock_->WaitUntil(abortSignal_, guard, until, [&] { return abortGeneration_ != generation; });
}

std::int64_t SerialPort::NowNs() const { return NsOf(clock_->Now()); }

bool SerialPort::WaitForDsr(const WriteContext& context) {
  for (;;) {
    const auto bits = ModemBits(context.fd);
    // A device whose status cannot be read lets the write itself report it.
    if (!bits || (*bits & TIOCM_DSR) != 0) return true;
    const auto now = clock_->Now();
    if (now >= context.deadline) return false;
    if (!SleepUntil(std::min(now + kDsrLookInterval, context.deadline), context.generation)) return false;
  }
}

bool SerialPort::WaitWritable(const WriteContext& context) {
  for (;;) {
    const auto now = clock_->Now();
    if (now >= context.deadline || Aborted(context.generation)) return false;
    const auto slice = std::min<TimePoint::duration>(context.deadline - now, kWritableLookInterval);
    pollfd watch{context.fd, POLLOUT, 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (ready > 0) return true;  // writable, or an error that the write will report
    if (ready < 0 && errno != EINTR) return true;
  }
}

std::uint32_t SerialPort::WaitForRoomOnLine(const WriteContext& context, std::uint32_t piece) {
  const std::int64_t now = NowNs();
  const std::int64_t freeAt = std::max(now, lineFreeAtNs_.load());
  const std::int64_t deadline = NsOf(context.deadline);
  // The FIFO has room for p characters from freeAt - (FIFO - p) * character time on.
  const auto entryOf = [&](std::uint32_t count) {
    return freeAt - static_cast<std::int64_t>(kTransmitFifoBytes - count) * context.characterNs;
  };
  while (piece > 0 && entryOf(piece) > std::max(now, deadline)) --piece;
  if (piece == 0) {
    SleepUntil(context.deadline, context.generation);
    return 0;
  }
  if (entryOf(piece) > now && !SleepUntil(AtNs(entryOf(piece)), context.generation)) return 0;
  return piece;
}

bool SerialPort::WaitUntilSent(const WriteContext& context) {
  for (;;) {
    const std::uint32_t queued = OutputQueued();
    if (queued == 0) return true;
    const auto now = clock_->Now();
    if (now >= context.deadline) return false;
    // Look again once the queued characters can have gone (one character
    // time at the least): a later look would keep the caller from handing
    // over its next bytes while the line runs idle.
    const auto needed = context.characterNs > 0
                            ? TimePoint::duration(std::chrono::nanoseconds(queued * context.characterNs))
                            : TimePoint::duration(kUnknownLineLookInterval);
    if (!SleepUntil(std::min(now + needed, context.deadline), context.generation)) return false;
  }
}

std::uint32_t SerialPort::OutputQueued() const {
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::uint32_t>(queued);
}

void SerialPort::DiscardOutput() { tcflush(fd_, TCOFLUSH); }

}  // namespace platform
