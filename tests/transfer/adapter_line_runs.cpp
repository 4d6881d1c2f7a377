#include "adapter_line_runs.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "bpr/bpr_image.h"
#include "links/link_types.h"
#include "links/serial_port_link.h"
#include "links/usb_link.h"
#include "platform/com_ports.h"
#include "standin_log.h"
#include "support/child_process.h"
#include "support/d2xx_standin.h"
#include "support/temp_dir.h"
#include "transfer/send_thread.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMsNs = 1'000'000;
// A run's end by silence, as far ends see it: longer than any pause of the run.
constexpr int kQuietMs = 800;

// While it lives, threads that the calling thread starts run at real-time
// priority when this process may ask for it (refused silently otherwise), as
// the adapter simulator does: on a busy machine an ordinary thread now and
// then waits milliseconds for a processor, which the line would show as
// silences that are not the program's.
class RealTimeThreadsStarted {
 public:
  RealTimeThreadsStarted() {
    pthread_getschedparam(pthread_self(), &policy_, &priority_);
    sched_param realtime{};
    realtime.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
  }
  ~RealTimeThreadsStarted() { pthread_setschedparam(pthread_self(), policy_, &priority_); }
  RealTimeThreadsStarted(const RealTimeThreadsStarted&) = delete;
  RealTimeThreadsStarted& operator=(const RealTimeThreadsStarted&) = delete;

 private:
  int policy_ = SCHED_OTHER;
  sched_param priority_{};
};

// The transfer thread, started at real-time priority when allowed.
std::unique_ptr<transfer::TSendThread> StartSendThread() {
  const RealTimeThreadsStarted realtime;
  return std::make_unique<transfer::TSendThread>();
}

// One run of the transfer thread (real clock and pauses) over `link`.
std::vector<ThreadStatus> SendOnce(links::TBaseComm& link, const Bytes& image, const LineSetUp& setUp,
                                   std::string& trouble) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ThreadStatus> statuses;
  const auto started = StartSendThread();
  transfer::TSendThread& thread = *started;
  thread.SetSettings(setUp.settings);
  thread.OnProgress = [&](const void*, std::uint32_t code, std::int32_t value) {
    std::lock_guard lock(mutex);
    statuses.push_back({static_cast<int>(code), value, Clock::now()});
    if (code == transfer::tsDone) done.notify_all();
  };
  thread.SetLink(&link);
  if (!thread.Prepare(image)) trouble += "Prepare refused the image; ";
  // Generous: three times the line time at 9600 baud, plus start-up.
  const auto within = std::chrono::milliseconds(3 * image.size() * 11 * 1000 / 9600 + 5000);
  std::unique_lock lock(mutex);
  if (!done.wait_for(lock, within, [&] { return !statuses.empty() && statuses.back().code == transfer::tsDone; })) {
    trouble += "the run did not end; ";
  }
  return statuses;
}

Bytes ReadBytes(const std::filesystem::path& file) {
  const auto text = ReadFileBytes(file);
  return {text.begin(), text.end()};
}

// A transmit buffer of about a millisecond of the line, as a USB adapter's
// chip has one: the line stays busy while the program turns from one write to
// the next (a write that returned only once its bytes had left would show each
// such turn as a silence), and a pause on the line is at most that much
// shorter than the program's.
unsigned TransmitBufferBytes(std::uint8_t baudIndex) {
  constexpr double kBufferedMs = 1.0;
  const double characterMs = 11 * 1000.0 / links::BaudRates[baudIndex];
  return std::max(1u, static_cast<unsigned>(kBufferedMs / characterMs));
}

// Whether the output-queue shim (tools/modem-shim) is preloaded: it can then
// log when the program hands its bytes over.
bool WriteLogAvailable() { return dlsym(RTLD_DEFAULT, "outq_shim_looks") != nullptr; }

