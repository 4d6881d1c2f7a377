#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace transfer {

// The network settings record. The engine owns one; the settings dialog and
// the session manager get copies. All zero and empty until loaded.
struct TNetSettings {
  std::uint16_t PortTCPIP = 0;   // TCP port of the session, UDP port of the server search
  std::int32_t NetOutTime = 0;   // ms, step time-out of a network transfer
  std::int32_t TestTime = 0;     // ms, how long a server keeps the hardware for the last sender
  std::int32_t SyncTime = 0;     // ms, a server's keep-alive period
  std::int32_t SyncOutTime = 0;  // ms, a client's keep-alive time-out
  std::int32_t PackSize = 0;     // data bytes per network data packet
  std::string HostName;          // server name or dotted address, at most kHostNameCapacity

  bool operator==(const TNetSettings&) const = default;
};

inline constexpr std::size_t kHostNameCapacity = 255;

// The engine's BaudRate setting (0 to 3) as a link BaudIndex.
inline constexpr std::array<std::uint8_t, 4> BaudRateIndexes{6, 8, 9, 11};

// The connection mode. It holds the low 8 bits of the stored number, so
// values without a name occur (they act as stLocal).
enum class TSendType : std::uint8_t { stLocal = 0, stNetClient = 1, stNetServer = 2 };

// What the engine (TCommSender) keeps of the INI files.
struct CommSenderSettings {
  TNetSettings NetSettings;
  std::int32_t COM = 0;  // serial port index, 0 = COM1
  std::int32_t USB = 0;  // above 0 selects the USB link
  std::string USB_Description;
  std::string USB_SerialNumber;
  TSendType SendType = TSendType::stLocal;
  std::uint8_t BaudRate = 0;  // index into BaudRateIndexes
  std::int32_t EnumTime = 0;  // ms, connect time-out of the session's endpoint

  bool operator==(const CommSenderSettings&) const = default;
};

// What the transfer thread (TSendThread) keeps of the computer INI file; each
// member starts at its key's default.
struct SendThreadSettings {
  std::int32_t HwTimeOut = 300;   // ms, the link's write time-out (low 16 bits)
  std::int32_t SleepTime = 20;    // ms, pause at each pacing point
  std::int32_t ReplyTime = 50;    // ms, pacing period
  std::int32_t SpeedSPI = 0;      // programming speeds; the low byte goes to the adapter
  std::int32_t RunAfterSend = 0;  // what the adapter does after programming (low two bits)
  std::int32_t HwTimeRst = 500;   // read and not used
  std::int32_t CommHeader = 1;    // read and not used
  std::int32_t DisLocked = 0;     // read and not used
  std::int32_t BufferLen = 10;    // bytes per write chunk

  bool operator==(const SendThreadSettings&) const = default;
};

// The engine's keys: [Network] and [ConnectHW] of the computer INI file, then
// the main INI file's UseGlobalSettings, its six overriding network numbers
// and EnumTime (whose default is the EnumTime held; a value outside 0 to
// 60,000 ms takes that default). NetSettings is cleared first. True when
// the reading completed; a failure (a file that cannot be read) keeps what
// was read.
bool LoadSettings(CommSenderSettings& Settings);

// The thread's nine [ConnectHW] keys of the computer INI file, each with its
// default; on a failure all nine take their defaults and the result is False.
bool LoadSettings(SendThreadSettings& Settings);

// The thread's five written keys: HwTimeOut, SleepTime, ReplyTime, SpeedSPI,
// RunAfterSend. A failed write shows "Chyba při zápisu do INI" and gives
// False; keys written before it stay written.
bool SaveSettings(const SendThreadSettings& Settings);

// The thread's five keys (their result unused), then the engine's six:
// TestTime, HostName, COM, USB, BaudRate, SendType. A failed write shows the
// same message and gives False.
bool SaveSettings(const CommSenderSettings& Settings, const SendThreadSettings& ThreadSettings);

}  // namespace transfer
