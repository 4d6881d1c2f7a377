#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>

#include "line_clock.h"
#include "platform/pseudo_terminal.h"
#include "run_decoder.h"
#include "run_sink.h"
#include "sim_options.h"
#include "write_log.h"

namespace adaptersim {

// Reads what the program writes to the device side of the pseudo-terminal,
// times it as the line at the speed the program set would carry it, and
// reports each run. With the program's write log the writes and flushes and
// their times come from the log, as the program made them.
class Simulator {
 public:
  // Each finished run goes to `sink`.
  Simulator(platform::PseudoTerminal& pty, const SimOptions& options, RunDecoder::Options decoding, RunSink& sink);

  // Until `stop` is set, the runs asked for have come or the time limit is
  // reached.
  void Run(const volatile std::sig_atomic_t& stop);

 private:
  struct Speed {
    LineFormat format;
    std::int64_t characterNs = 0;
  };

  Speed LineSpeed() const;
  void TakeLog();
  void TakeFlush(std::uint8_t flags, std::int64_t nowNs);
  void Feed(std::int64_t beforeNs);
  void FeedAll();
  void Emit(RunEnd end);
  bool Done() const;
  int WaitMs(std::int64_t nowNs) const;

  platform::PseudoTerminal& pty_;
  const SimOptions& options_;
  RunSink& sink_;
  LineClock clock_;
  RunDecoder decoder_;
  Speed speed_;
  std::optional<std::int64_t> endAtNs_;
  // The program's own log of its writes and flushes, when given: then the
  // line is read from it, and what the pseudo-terminal carries is drained.
  std::optional<WriteLog> writeLog_;
};

}  // namespace adaptersim
