#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "support/home_sandbox.h"

namespace testsupport {

// A home sandbox in which serial ports can be linked to chosen devices: the
// serial link finds its COM links there and never falls back to a real
// device of the default table for a port that is linked.
class PortSandbox : public HomeSandbox {
 public:
  PortSandbox();

  // Makes port index `port` (COM port+1) name `device`.
  void LinkPort(std::uint8_t port, const std::filesystem::path& device) const;
};

// What the far end of a pseudo-terminal got.
struct FarEndCapture {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> controls;  // packet-mode control reports, in order
  bool hangup = false;                 // no device side was open
};

// Reads from the far end until `count` bytes have come, the device side is
// not open, or `within` has passed.
FarEndCapture CaptureFarEnd(platform::PseudoTerminal& pty, std::size_t count, std::chrono::milliseconds within);

}  // namespace testsupport
