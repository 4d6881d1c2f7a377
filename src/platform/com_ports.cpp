#include "platform/com_ports.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace platform {

namespace {

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
  return "/";
}

std::filesystem::path UserConfigFolder() {
  // The base directory specification ignores a relative XDG_CONFIG_HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
  return HomeFolder() / ".config";
}

}  // namespace

std::filesystem::path DefaultComDevice(std::uint8_t port) {
  if (port < 16) return "/dev/ttyUSB" + std::to_string(port);
  if (port < 32) return "/dev/ttyACM" + std::to_string(port - 16);
  return "/dev/ttyS" + std::to_string(port - 32);
}

std::filesystem::path ComPortLinkFolder() { return UserConfigFolder() / "Korvel" / "ports"; }

std::filesystem::path ComPortDevice(std::uint8_t port) {
  const auto link = ComPortLinkFolder() / ("COM" + std::to_string(port + 1));
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) return link;
  return DefaultComDevice(port);
}

}  // namespace platform
