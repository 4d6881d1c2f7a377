#pragma once

#include <QEvent>
#include <cstdint>
#include <string>

#include "transfer/status_codes.h"

class QObject;

namespace transfer {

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
