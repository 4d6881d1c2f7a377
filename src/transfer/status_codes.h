#pragma once

#include <cstdint>
#include <functional>

namespace transfer {

// The steps of a transfer, shared by the transfer thread, the network session
// and the progress window. Only the low byte of a code selects the status.
enum TTransferStatus : std::uint8_t {
  tsRequest = 0,
  tsAck = 1,
  tsNetData = 2,
  tsNetSent = 3,
  tsReset = 4,
  tsData = 5,
  tsHwError = 6,
  tsRunning = 7,
  tsUserAbort = 8,
  tsHwBusy = 9,
  tsNetSync = 10,
  tsDone = 11,
  tsNoPort = 12,
  tsHwHolder = 13,
  tsNetError = 14,
  tsNetSyncAnswer = 15,
};

// Bit 31 of a code: the session sent this status itself.
inline constexpr std::uint32_t StatusSentFlag = 0x80000000u;

// The status a code selects.
inline constexpr std::uint8_t StatusOfCode(std::uint32_t Code) { return static_cast<std::uint8_t>(Code & 0xFF); }

// (Sender, Code, Value): Code holds the status in its low byte and possibly
// StatusSentFlag. Runs on the raising thread; handlers only post.
using TTransferStatusEvent = std::function<void(const void* Sender, std::uint32_t Code, std::int32_t Value)>;

}  // namespace transfer
