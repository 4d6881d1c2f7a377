#pragma once

// Runs of the transfer thread over real lines, for the line tests and the
// pacing benchmark: through the serial link to the adapter simulator
// (tools/adapter-sim) on a pseudo-terminal, and through the USB link to the
// D2XX stand-in with line timing. Each gives the far end's record of the run.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_report.h"
#include "transfer/transfer_settings.h"
#include "write_log.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

struct ThreadStatus {
  int code = 0;
  std::int32_t value = 0;
  std::chrono::steady_clock::time_point at;
};

struct LineSetUp {
  std::uint8_t baudIndex = 6;  // 9600 baud
  bool dsrHigh = true;
  transfer::SendThreadSettings settings;  // the INI keys' defaults
  // The RunFlags and SpeedSPI bytes the far end expects in the header: those
  // that RunAfterSend 0 and SpeedSPI 0 give.
  std::uint8_t runFlags = 0x80;
  std::uint8_t speedSpi = 0x00;
  // Silences inside a block above this are gaps; by default two character times.
  std::optional<double> gapThresholdMs{};
};

// What one run left: the far end's record, the thread's statuses.
struct LineRun {
  std::optional<adaptersim::RunReport> line;
  std::vector<ThreadStatus> statuses;
  Bytes payload;                   // the program bytes as the far end got them
  std::vector<std::string> calls;  // over the stand-in: the library calls of the run
  // On fake time: what the program did to the line (writes, flushes, looks at
  // the output queue), as the output-queue shim logged it.
  std::vector<adaptersim::WriteLog::Record> writeLog;
  std::string trouble;  // what kept the run or its record from coming about
};

// A BPR image around `programBytes` pseudo-random program bytes, its sums right.
Bytes PackedImage(std::size_t programBytes);

// Over the serial link, COM1 of the ports folder of the sandbox in force, to
// the adapter simulator, whose files go to `work`. DSR is held through the
// modem-line shim's file, MODEM_SHIM_LINES (the shim must be preloaded).
LineRun SendThroughSimulator(const std::filesystem::path& work, const Bytes& image, const LineSetUp& setUp);

// Over the serial link on its real-port path (the output-queue shim, which
// must be preloaded, gives the pseudo-terminal on COM1 of the sandbox in
// force a draining output queue) on fake time: one clock for the transfer
// thread's ticks and pauses, the port's waits and the shim's queue, which
// moves only when the program waits. The line is read from the shim's write
// log, so that its timing is exactly what the program chose, on a machine of
// any speed.
LineRun SendOnFakeTime(const std::filesystem::path& work, const Bytes& image, const LineSetUp& setUp);

// The stand-in chip's transmit buffer at a baud of BaudRates, in bytes: about
// a millisecond of the line, as a USB adapter's chip has one, so that the
// line stays busy while the program turns from one write to the next, and a
// pause on the line is at most that much shorter than the program's.
unsigned TransmitBufferBytes(std::uint8_t baudIndex);

// Over the USB link to the D2XX stand-in (found as libftd2xx.so), with line
// timing: the chip's transmit buffer holds TransmitBufferBytes of the line,
// and a write returns once its last byte is in it.
LineRun SendThroughStandin(const Bytes& image, const LineSetUp& setUp);

}  // namespace testsupport
