#include "links/usb_link.h"

#include <algorithm>
#include <cstring>

namespace links {

namespace {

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
  d2xx::DWORD queued = 0;
  if (FT.FT_GetQueueStatus(FTHandle, &queued) != d2xx::FT_OK) {
    SetError();
    return 0;
  }
  const auto wanted = static_cast<d2xx::DWORD>(std::min<std::size_t>(Buffer.size(), queued));
  if (wanted == 0) return 0;
  d2xx::DWORD got = 0;
  if (FT.FT_Read(FTHandle, Buffer.data(), wanted, &got) != d2xx::FT_OK) SetError();
  return got;
}

std::uint32_t TUSBPortDriver::Write(std::span<const std::uint8_t> Buffer) {
  d2xx::DWORD written = 0;
  // The library's interface takes a non-const buffer; it only reads it.
  const auto status = FT.FT_Write(FTHandle, const_cast<std::uint8_t*>(Buffer.data()),
                                  static_cast<d2xx::DWORD>(Buffer.size()), &written);
  if (status != d2xx::FT_OK) SetError();
  return written;
}

void TUSBPortDriver::ApplySettings() {
  if (!IsOpen()) return;
  FT.FT_SetBaudRate(FTHandle, BaudRates[BaudIndex()]);
  FT.FT_SetDataCharacteristics(FTHandle, DataBits + 5, StopBits, Parity);
  FT.FT_SetFlowControl(FTHandle, FlowCodeOf(FlowControl()), 0x11, 0x13);
  FT.FT_SetTimeouts(FTHandle, 100, WriteTimeout());
}

void TUSBPortDriver::GetModemStatus(std::uint32_t& Status) {
  d2xx::ULONG status = 0;
  if (FT.FT_GetModemStatus(FTHandle, &status) != d2xx::FT_OK) SetError();
  Status = status;
}

bool TUSBPortDriver::Open() {
  if (IsOpen()) return true;
  bool opened = false;
  if (!SerialNumber.empty()) opened = OpenBySerialNumber(SerialNumber);
  if (!opened && !Description.empty()) opened = OpenByDescription(Description);
  const bool result = opened && TBaseComm::Open();
  ApplySettings();
  return result;
}

bool TUSBPortDriver::IsOpen() {
  d2xx::DWORD queued = 0;
  return FT.FT_GetQueueStatus(FTHandle, &queued) == d2xx::FT_OK;
}

TLinkKind TUSBPortDriver::GetKind() { return TLinkKind::lkUSB; }

void TUSBPortDriver::Close() {
  TBaseComm::Close();
  FT.FT_Close(FTHandle);
  FTHandle = nullptr;
}

void TUSBPortDriver::Purge(bool RX, bool TX) {
  if (RX) FT.FT_Purge(FTHandle, d2xx::FT_PURGE_RX);
  if (TX) FT.FT_Purge(FTHandle, d2xx::FT_PURGE_TX);
}

void TUSBPortDriver::SetDTR(bool On) {
  if (FlowControl() == TFlowControl::fcDtrDsr) return;
  (On ? FT.FT_SetDtr : FT.FT_ClrDtr)(FTHandle);
}

void TUSBPortDriver::SetRTS(bool On) {
  if (FlowControl() == TFlowControl::fcRtsCts) return;
  (On ? FT.FT_SetRts : FT.FT_ClrRts)(FTHandle);
}

void TUSBPortDriver::SetOpenArg(const std::string& S) {
  const std::size_t length = std::min(S.size(), OpenArgLength);
  std::memcpy(OpenArg.data(), S.data(), length);
  OpenArg[length] = '\0';
}

bool TUSBPortDriver::OpenBySerialNumber(const std::string& S) { return OpenBy(S, d2xx::FT_OPEN_BY_SERIAL_NUMBER); }

bool TUSBPortDriver::OpenByDescription(const std::string& S) { return OpenBy(S, d2xx::FT_OPEN_BY_DESCRIPTION); }

bool TUSBPortDriver::OpenBy(const std::string& S, d2xx::DWORD Flags) {
  SetOpenArg(S);
  d2xx::FT_HANDLE handle = FTHandle;
  const auto status = FT.FT_OpenEx(OpenArg.data(), Flags, &handle);
  FTHandle = handle;
  return status == d2xx::FT_OK;
}

}  // namespace links
