#pragma once

#include <atomic>
#include <cstdint>

#include "links/base_link.h"
#include "platform/serial_port.h"

namespace links {

// The link over a serial port, known by its index: Port 0 is COM1, 255 is
// COM256 (see platform/com_ports.h for the device of each number). The port
// is held exclusively while open. Every settings push also empties both
// queues and drops DTR and RTS unless the handshake holds them.
class TCOMPortDriver : public TBaseComm {
 public:
  // The port's writes wait on `clock`.
  explicit TCOMPortDriver(std::shared_ptr<platform::WaitClock> clock = platform::SystemWaitClock());
  ~TCOMPortDriver() override;

  // What has arrived, at once; a failed read sets the error flag.
  std::uint32_t Read(std::span<std::uint8_t> Buffer) override;
  // Returns when the bytes have left or WriteTimeout ms have passed (then
  // with the part that left); a failed write sets the error flag.
  std::uint32_t Write(std::span<const std::uint8_t> Buffer) override;
  void ApplySettings() override;
  void GetModemStatus(std::uint32_t& Status) override;
  // Opens COM Port+1 and pushes every setting; an open port stays as it is.
  bool Open() override;
  bool IsOpen() override;
  TLinkKind GetKind() override;
  void Close() override;
  void Purge(bool RX, bool TX) override;
  // Drive the line unless the handshake holds it; nothing on a closed port.
  void SetDTR(bool On) override;
  void SetRTS(bool On) override;

  // A new number moves an open link to the new port; on a closed link it is
  // only stored.
  void SetPort(std::uint8_t Value);
  std::uint8_t Port() const { return FPort; }

 private:
  platform::LineSettings LineSettings() const;

  std::atomic<std::uint8_t> FPort{0};
  platform::SerialPort ComHandle;
};

}  // namespace links
