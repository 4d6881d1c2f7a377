#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace testsupport {

// While it lives, XDG_CONFIG_HOME and HOME point into a fresh temporary
// folder, so the serial link finds its COM links there and never falls back
// to a real device of the default table for a port that is linked.
class PortSandbox {
 public:
  PortSandbox();
  ~PortSandbox();
  PortSandbox(const PortSandbox&) = delete;
  PortSandbox& operator=(const PortSandbox&) = delete;

  // Makes port index `port` (COM port+1) name `device`.
  void LinkPort(std::uint8_t port, const std::filesystem::path& device) const;
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::optional<std::string> savedConfig_;
  std::optional<std::string> savedHome_;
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
