/*
 * Gives the idle endpoint its behaviour: id 0, never active, and Open, Close and Send that do
 * nothing. The settings the session writes are kept under settingsLock_, apart from the endpoint
 * lock lock_. The thread loop and WaitFor serve the derived endpoints; each wait includes the wake
 * signal, so WakeUp ends it at once.
 */
#include "net/base_socket.h"

#include <vector>

namespace net {

TBaseSocket::~TBaseSocket() { Stop(); }

std::int32_t TBaseSocket::GetId() const { return 0; }

bool TBaseSocket::IsActive() const { return false; }

int TBaseSocket::GetStationCount() const { return StationCount; }

void TBaseSocket::Close() {}

void TBaseSocket::DoReceive(std::span<const std::uint8_t> Data, std::int32_t ConnId) {
  TNetDataEvent handler;
  {
    std::lock_guard lock(settingsLock_);
    handler = OnReceive;
  }
  if (handler) handler(Data, ConnId);
}

void TBaseSocket::Open() {}

void TBaseSocket::Send(std::span<const std::uint8_t>) {}

void TBaseSocket::SetOnReceive(TNetDataEvent Handler) {
  std::lock_guard lock(settingsLock_);
  OnReceive = std::move(Handler);
}

void TBaseSocket::SetUserName(std::string Name) {
  std::lock_guard lock(settingsLock_);
  UserName_ = std::move(Name);
}

std::string TBaseSocket::UserName() const {
  std::lock_guard lock(settingsLock_);
  return UserName_;
}

void TBaseSocket::SetHost(std::string Name) {
  std::lock_guard lock(settingsLock_);
  Host_ = std::move(Name);
}

std::string TBaseSocket::Host() const {
  std::lock_guard lock(settingsLock_);
  return Host_;
}

void TBaseSocket::SetPort(int Value) {
  std::lock_guard lock(settingsLock_);
  // 65536 becomes 0 and 65537 becomes 1.
  Port_ = static_cast<std::uint16_t>(Value & 0xFFFF);
}

std::uint16_t TBaseSocket::Port() const {
  std::lock_guard lock(settingsLock_);
  return Port_;
}

void TBaseSocket::Execute() {
  while (!Terminated()) WaitFor({});
}

void TBaseSocket::WaitFor(std::span<platform::SocketWaitItem> items, std::optional<std::chrono::milliseconds> timeout) {
  std::vector<platform::SocketWaitItem> all(items.begin(), items.end());
  // The signal's item goes last, so entries 0 to n-1 of `all` line up with `items` for the copy
  // back.
  all.push_back({.Handle = wake_.Handle()});
  platform::WaitForSockets(all, timeout);
  // Cleared after every wait, whichever item ended it, so one signal does not keep later waits
  // awake.
  wake_.Clear();
  for (std::size_t i = 0; i < items.size(); ++i) items[i].Ready = all[i].Ready;
}

}  // namespace net
