/*
 * Links COM names in the sandbox's link folder to chosen device files, and reads a
 * pseudo-terminal's far end until enough data has come, the device side hangs up, or a deadline
 * passes.
 */
#include "support/port_sandbox.h"

#include <array>
#include <string>

#include "platform/com_ports.h"

namespace testsupport {

PortSandbox::PortSandbox() { std::filesystem::create_directories(platform::ComPortLinkFolder()); }

void PortSandbox::LinkPort(std::uint8_t port, const std::filesystem::path& device) const {
  // Port indexes count from 0 and COM names from 1, so port 0 gives COM1.
  const auto link = platform::ComPortLinkFolder() / ("COM" + std::to_string(port + 1));
  // An earlier link is removed first so a port can be linked again, since create_symlink fails
  // when the name exists.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(device, link);
}

FarEndCapture CaptureFarEnd(platform::PseudoTerminal& pty, std::size_t count, std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  FarEndCapture capture;
  std::array<std::uint8_t, 4096> buffer{};
  const auto deadline = Clock::now() + within;
  while (capture.bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is worked out again each round, so control packets do not stretch the overall
    // wait.
    if (left.count() <= 0) break;
    const auto packet = pty.ReadPacket(buffer, left);
    using Kind = platform::PseudoTerminal::PacketKind;
    if (packet.kind == Kind::Hangup) {
      capture.hangup = true;
      break;
    }
    if (packet.kind == Kind::Data) capture.bytes.insert(capture.bytes.end(), buffer.begin(), buffer.begin() + packet.count);
    if (packet.kind == Kind::Control) capture.controls.push_back(packet.control);
  }
  return capture;
}

}  // namespace testsupport