// While it lives, the pseudo-terminals this process opens have their writes
// logged to `file` by the output-queue shim.
class WritesLogged {
 public:
  explicit WritesLogged(const std::filesystem::path& file) {
    if (const char* before = std::getenv(kVariable)) before_ = before;
    setenv(kVariable, file.c_str(), 1);
  }
  ~WritesLogged() {
    if (before_) {
      setenv(kVariable, before_->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }
  WritesLogged(const WritesLogged&) = delete;
  WritesLogged& operator=(const WritesLogged&) = delete;

 private:
  static constexpr const char* kVariable = "OUTQ_SHIM_WRITES";
  std::optional<std::string> before_;
};

}  // namespace

Bytes PackedImage(std::size_t programBytes) {
  std::mt19937 random(20240611);
  Bytes program(programBytes);
  for (auto& byte : program) byte = static_cast<std::uint8_t>(random());
  bpr::TBprHeader header;
  header.WordCount = static_cast<std::uint16_t>(programBytes / 2);
  for (std::size_t i = 0; i < 2 * std::size_t{header.WordCount}; ++i) {
    header.DataSum = static_cast<std::uint8_t>(header.DataSum + program[i]);
  }
  header.HeaderSum = header.ComputeHeaderSum();
  Bytes image;
  image.reserve(programBytes + bpr::kBprFrameSize);
  for (const std::uint8_t byte : header.Bytes()) image.push_back(byte);
  image.insert(image.end(), program.begin(), program.end());
  for (const std::uint8_t byte : bpr::TBprTrailer{}.Bytes) image.push_back(byte);
  return image;
}

LineRun SendThroughSimulator(const std::filesystem::path& work, const Bytes& image, const LineSetUp& setUp) {
  LineRun run;
  std::filesystem::create_directories(work / "saved");
  {
    std::ofstream out(work / "image.bpr", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  std::vector<std::string> arguments = {"--ports-folder", platform::ComPortLinkFolder().string(),
                                        "--port", "1",
                                        "--image", (work / "image.bpr").string(),
                                        "--runs", "1",
                                        "--quiet", std::to_string(kQuietMs),
                                        "--run-flags", std::to_string(setUp.runFlags),
                                        "--speed-spi", std::to_string(setUp.speedSpi),
                                        "--report", (work / "report").string(),
                                        "--ready", (work / "ready").string(),
                                        "--save", (work / "saved").string(),
                                        "--time-limit", "600"};
  if (setUp.gapThresholdMs) arguments.insert(arguments.end(), {"--gap", std::to_string(*setUp.gapThresholdMs)});
  if (const char* lines = std::getenv("MODEM_SHIM_LINES")) {
    arguments.insert(arguments.end(), {"--dsr", setUp.dsrHigh ? "high" : "low", "--modem-lines", lines});
  } else if (!setUp.dsrHigh) {
    run.trouble = "DSR low needs the modem-line shim and MODEM_SHIM_LINES";
    return run;
  }
  // The simulator times bytes from when the program handed them over, when
  // the shim can say so, not from when the kernel moved them across.
  std::optional<WritesLogged> logged;
  if (WriteLogAvailable()) {
    logged.emplace(work / "writes");
    arguments.insert(arguments.end(), {"--write-log", (work / "writes").string()});
  }
  ChildProcess simulator(ADAPTER_SIM, arguments, EnvironmentWithout({"LD_PRELOAD", "OUTQ_SHIM", "OUTQ_SHIM_WRITES"}),
                         work / "simulator.out");
  if (!WaitForFile(work / "ready", 10s, &simulator)) {
    run.trouble = "the simulator did not come up: " + ReadFileBytes(work / "simulator.out");
    return run;
  }
  {
    links::TCOMPortDriver link;
    link.SetPort(0);
    link.SetBaudIndex(setUp.baudIndex);
    link.SetWriteTimeout(static_cast<std::uint16_t>(setUp.settings.HwTimeOut));
    if (!link.Open()) run.trouble += "COM1 did not open; ";
    link.SetRTS(true);  // as the engine does after opening
    run.statuses = SendOnce(link, image, setUp, run.trouble);
  }
  if (!simulator.Wait(std::chrono::milliseconds(kQuietMs) + 10s)) run.trouble += "the simulator did not end; ";
  std::ifstream report(work / "report");
  const auto runs = adaptersim::ReadLines(report);
  if (runs.size() == 1) {
    run.line = runs.front();
  } else {
    run.trouble += std::to_string(runs.size()) + " runs came over the line; ";
  }
  run.payload = ReadBytes(work / "saved" / "run1.payload");
  return run;
}

LineRun SendThroughStandin(const Bytes& image, const LineSetUp& setUp) {
  LineRun run;
  D2xxStandin standin;
  if (!standin.IsStandin()) {
    run.trouble = "the library found as libftd2xx.so is not the D2XX stand-in";
    return run;
  }
  standin.Reset();
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  standin.SetLineTiming(true, TransmitBufferBytes(setUp.baudIndex));
  standin.SetModemStatus(setUp.dsrHigh ? 0x30 : 0x10);  // CTS, and DSR when high
  links::TUSBPortDriver link;
  link.SerialNumber = "TRIVOK01";
  link.SetBaudIndex(setUp.baudIndex);
  link.SetWriteTimeout(static_cast<std::uint16_t>(setUp.settings.HwTimeOut));
  if (!link.Open()) run.trouble += "the stand-in's device did not open; ";
  const auto before = standin.Calls().size();
  run.statuses = SendOnce(link, image, setUp, run.trouble);
  const auto calls = standin.Calls();
  run.calls.assign(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  adaptersim::RunDecoder::Options decoding;
  decoding.image = image;
  if (setUp.gapThresholdMs) decoding.gapThresholdNs = static_cast<std::int64_t>(*setUp.gapThresholdMs * kMsNs);
  decoding.runFlags = setUp.runFlags;
  decoding.speedSpi = setUp.speedSpi;
  const auto runs = adaptersim::DecodeStandinLog(calls, standin.Written(), decoding, kQuietMs * kMsNs);
  if (runs.size() == 1) {
    run.line = runs.front();
    run.payload = run.line->payload.bytes;
  } else {
    run.trouble += std::to_string(runs.size()) + " runs came over the line; ";
  }
  return run;
}

}  // namespace testsupport
