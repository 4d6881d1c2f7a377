#include "net/ui/server_names.h"

#include "platform/name_lookup.h"

namespace net {

ServerNames::ServerNames(NameEvent OnName) : onName_(std::move(OnName)) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, &ServerNames::Close);
}

ServerNames::~ServerNames() { Close(); }

void ServerNames::LookUp(platform::IPv4Address Address) {
  if (closed_ || !asked_.insert(Address).second) return;
  // The look-up's thread reaches this object only through the open inbox,
  // under its lock: the posted name is dropped if the object goes first. A
  // name that comes past the deadline is dropped there too, even while the
  // window's thread is held and its timer has not yet closed the inbox.
  const bool taken = platform::LookUpNameLater(
      Address, [inbox = inbox_] { return inbox->Wanted(); },
      [inbox = inbox_, this, Address](const std::string& name) {
        std::lock_guard lock(inbox->lock);
        if (!inbox->TakesNames()) return;
        QMetaObject::invokeMethod(
            this, [this, Address, name] { Take(Address, name); }, Qt::QueuedConnection);
      });
  if (taken) ++waiting_;
}

void ServerNames::StartDeadline(std::chrono::milliseconds Wait) {
  if (!Pending()) return;
  deadline_.start(Wait);
  std::lock_guard lock(inbox_->lock);
  inbox_->deadline = std::chrono::steady_clock::now() + Wait;
}

void ServerNames::Close() {
  closed_ = true;
  waiting_ = 0;
  deadline_.stop();
  std::lock_guard lock(inbox_->lock);
  inbox_->open = false;
}

bool ServerNames::Inbox::Wanted() {
  std::lock_guard guard(lock);
  return TakesNames();
}

bool ServerNames::Inbox::TakesNames() const {
  return open && (!deadline || std::chrono::steady_clock::now() < *deadline);
}

void ServerNames::Take(platform::IPv4Address Address, const std::string& Name) {
  if (closed_) return;
  if (--waiting_ == 0) deadline_.stop();
  onName_(Address, Name);
}

}  // namespace net
