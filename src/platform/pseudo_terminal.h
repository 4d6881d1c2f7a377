#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/serial_line.h"

namespace platform {

// The far end of a serial line, for test peers: a pseudo-terminal pair whose
// device side (DevicePath) a program opens as if it were a serial port, while
// this object holds the controlling side and sees what the program does.
class PseudoTerminal {
 public:
  enum class PacketKind : std::uint8_t { Nothing, Data, Control, Hangup };
  struct Packet {
    PacketKind kind = PacketKind::Nothing;
    std::size_t count = 0;      // Data: bytes placed in the buffer
    std::uint8_t control = 0;   // Control: the kPacket* bits
  };
  // Control bits that packet mode reports (the device side flushed its
  // receive or transmit queue, output was stopped or started).
  static constexpr std::uint8_t kPacketFlushRead = 0x01;
  static constexpr std::uint8_t kPacketFlushWrite = 0x02;
  static constexpr std::uint8_t kPacketStop = 0x04;
  static constexpr std::uint8_t kPacketStart = 0x08;

  // Opens a new pair; the device side is not held open here.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool IsValid() const { return controller_ >= 0; }
  const std::filesystem::path& DevicePath() const { return device_; }

  // The line as the device side set it.
  std::optional<LineView> Line() const;
  // In packet mode every read is either data or a report of control events.
  bool SetPacketMode(bool on);
  // Waits up to `wait` for one packet: data the device side wrote (at most
  // buffer.size() bytes), a control report, or that no device side is open.
  Packet ReadPacket(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
  // Bytes for the device side to read; the count taken without waiting.
  std::size_t Write(std::span<const std::uint8_t> data);
  // Lets every user open the device side (for a check run without privileges).
  bool ShareDevice() const;
  // Closes the controlling side: for the device side the line has gone away.
  void Hangup();

 private:
  int controller_ = -1;
  bool packetMode_ = false;
  std::filesystem::path device_;
};

}  // namespace platform
