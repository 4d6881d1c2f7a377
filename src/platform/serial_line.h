#pragma once

#include <cstdint>
#include <optional>

namespace platform {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };
enum class Handshake : std::uint8_t { None, RtsCts, DtrDsr, XonXoff };

// Everything a settings push gives a serial line at once.
struct LineSettings {
  std::uint32_t baudRate = 9600;
  std::uint8_t dataBits = 8;  // 5 to 8
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::Two;
  Handshake handshake = Handshake::None;
  std::uint8_t xonChar = 0x11;
  std::uint8_t xoffChar = 0x13;
  // Total time one write may take, in milliseconds; 0 means "do not wait".
  std::uint32_t writeTimeoutMs = 300;
};

// A line as the kernel holds it, read back from either end of the line.
struct LineView {
  std::uint32_t baudRate = 0;
  std::uint8_t dataBits = 0;
  Parity parity = Parity::None;
  bool twoStopBits = false;
  bool rtsCts = false;
  bool xonXoff = false;  // both directions
  std::uint8_t xonChar = 0;
  std::uint8_t xoffChar = 0;
  // No translation, echo, signals or line editing, and reads that never wait.
  bool raw = false;
};

// Puts the line on `fd` into the raw mode and the framing, speed and
// handshake of `settings` (any speed, also those without a B constant).
// Does not touch the modem lines.
bool ApplyLineSettings(int fd, const LineSettings& settings);

// The line of `fd` as the kernel holds it. On the controlling side of a
// pseudo-terminal this is the line the device side set.
std::optional<LineView> ReadLineSettings(int fd);

// Nanoseconds one character takes on the line: start bit, data bits, parity
// bit and stop bits at the speed of `settings`.
std::int64_t CharacterTimeNs(const LineSettings& settings);

}  // namespace platform
