#include "links/serial_port_link.h"

#include "platform/com_ports.h"

namespace links {

namespace {

platform::Handshake HandshakeOf(TFlowControl flow) {
  switch (flow) {
    case TFlowControl::fcRtsCts:
      return platform::Handshake::RtsCts;
    case TFlowControl::fcDtrDsr:
      return platform::Handshake::DtrDsr;
    case TFlowControl::fcXonXoff:
      return platform::Handshake::XonXoff;
    default:
      return platform::Handshake::None;  // a value above 3 counts as none
  }
}

platform::Parity ParityOf(std::uint8_t code) {
  return code <= 4 ? static_cast<platform::Parity>(code) : platform::Parity::None;
}

platform::StopBits StopBitsOf(std::uint8_t code) {
  return code <= 2 ? static_cast<platform::StopBits>(code) : platform::StopBits::One;
}

}  // namespace

TCOMPortDriver::TCOMPortDriver(std::shared_ptr<platform::WaitClock> clock) : ComHandle(std::move(clock)) {}

TCOMPortDriver::~TCOMPortDriver() { Close(); }

std::uint32_t TCOMPortDriver::Read(std::span<std::uint8_t> Buffer) {
  const auto result = ComHandle.Read(Buffer);
  if (!result.ok) SetError();
  return result.count;
}

std::uint32_t TCOMPortDriver::Write(std::span<const std::uint8_t> Buffer) {
  const auto result = ComHandle.Write(Buffer);
  if (!result.ok) SetError();
  return result.count;
}

platform::LineSettings TCOMPortDriver::LineSettings() const {
  platform::LineSettings line;
  line.baudRate = BaudRates[BaudIndex()];
  line.dataBits = DataBits + 5;
  line.parity = ParityOf(Parity);
  line.stopBits = StopBitsOf(StopBits);
  line.handshake = HandshakeOf(FlowControl());
  line.xonChar = 0x11;
  line.xoffChar = 0x13;
  line.writeTimeoutMs = WriteTimeout();
  return line;
}

void TCOMPortDriver::ApplySettings() {
  if (!IsOpen()) return;
  // The result is not used: a line that refuses a setting keeps its old one.
  ComHandle.Configure(LineSettings());
  Purge(true, true);
  // The kernel's queues have fixed sizes; the write time-out went with the settings.
}

void TCOMPortDriver::GetModemStatus(std::uint32_t& Status) {
  Status = 0;
  if (!IsOpen()) return;
  if (const auto status = ComHandle.ModemStatus()) {
    Status = *status;
  } else {
    SetError();
  }
}

bool TCOMPortDriver::Open() {
  if (IsOpen()) return true;
  ComHandle.Open(platform::ComPortDevice(Port()));
  // A device that opens but does not work is let go again, not left held.
  if (ComHandle.HoldsDevice() && !ComHandle.IsOpen()) ComHandle.Close();
  const bool result = IsOpen() && TBaseComm::Open();
  ApplySettings();
  return result;
}

bool TCOMPortDriver::IsOpen() { return ComHandle.IsOpen(); }

TLinkKind TCOMPortDriver::GetKind() { return TLinkKind::lkCOM; }

void TCOMPortDriver::Close() {
  TBaseComm::Close();
  // Also a port whose device has gone away: it is released, not kept.
  ComHandle.Close();
}

void TCOMPortDriver::Purge(bool RX, bool TX) {
  if (!IsOpen()) return;
  if (!ComHandle.Purge(RX, TX)) SetError();
}

void TCOMPortDriver::SetDTR(bool On) {
  if (!IsOpen() || FlowControl() == TFlowControl::fcDtrDsr) return;
  if (!ComHandle.SetLine(platform::ModemLine::DTR, On)) SetError();
}

void TCOMPortDriver::SetRTS(bool On) {
  if (!IsOpen() || FlowControl() == TFlowControl::fcRtsCts) return;
  if (!ComHandle.SetLine(platform::ModemLine::RTS, On)) SetError();
}

void TCOMPortDriver::SetPort(std::uint8_t Value) {
  if (FPort.exchange(Value) == Value) return;
  if (IsOpen()) {
    Close();
    Open();
  }
}

}  // namespace links
