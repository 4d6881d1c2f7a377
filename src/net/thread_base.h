#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
  // Ends a wait of Execute at once (called after Terminated is set); by
  // default the wait of PauseUnlessTerminated.
  virtual void WakeUp();
  // For a thread that works in passes: waits `period`, or less when Stop
  // comes; whether the thread is to go on.
  bool PauseUnlessTerminated(std::chrono::milliseconds period);

 private:
  std::atomic<bool> terminated_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseEnded_;
  std::thread thread_;
};

}  // namespace net
