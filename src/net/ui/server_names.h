#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/local_address.h"

namespace net {

// The computer names of a search's answers, looked up off the window's
// thread: each distinct address once, all of them under one deadline. Each
// name is handed to the window's thread as its look-up answers; a name that
// has not come by the deadline, or by Close, never comes, and a look-up that
// still waits for a free place then never starts. Lives on the window's
// thread.
class ServerNames final : public QObject {
 public:
  using NameEvent = std::function<void(platform::IPv4Address Address, const std::string& Name)>;

  // `OnName` runs on the window's thread with each name that comes.
  explicit ServerNames(NameEvent OnName);
  // Closes: no name comes after.
  ~ServerNames() override;
  ServerNames(const ServerNames&) = delete;
  ServerNames& operator=(const ServerNames&) = delete;

  // Starts the look-up of `Address`, or queues it while all places are
  // taken, unless it was asked already.
  void LookUp(platform::IPv4Address Address);
  // Names that have not come within `Wait` from now never come.
  void StartDeadline(std::chrono::milliseconds Wait);
  // No name comes any more.
  void Close();
  // Look-ups whose names may still come.
  bool Pending() const { return waiting_ > 0; }

 private:
  // What the look-ups' threads ask whether a name is still wanted, and hand
  // their names through; closed, it wants and takes none, so that nothing
  // reaches this object once it is closed or gone. Past its deadline (on
  // the monotonic clock) it wants and takes none either, even before the
  // window's thread has seen the time.
  struct Inbox {
    std::mutex lock;
    bool open = true;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    bool Wanted();
    // Wanted, with the lock held.
    bool TakesNames() const;
  };

  void Take(platform::IPv4Address Address, const std::string& Name);

  NameEvent onName_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  bool closed_ = false;
  std::set<platform::IPv4Address> asked_;
  int waiting_ = 0;
  QTimer deadline_;
};

}  // namespace net
