#include "transfer/transfer_settings.h"

#include <exception>
#include <functional>
#include <limits>
#include <string_view>

#include "config/ini_locations.h"
#include "platform/ini_file.h"
#include "platform/message_boxes.h"
#include "platform/utf8_text.h"

namespace transfer {

namespace {

using platform::IniFile;

constexpr std::string_view kConnectHW = "ConnectHW";
constexpr std::string_view kNetwork = "Network";
constexpr std::string_view kWriteError = "Chyba při zápisu do INI";

// Values outside `minimum`..`maximum` would hang or overrun what uses them
// (an endless chunk loop, an endless pause, empty network packets, a window
// that waits for weeks), so they read like a value that does not convert:
// the default.
std::int32_t ReadWithin(const IniFile& ini, std::string_view section, std::string_view key, std::int32_t fallback,
                        std::int32_t minimum, std::int32_t maximum = std::numeric_limits<std::int32_t>::max()) {
  const std::int32_t value = ini.ReadInteger(section, key, fallback);
  return value < minimum || value > maximum ? fallback : value;
}

// The longest connect wait a client's window may take, in milliseconds.
constexpr std::int32_t kLongestEnumTime = 60'000;

std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }
std::uint8_t Low8(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// A BaudRate without an entry in BaudRateIndexes would index past the table.
std::uint8_t ReadBaudRate(const IniFile& ini) {
  const std::uint8_t value = Low8(ini.ReadInteger(kConnectHW, "BaudRate", 0));
  return value < BaudRateIndexes.size() ? value : 0;
}

// The six numbers of [Network], each with its value in `defaults` as default
// (taken as a copy, since it may be `net` itself).
void ReadNetworkNumbers(const IniFile& ini, const TNetSettings defaults, TNetSettings& net) {
  net.PortTCPIP = Low16(ini.ReadInteger(kNetwork, "PortTCPIP", defaults.PortTCPIP));
  net.NetOutTime = ini.ReadInteger(kNetwork, "NetOutTime", defaults.NetOutTime);
  net.TestTime = ini.ReadInteger(kNetwork, "TestTime", defaults.TestTime);
  net.SyncTime = ini.ReadInteger(kNetwork, "SyncTime", defaults.SyncTime);
  net.SyncOutTime = ini.ReadInteger(kNetwork, "SyncOutTime", defaults.SyncOutTime);
  net.PackSize = ReadWithin(ini, kNetwork, "PackSize", defaults.PackSize, 1);
}

void ReadComputerKeys(const IniFile& ini, CommSenderSettings& settings) {
  auto& net = settings.NetSettings;
  const TNetSettings keyDefaults{.PortTCPIP = 5555,
                                 .NetOutTime = 1000,
                                 .TestTime = 5000,
                                 .SyncTime = 1000,
                                 .SyncOutTime = 5000,
                                 .PackSize = 1000,
                                 .HostName = {}};
  ReadNetworkNumbers(ini, keyDefaults, net);
  net.HostName = platform::CutUtf8(ini.ReadString(kNetwork, "HostName", ""), kHostNameCapacity);
  settings.COM = ini.ReadInteger(kConnectHW, "COM", 0);
  settings.USB = ini.ReadInteger(kConnectHW, "USB", 0);
  settings.USB_Description = ini.ReadString(kConnectHW, "USB_Description", "USB <-> Serial");
  settings.USB_SerialNumber = ini.ReadString(kConnectHW, "USB_SerialNumber", "TRIVOK01");
  settings.SendType = static_cast<TSendType>(Low8(ini.ReadInteger(kNetwork, "SendType", 0)));
  settings.BaudRate = ReadBaudRate(ini);
}

void ReadMainKeys(const IniFile& ini, CommSenderSettings& settings) {
  auto& net = settings.NetSettings;
  if (ini.ReadBool(kNetwork, "UseGlobalSettings", true)) ReadNetworkNumbers(ini, net, net);
  settings.EnumTime = ReadWithin(ini, kNetwork, "EnumTime", settings.EnumTime, 0, kLongestEnumTime);
}

// A name with a line break or a NUL would end its line early and forge the
// lines after it.
std::string WithoutLineBreaks(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return text;
}

// Runs one group of writes to the computer INI file; a failure shows the
// write error and gives False.
bool WriteComputerKeys(const std::function<void(IniFile&)>& write) {
  try {
    IniFile ini(config::CompIniFile);
    write(ini);
    return true;
  } catch (const std::exception&) {
    platform::MessageBoxes::ShowMessage(kWriteError);
    return false;
  }
}

}  // namespace

bool LoadSettings(CommSenderSettings& Settings) {
  Settings.NetSettings = TNetSettings{};
  try {
    ReadComputerKeys(IniFile(config::CompIniFile), Settings);
    ReadMainKeys(IniFile(config::MainIniFile), Settings);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool LoadSettings(SendThreadSettings& Settings) {
  const SendThreadSettings defaults;
  try {
    const IniFile ini(config::CompIniFile);
    Settings.HwTimeOut = ini.ReadInteger(kConnectHW, "HwTimeOut", defaults.HwTimeOut);
    Settings.SleepTime = ReadWithin(ini, kConnectHW, "SleepTime", defaults.SleepTime, 0);
    Settings.ReplyTime = ini.ReadInteger(kConnectHW, "ReplyTime", defaults.ReplyTime);
    Settings.SpeedSPI = ini.ReadInteger(kConnectHW, "SpeedSPI", defaults.SpeedSPI);
    Settings.RunAfterSend = ini.ReadInteger(kConnectHW, "RunAfterSend", defaults.RunAfterSend);
    Settings.HwTimeRst = ini.ReadInteger(kConnectHW, "HwTimeRst", defaults.HwTimeRst);
    Settings.CommHeader = ini.ReadInteger(kConnectHW, "CommHeader", defaults.CommHeader);
    Settings.DisLocked = ini.ReadInteger(kConnectHW, "DisLocked", defaults.DisLocked);
    Settings.BufferLen = ReadWithin(ini, kConnectHW, "BufferLen", defaults.BufferLen, 1);
    return true;
  } catch (const std::exception&) {
    Settings = defaults;
    return false;
  }
}

bool SaveSettings(const SendThreadSettings& Settings) {
  return WriteComputerKeys([&](IniFile& ini) {
    ini.WriteInteger(kConnectHW, "HwTimeOut", Settings.HwTimeOut);
    ini.WriteInteger(kConnectHW, "SleepTime", Settings.SleepTime);
    ini.WriteInteger(kConnectHW, "ReplyTime", Settings.ReplyTime);
    ini.WriteInteger(kConnectHW, "SpeedSPI", Settings.SpeedSPI);
    ini.WriteInteger(kConnectHW, "RunAfterSend", Settings.RunAfterSend);
  });
}

bool SaveSettings(const CommSenderSettings& Settings, const SendThreadSettings& ThreadSettings) {
  SaveSettings(ThreadSettings);
  return WriteComputerKeys([&](IniFile& ini) {
    ini.WriteInteger(kNetwork, "TestTime", Settings.NetSettings.TestTime);
    ini.WriteString(kNetwork, "HostName", WithoutLineBreaks(Settings.NetSettings.HostName));
    ini.WriteInteger(kConnectHW, "COM", Settings.COM);
    ini.WriteInteger(kConnectHW, "USB", Settings.USB);
    ini.WriteInteger(kConnectHW, "BaudRate", Settings.BaudRate);
    ini.WriteInteger(kNetwork, "SendType", static_cast<std::uint8_t>(Settings.SendType));
  });
}

}  // namespace transfer
