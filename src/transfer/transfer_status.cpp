/*
 * Wraps a code and value in an event posted to the window's queue.
 */
#include "transfer/transfer_status.h"

#include <QCoreApplication>

namespace transfer {

void PostTransferStatus(QObject* window, std::uint32_t Code, std::int32_t Value) {
  QCoreApplication::postEvent(window, new TransferStatusMessage(Code, Value));
}

}  // namespace transfer
