#include "net/thread_base.h"

#include <exception>

namespace net {

TThreadBase::~TThreadBase() {
  // Every derived class stops its thread in its own destructor, while the
  // members that Execute uses and WakeUp itself still exist.
  if (thread_.joinable()) std::terminate();
}

void TThreadBase::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

bool TThreadBase::PauseUnlessTerminated(std::chrono::milliseconds period) {
  std::unique_lock lock(pauseLock_);
  pauseEnded_.wait_for(lock, period, [this] { return Terminated(); });
  return !Terminated();
}

void TThreadBase::WakeUp() {
  // Taken once so that the notice cannot fall between the thread's test of
  // Terminated and its wait.
  { std::lock_guard lock(pauseLock_); }
  pauseEnded_.notify_all();
}

void TThreadBase::Stop() {
  terminated_ = true;
  if (!thread_.joinable()) return;
  WakeUp();
  thread_.join();
}

}  // namespace net
