/*
 * Holds the process-wide send lock; starting and ending the socket unit do nothing.
 */
#include "net/session_unit.h"

namespace net {

std::unique_ptr<std::mutex> SendLock;

void InitSocketUnit() {}

void DoneSocketUnit() {}

void InitSessionUnit() {
  if (!SendLock) SendLock = std::make_unique<std::mutex>();
}

void DoneSessionUnit() { SendLock.reset(); }

}  // namespace net
