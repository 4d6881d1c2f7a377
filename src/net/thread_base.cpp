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

void TThreadBase::Stop() {
  terminated_ = true;
  if (!thread_.joinable()) return;
  WakeUp();
  thread_.join();
}

}  // namespace net
