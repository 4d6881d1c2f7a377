/*
 * Maps a serial port index to a device path. A symlink named COM<n+1> in the per-user ports folder
 * wins over the fixed default table.
 */
#include "platform/com_ports.h"

#include <string>
#include <system_error>

#include "platform/folders.h"

namespace platform {

std::filesystem::path DefaultComDevice(std::uint8_t port) {
  if (port < 16) return "/dev/ttyUSB" + std::to_string(port);
  // Port 20 gives /dev/ttyACM4, and port 40 gives /dev/ttyS8.
  if (port < 32) return "/dev/ttyACM" + std::to_string(port - 16);
  return "/dev/ttyS" + std::to_string(port - 32);
}

std::filesystem::path ComPortLinkFolder() {
  return std::filesystem::path(Folders::Special(SpecialFolder::AppData)) / "Korvel" / "ports";
}

std::filesystem::path ComPortDevice(std::uint8_t port) {
  const auto link = ComPortLinkFolder() / ("COM" + std::to_string(port + 1));
  std::error_code error;
  // With the error code, an unreadable folder reads as no link instead of throwing.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) return link;
  return DefaultComDevice(port);
}

}  // namespace platform
