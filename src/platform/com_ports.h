#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// Serial ports are known by number: port index n is "COM" n+1. The device of
// a port is named by a symlink "COM<n+1>" in ComPortLinkFolder(); a port
// without one takes the device of the default table.

// The default table: COM1-COM16 are /dev/ttyUSB0-15, COM17-COM32
// /dev/ttyACM0-15, COM33 and up /dev/ttyS0 and up.
std::filesystem::path DefaultComDevice(std::uint8_t port);

// "Korvel/ports" in the per-user application data folder ($XDG_CONFIG_HOME,
// else ~/.config).
std::filesystem::path ComPortLinkFolder();

// The path to open for port index `port`: the folder's link when there is one
// (even a link to nothing, which then fails to open), else the default table.
std::filesystem::path ComPortDevice(std::uint8_t port);

}  // namespace platform
