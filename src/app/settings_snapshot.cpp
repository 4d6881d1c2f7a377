/*
 * Translates stored transfer settings to the dialog's control states and back: SpeedSPI to two
 * box-and-slider pairs, RunAfterSend to a radio button, the baud-rate index to a list entry and
 * the send type to a combo item. Values the controls cannot show fold to a default.
 */
#include "app/settings_snapshot.h"

namespace app {

namespace {

constexpr std::int32_t kIspCode = 0x07;
constexpr std::int32_t kIspByHand = 0x08;
constexpr int kWriteShift = 4;
constexpr std::int32_t kWriteCode = 0x70;
constexpr std::int32_t kWriteByHand = 0x80;
constexpr int kIspSliderByAdapter = 6;
constexpr int kWriteSliderByAdapter = 2;

}  // namespace

SpeedControls SpeedControlsOf(std::int32_t SpeedSPI) {
  SpeedControls controls;
  controls.Automatic = (SpeedSPI & kIspByHand) == 0;
  // Example: 0x3B has bit 3 set with code 3, so the ISP slider shows 4; bit 7 is clear, so the
  // write slider shows 2. SpeedSPIOf then gives back 0x0B, dropping the unused code bits.
  controls.IspSlider = controls.Automatic ? kIspSliderByAdapter : kSliderRight - (SpeedSPI & kIspCode);
  controls.Default = (SpeedSPI & kWriteByHand) == 0;
  controls.WriteSlider =
      controls.Default ? kWriteSliderByAdapter : kSliderRight - ((SpeedSPI & kWriteCode) >> kWriteShift);
  return controls;
}

std::int32_t SpeedSPIOf(const SpeedControls& Controls) {
  std::int32_t speed = 0;
  if (!Controls.Automatic) speed |= kIspByHand | ((kSliderRight - Controls.IspSlider) & kIspCode);
  if (!Controls.Default) speed |= kWriteByHand | (((kSliderRight - Controls.WriteSlider) << kWriteShift) & kWriteCode);
  return speed;
}

int RunAfterSendButtonOf(std::int32_t RunAfterSend) {
  // Only the low two bits count: 6 selects button 1.
  switch (RunAfterSend & 0x03) {
    case 2:
      return 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

std::int32_t RunAfterSendOf(int Button) {
  switch (Button) {
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return 0;
  }
}

int BaudRateEntryOf(std::uint8_t BaudRate) { return BaudRate < transfer::BaudRateIndexes.size() ? BaudRate : -1; }

std::uint8_t BaudRateOf(int Entry) {
  return Entry >= 0 && static_cast<std::size_t>(Entry) < transfer::BaudRateIndexes.size()
             ? static_cast<std::uint8_t>(Entry)
             : 0;
}

int SendTypeItemOf(transfer::TSendType SendType) {
  const int item = static_cast<int>(SendType);
  return item <= static_cast<int>(transfer::TSendType::stNetServer) ? item : -1;
}

}  // namespace app
