#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A periodic tick on the application's user-interface thread (the thread of
// the Qt application object), also inside modal loops. Start and Stop may be
// called from any thread: the timer itself is always run by the UI thread.
// Without an application object there is no event loop and no tick.
class PollTimer {
 public:
  explicit PollTimer(std::function<void()> onTick);
  // Stops the ticks; after it no tick runs the function any more.
  ~PollTimer();
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  // Ticks every `interval` from now on (restarts a running timer).
  void Start(std::chrono::milliseconds interval);
  // No tick runs the function once Stop has returned (a tick in progress on
  // another thread is waited for; Stop from inside a tick is allowed).
  void Stop();
  bool IsActive() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
