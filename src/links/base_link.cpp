#include "links/base_link.h"

#include <algorithm>

#include "platform/poll_timer.h"

namespace links {

TBaseComm::TBaseComm()
    : RxBuffer(std::make_unique<std::array<std::uint8_t, RxBufferSize>>()),
      Poller(std::make_unique<platform::PollTimer>([this] { PollTick(); })) {}

TBaseComm::~TBaseComm() {
  // The concrete links have closed their devices by now; no tick may run
  // while the buffer goes.
  Poller.reset();
}

std::uint32_t TBaseComm::Read(std::span<std::uint8_t>) { return 0; }

std::uint32_t TBaseComm::Write(std::span<const std::uint8_t>) { return 0; }

void TBaseComm::SetFlowControl(TFlowControl Value) {
  if (FFlowControl.exchange(Value) != Value) ApplySettings();
}

void TBaseComm::ApplySettings() {}

void TBaseComm::GetModemStatus(std::uint32_t& Status) { Status = 0; }

bool TBaseComm::Open() {
  if (IsOpen()) Poller->Start(PollInterval);
  return IsOpen();
}

bool TBaseComm::IsOpen() { return false; }

TLinkKind TBaseComm::GetKind() { return TLinkKind::lkNone; }

void TBaseComm::Close() {
  // Also when the device has gone away and the link no longer reports open:
  // a link that is closed never polls.
  Poller->Stop();
}

void TBaseComm::Purge(bool, bool) {}

void TBaseComm::SetDTR(bool) {}

void TBaseComm::SetRTS(bool) {}

void TBaseComm::SetBaudIndex(std::uint8_t Value) {
  if (Value >= BaudRates.size()) return;
  if (FBaudIndex.exchange(Value) != Value) ApplySettings();
}

void TBaseComm::SetWriteTimeout(std::uint16_t Value) {
  if (FWriteTimeout.exchange(Value) != Value) ApplySettings();
}

void TBaseComm::SetError() { FError = true; }

bool TBaseComm::TakeError() { return FError.exchange(false); }

void TBaseComm::ClearError() { FError = false; }

std::uint32_t TBaseComm::WriteBuffer(std::span<const std::uint8_t> Buffer) {
  const std::uint32_t written = Write(Buffer);
  if (written != Buffer.size()) SetError();
  return written;
}

std::uint32_t TBaseComm::WriteByte(std::uint8_t Value) { return WriteBuffer(std::span(&Value, 1)); }

void TBaseComm::SetOnReceive(TReceiveEvent Handler) {
  auto replacement = Handler ? std::make_shared<const TReceiveEvent>(std::move(Handler)) : nullptr;
  std::lock_guard lock(receiveLock_);
  OnReceive = std::move(replacement);
}

void TBaseComm::PollTick() {
  const std::uint32_t count = std::min<std::uint32_t>(Read(*RxBuffer), RxBufferSize);
  if (count == 0) return;
  // Called under the lock: a handler being replaced on another thread is not
  // called after SetOnReceive has returned. The poll holds its own reference,
  // so a handler that replaces itself keeps running on what it captured.
  std::lock_guard lock(receiveLock_);
  const std::shared_ptr<const TReceiveEvent> handler = OnReceive;
  if (handler) (*handler)(*this, std::span<const std::uint8_t>(RxBuffer->data(), count));
}

bool TBaseComm::IsPolling() const { return Poller->IsActive(); }

}  // namespace links
