/*
 * Holds the controlling side of a pseudo-terminal pair. The constructor opens and unlocks it and
 * records the device path. ReadPacket and Write move bytes through the non-blocking descriptor.
 * Hangup, which the destructor also runs, closes it. With no descriptor, Line, SetPacketMode,
 * ReadPacket and Write report nothing, false, Hangup or zero.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

PseudoTerminal::PseudoTerminal() {
  // O_NOCTTY keeps the pair from becoming this process's controlling terminal. O_NONBLOCK makes a
  // read without data return EAGAIN instead of waiting.
  const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (controller < 0) return;
  std::array<char, 128> name{};
  // Any failure here closes the descriptor and leaves controller_ at -1, so IsValid is false.
  if (grantpt(controller) != 0 || unlockpt(controller) != 0 || ptsname_r(controller, name.data(), name.size()) != 0) {
    ::close(controller);
    return;
  }
  controller_ = controller;
  device_ = name.data();
}

PseudoTerminal::~PseudoTerminal() { Hangup(); }

std::optional<LineView> PseudoTerminal::Line() const {
  if (controller_ < 0) return std::nullopt;
  return ReadLineSettings(controller_);
}

bool PseudoTerminal::SetPacketMode(bool on) {
  int flag = on ? 1 : 0;
  if (controller_ < 0 || ioctl(controller_, TIOCPKT, &flag) != 0) return false;
  packetMode_ = on;
  return true;
}

PseudoTerminal::Packet PseudoTerminal::ReadPacket(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
  if (controller_ < 0) return {PacketKind::Hangup};
  pollfd watch{controller_, POLLIN, 0};
  const int ready = poll(&watch, 1, static_cast<int>(wait.count()));
  // A timeout (0) and a poll error both come back as Nothing.
  if (ready <= 0) return {};
  // The extra byte holds the status byte that packet mode puts before the data, so a full buffer
  // of data still fits.
  std::vector<std::uint8_t> raw(buffer.size() + 1);
  const std::size_t room = packetMode_ ? raw.size() : buffer.size();
  const ssize_t got = ::read(controller_, raw.data(), room);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return {};
  // EIO: no device side is open (never yet, or no longer).
  if (got <= 0) return {PacketKind::Hangup};
  if (!packetMode_) {
    std::memcpy(buffer.data(), raw.data(), static_cast<std::size_t>(got));
    return {PacketKind::Data, static_cast<std::size_t>(got)};
  }
  // A non-zero status byte is a control report, returned with count 0 and the kPacket* bits.
  if (raw[0] != 0) return {PacketKind::Control, 0, raw[0]};
  std::memcpy(buffer.data(), raw.data() + 1, static_cast<std::size_t>(got - 1));
  return {PacketKind::Data, static_cast<std::size_t>(got - 1)};
}

std::size_t PseudoTerminal::Write(std::span<const std::uint8_t> data) {
  if (controller_ < 0) return 0;
  const ssize_t written = ::write(controller_, data.data(), data.size());
  // A failed write, including EAGAIN on a full queue, gives 0 rather than a negative count.
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// Fails when the path is empty or chmod is refused.
bool PseudoTerminal::ShareDevice() const { return !device_.empty() && chmod(device_.c_str(), 0666) == 0; }

void PseudoTerminal::Hangup() {
  if (controller_ < 0) return;
  ::close(controller_);
  controller_ = -1;
}

}  // namespace platform
