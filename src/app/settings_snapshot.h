#pragma once

#include <cstdint>

#include "transfer/transfer_settings.h"

namespace app {

// The settings that the settings dialog edits, copied from the engine when
// it is shown. The closing question compares two of them as a whole.
struct TSettingsSnapshot {
  transfer::TNetSettings NetSettings;
  transfer::TSendType SendType = transfer::TSendType::stLocal;
  std::int32_t SpeedSPI = 0;
  std::int32_t COM = 0;
  std::int32_t USB = 0;
  std::uint8_t BaudRate = 0;
  std::int32_t RunAfterSend = 0;

  bool operator==(const TSettingsSnapshot&) const = default;
};

// The programming speeds as the dialog shows them: each speed has a box
// ("Automaticky", "Default") that leaves it to the adapter, and a slider from
// 0 ("malá") to 7 ("velká").
struct SpeedControls {
  bool Automatic = true;  // "Automaticky": the ISP speed is not set by hand
  int IspSlider = 6;
  bool Default = true;  // "Default": the write speed is not set by hand
  int WriteSlider = 2;

  bool operator==(const SpeedControls&) const = default;
};

inline constexpr int kSliderLeft = 0;
inline constexpr int kSliderRight = 7;

// SpeedSPI bits 0-2 hold the ISP speed code (7 - slider) and bit 3 says it
// is set by hand; bits 4-6 and bit 7 the same for the write speed. A speed
// not set by hand shows its slider at 6 (ISP) or 2 (write).
SpeedControls SpeedControlsOf(std::int32_t SpeedSPI);
std::int32_t SpeedSPIOf(const SpeedControls& Controls);

// "Po naprogramování": the three radio buttons store 0, 2 and 3; a stored
// value chooses its button by its low two bits (0 and 1 the first).
inline constexpr int kRunAfterSendButtons = 3;
int RunAfterSendButtonOf(std::int32_t RunAfterSend);
std::int32_t RunAfterSendOf(int Button);

// "Rychlost" lists the four speeds of BaudRateIndexes; a BaudRate outside
// them selects no entry (-1), and no entry stores 9600 (0) so that the
// engine always finds its speed in the table.
int BaudRateEntryOf(std::uint8_t BaudRate);
std::uint8_t BaudRateOf(int Entry);

// "Typ připojení": the item of a mode, -1 for a mode without one.
int SendTypeItemOf(transfer::TSendType SendType);

}  // namespace app
