#pragma once

#include <atomic>
#include <thread>

namespace net {

// The thread of the session's endpoints and timer: Execute runs on a thread
// of its own from Start until it sees Terminated. A derived class ends its
// thread in its own destructor (Stop), before anything Execute uses goes; a
// thread never started is never waited for.
class TThreadBase {
 public:
  TThreadBase() = default;
  virtual ~TThreadBase();
  TThreadBase(const TThreadBase&) = delete;
  TThreadBase& operator=(const TThreadBase&) = delete;

  void Start();
  // Sets Terminated, ends the thread's wait, and waits for the thread to end.
  // Idempotent; not from the thread itself.
  void Stop();
  bool Terminated() const { return terminated_.load(); }

 protected:
  virtual void Execute() = 0;
  // Ends a wait of Execute at once (called after Terminated is set).
  virtual void WakeUp() = 0;

 private:
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace net
