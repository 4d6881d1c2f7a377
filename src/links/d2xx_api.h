#pragma once

// The part of FTDI's D2XX library interface that the USB link uses: the
// types, the status and option values, and the 21 entry points the link
// looks up, in the order of its table. Written from the library's published
// interface; the D2XX stand-in (tools/d2xx-standin) exports the same.

#include <cstdint>

namespace links::d2xx {

using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;

inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;

inline constexpr USHORT FT_FLOW_NONE = 0x0000;
inline constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
inline constexpr USHORT FT_FLOW_DTR_DSR = 0x0200;
inline constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;

inline constexpr ULONG FT_MODEM_STATUS_CTS = 0x10;
inline constexpr ULONG FT_MODEM_STATUS_DSR = 0x20;

}  // namespace links::d2xx

// X(name, parameter types) for each entry point, in table order; every entry
// returns an FT_STATUS.
#define QUILL_D2XX_ENTRY_POINTS(X)                                  \
  X(FT_Open, (int, FT_HANDLE*))                                     \
  X(FT_Close, (FT_HANDLE))                                          \
  X(FT_Read, (FT_HANDLE, void*, DWORD, DWORD*))                     \
  X(FT_Write, (FT_HANDLE, void*, DWORD, DWORD*))                    \
  X(FT_SetBaudRate, (FT_HANDLE, ULONG))                             \
  X(FT_SetDataCharacteristics, (FT_HANDLE, UCHAR, UCHAR, UCHAR))    \
  X(FT_SetFlowControl, (FT_HANDLE, USHORT, UCHAR, UCHAR))           \
  X(FT_ResetDevice, (FT_HANDLE))                                    \
  X(FT_SetDtr, (FT_HANDLE))                                         \
  X(FT_ClrDtr, (FT_HANDLE))                                         \
  X(FT_SetRts, (FT_HANDLE))                                         \
  X(FT_ClrRts, (FT_HANDLE))                                         \
  X(FT_GetModemStatus, (FT_HANDLE, ULONG*))                         \
  X(FT_SetChars, (FT_HANDLE, UCHAR, UCHAR, UCHAR, UCHAR))           \
  X(FT_Purge, (FT_HANDLE, ULONG))                                   \
  X(FT_SetTimeouts, (FT_HANDLE, ULONG, ULONG))                      \
  X(FT_GetQueueStatus, (FT_HANDLE, DWORD*))                         \
  X(FT_GetNumDevices, (void*, void*, DWORD))                        \
  X(FT_ListDevices, (void*, void*, DWORD))                          \
  X(FT_OpenEx, (void*, DWORD, FT_HANDLE*))                          \
  X(FT_SetEventNotification, (FT_HANDLE, DWORD, void*))

namespace links::d2xx {

// The type of each entry: FT_Open_t and so on.
#define QUILL_D2XX_ENTRY_TYPE(name, parameters) using name##_t = FT_STATUS parameters;
QUILL_D2XX_ENTRY_POINTS(QUILL_D2XX_ENTRY_TYPE)
#undef QUILL_D2XX_ENTRY_TYPE

}  // namespace links::d2xx
