#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>
#include <string>

class QObject;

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

// The posted message that brings a status to the progress window; the event
// type keeps the message's number (WM_USER + 0x6E).
inline constexpr QEvent::Type WM_TRANSFER_STATUS = static_cast<QEvent::Type>(0x0400 + 0x6E);

class TransferStatusMessage : public QEvent {
 public:
  TransferStatusMessage(std::uint32_t code, std::int32_t value) : QEvent(WM_TRANSFER_STATUS), WParam(code), LParam(value) {}
  const std::uint32_t WParam;  // the code as raised
  const std::int32_t LParam;   // the value
};

// Posts a status to the window's event queue, from any thread; it is handled
// later on the window's thread, in posting order.
void PostTransferStatus(QObject* window, std::uint32_t Code, std::int32_t Value);

// What starts the progress window for one transfer.
struct TProgressInfo {
  std::string Text;     // connection description
  std::string Caption;  // the sent file's name without its folder
};

}  // namespace transfer
