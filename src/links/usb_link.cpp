/*
 * Drives an FTDI adapter through the FT table of D2XX entry points. If the library does not load,
 * the table keeps its stubs and every call simply returns a failure status. Reads, writes,
 * settings, purges and line changes hold handleLock_ shared while they use FTHandle; Open, Close
 * and the OpenBy paths hold it exclusively while they replace FTHandle. Open tries the serial
 * number, then the description, and only after that opens the base link and pushes the settings.
 */
#include "links/usb_link.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8_text.h"

namespace links {

namespace {

// Any value other than the three handshakes maps to no flow control.
d2xx::USHORT FlowCodeOf(TFlowControl flow) {
  switch (flow) {
    case TFlowControl::fcRtsCts: return d2xx::FT_FLOW_RTS_CTS;
    case TFlowControl::fcDtrDsr: return d2xx::FT_FLOW_DTR_DSR;
    case TFlowControl::fcXonXoff: return d2xx::FT_FLOW_XON_XOFF;
    default: return d2xx::FT_FLOW_NONE;
  }
}

}  // namespace

TUSBPortDriver::TUSBPortDriver() {
  if (LibHandle.Load(LibraryName)) LoadFTEntryPoints(FT, LibHandle);
}

TUSBPortDriver::~TUSBPortDriver() { Close(); }

std::uint32_t TUSBPortDriver::Read(std::span<std::uint8_t> Buffer) {
  std::shared_lock lock(handleLock_);
  d2xx::DWORD queued = 0;
  // A failed queue query, including the stub's answer, counts as an error and reads nothing.
  if (FT.FT_GetQueueStatus(FTHandle, &queued) != d2xx::FT_OK) {
    SetError();
    return 0;
  }
  // Asking for no more than is queued keeps FT_Read from waiting: with 10 bytes queued and a
  // 64-byte buffer, wanted is 10.
  const auto wanted = static_cast<d2xx::DWORD>(std::min<std::size_t>(Buffer.size(), queued));
  if (wanted == 0) return 0;
  d2xx::DWORD got = 0;
  if (FT.FT_Read(FTHandle, Buffer.data(), wanted, &got) != d2xx::FT_OK) SetError();
  return got;
}

std::uint32_t TUSBPortDriver::Write(std::span<const std::uint8_t> Buffer) {
  std::shared_lock lock(handleLock_);
  d2xx::DWORD written = 0;
  // The library's interface takes a non-const buffer; it only reads it.
  const auto status = FT.FT_Write(FTHandle, const_cast<std::uint8_t*>(Buffer.data()),
                                  static_cast<d2xx::DWORD>(Buffer.size()), &written);
  if (status != d2xx::FT_OK) SetError();
  return written;
}

void TUSBPortDriver::ApplySettings() {
  std::shared_lock lock(handleLock_);
  // A handle that fails the queue query gets nothing; Open pushes the stored values once it
  // succeeds.
  if (!HandleWorks()) return;
  FT.FT_SetBaudRate(FTHandle, BaudRates[BaudIndex()]);
  // DataBits is kept as an offset from 5, so a code of 3 gives 8 data bits; the stop-bit and
  // parity codes pass through unchanged.
  FT.FT_SetDataCharacteristics(FTHandle, DataBits + 5, StopBits, Parity);
  FT.FT_SetFlowControl(FTHandle, FlowCodeOf(FlowControl()), 0x11, 0x13);
  // A 100 ms read time-out and the link's write time-out, both in milliseconds.
  FT.FT_SetTimeouts(FTHandle, 100, WriteTimeout());
}

void TUSBPortDriver::GetModemStatus(std::uint32_t& Status) {
  std::shared_lock lock(handleLock_);
  d2xx::ULONG status = 0;
  if (FT.FT_GetModemStatus(FTHandle, &status) != d2xx::FT_OK) SetError();
  // Status is written even after a failure; the stubs write no out argument, so without the
  // library it reads 0.
  Status = status;
}

bool TUSBPortDriver::Open() {
  bool opened = false;
  {
    std::unique_lock lock(handleLock_);
    if (HandleWorks()) return true;
    // Copied once, so an assignment from another thread cannot change mid-call which adapter this
    // Open looks for.
    const std::string serialNumber = SerialNumber.Get();
    const std::string description = Description.Get();
    // An empty name is never tried; with both names empty, Open returns false and the base link
    // stays closed.
    if (!serialNumber.empty()) opened = OpenBy(serialNumber, d2xx::FT_OPEN_BY_SERIAL_NUMBER);
    if (!opened && !description.empty()) opened = OpenBy(description, d2xx::FT_OPEN_BY_DESCRIPTION);
  }
  // This runs after the exclusive hold is released, because ApplySettings takes the same
  // shared_mutex in shared mode and this thread could not take it again while holding it
  // exclusively.
  const bool result = opened && TBaseComm::Open();
  ApplySettings();
  return result;
}

bool TUSBPortDriver::IsOpen() {
  std::shared_lock lock(handleLock_);
  return HandleWorks();
}

bool TUSBPortDriver::HandleWorks() {
  d2xx::DWORD queued = 0;
  return FT.FT_GetQueueStatus(FTHandle, &queued) == d2xx::FT_OK;
}

TLinkKind TUSBPortDriver::GetKind() { return TLinkKind::lkUSB; }

void TUSBPortDriver::Close() {
  // The base link closes first, outside the lock; the exclusive hold then waits for any call still
  // using the handle before closing it.
  TBaseComm::Close();
  std::unique_lock lock(handleLock_);
  FT.FT_Close(FTHandle);
  FTHandle = nullptr;
}

void TUSBPortDriver::Purge(bool RX, bool TX) {
  std::shared_lock lock(handleLock_);
  if (RX) FT.FT_Purge(FTHandle, d2xx::FT_PURGE_RX);
  if (TX) FT.FT_Purge(FTHandle, d2xx::FT_PURGE_TX);
}

void TUSBPortDriver::SetDTR(bool On) {
  // Under the DTR/DSR handshake the handshake owns DTR, so the call returns before taking the
  // lock.
  if (FlowControl() == TFlowControl::fcDtrDsr) return;
  std::shared_lock lock(handleLock_);
  (On ? FT.FT_SetDtr : FT.FT_ClrDtr)(FTHandle);
}

void TUSBPortDriver::SetRTS(bool On) {
  if (FlowControl() == TFlowControl::fcRtsCts) return;
  std::shared_lock lock(handleLock_);
  (On ? FT.FT_SetRts : FT.FT_ClrRts)(FTHandle);
}

void TUSBPortDriver::SetOpenArg(const std::string& S) {
  std::unique_lock lock(handleLock_);
  FillOpenArg(S);
}

void TUSBPortDriver::FillOpenArg(const std::string& S) {
  const std::string name = platform::CutUtf8(S, OpenArgLength);
  // The terminator goes right after the copied bytes, so a shorter new name hides the tail of a
  // longer old one.
  std::memcpy(OpenArg.data(), name.data(), name.size());
  OpenArg[name.size()] = '\0';
}

bool TUSBPortDriver::OpenBySerialNumber(const std::string& S) {
  std::unique_lock lock(handleLock_);
  return OpenBy(S, d2xx::FT_OPEN_BY_SERIAL_NUMBER);
}

bool TUSBPortDriver::OpenByDescription(const std::string& S) {
  std::unique_lock lock(handleLock_);
  return OpenBy(S, d2xx::FT_OPEN_BY_DESCRIPTION);
}

bool TUSBPortDriver::OpenBy(const std::string& S, d2xx::DWORD Flags) {
  // A handle still held is one whose adapter went away without a Close: the
  // library keeps the device taken until the handle is closed.
  if (FTHandle != nullptr) {
    FT.FT_Close(FTHandle);
    FTHandle = nullptr;
  }
  FillOpenArg(S);
  d2xx::FT_HANDLE handle = nullptr;
  // FT_OpenEx gets the bounded copy in OpenArg, not S; on failure FTHandle stays null.
  const auto status = FT.FT_OpenEx(OpenArg.data(), Flags, &handle);
  if (status == d2xx::FT_OK) FTHandle = handle;
  return status == d2xx::FT_OK;
}

}  // namespace links
