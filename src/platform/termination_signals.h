#pragma once

#include <functional>
#include <memory>

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a
// program asked to end by its session or by `kill` takes the same orderly
// way out as when its main window closes. One instance per process.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
