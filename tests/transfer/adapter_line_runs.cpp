#include "adapter_line_runs.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "bpr/bpr_image.h"
#include "links/link_types.h"
#include "links/serial_port_link.h"
#include "links/usb_link.h"
#include "platform/com_ports.h"
#include "platform/pseudo_terminal.h"
#include "standin_log.h"
#include "support/child_process.h"
#include "support/d2xx_standin.h"
#include "support/fake_wait_clock.h"
#include "support/temp_dir.h"
#include "transfer/send_thread.h"
#include "write_log_runs.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kMsNs = 1'000'000;
// A run's end by silence, as far ends see it: longer than any pause of the
// run, and than any stall that a busy machine gives the program.
constexpr int kQuietMs = 5000;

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

// The transfer thread on `clock`, started at real-time priority when allowed.
std::unique_ptr<transfer::TSendThread> StartSendThread(std::shared_ptr<transfer::TransferClock> clock) {
  const RealTimeThreadsStarted realtime;
  return std::make_unique<transfer::TSendThread>(std::move(clock));
}

// One run of the transfer thread over `link`, by default on the real clock
// with real pauses.
std::vector<ThreadStatus> SendOnce(links::TBaseComm& link, const Bytes& image, const LineSetUp& setUp,
                                   std::string& trouble,
                                   std::shared_ptr<transfer::TransferClock> clock = transfer::SystemTransferClock()) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ThreadStatus> statuses;
  const auto started = StartSendThread(std::move(clock));
  transfer::TSendThread& thread = *started;
  thread.SetSettings(setUp.settings);
  thread.OnProgress = [&](const void*, std::uint32_t code, std::int32_t value) {
    std::lock_guard lock(mutex);
    statuses.push_back({static_cast<int>(code), value, Clock::now()});
    if (code == transfer::tsDone) done.notify_all();
  };
  thread.SetLink(&link);
  if (!thread.Prepare(image)) trouble += "Prepare refused the image; ";
  // Only a run that hangs takes this long: ten times the line time at 9600
  // baud, and a minute more.
  const auto within = std::chrono::milliseconds(10 * image.size() * 11 * 1000 / 9600 + 60'000);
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

// Whether the output-queue shim (tools/modem-shim) is preloaded: it can then
// log when the program hands its bytes over.
bool WriteLogAvailable() { return dlsym(RTLD_DEFAULT, "outq_shim_looks") != nullptr; }

// While it lives, the environment variable `name` has `value`. The
// output-queue shim reads its variables at each open of a pseudo-terminal.
class VariableSet {
 public:
  VariableSet(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value.c_str(), 1);
  }
  ~VariableSet() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  VariableSet(const VariableSet&) = delete;
  VariableSet& operator=(const VariableSet&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

// Names the file to which the output-queue shim logs what the program does
// to the pseudo-terminals it opens.
constexpr const char* kWriteLogVariable = "OUTQ_SHIM_WRITES";

// One time for the transfer thread (its ticks and pauses), the serial port's
// waits and the output-queue shim's queue. It moves only when the program
// waits, and then to the end of the wait: what the program does between its
// waits takes no time.
class FakeLineTime final : public FakeWaitClock, public transfer::TransferClock {
 public:
  std::uint32_t Ticks() override { return static_cast<std::uint32_t>(NowNs() / kMsNs); }
  void Pause(std::uint32_t ms) override { Advance(std::chrono::milliseconds(ms)); }
};

// While it lives, the output-queue shim's queues drain on `time`.
class ShimOnFakeTime {
 public:
  using UseClock = void (*)(long long (*)());

  ShimOnFakeTime(FakeLineTime& time, UseClock useClock) : useClock_(useClock) {
    current = &time;
    useClock_(&Now);
  }
  ~ShimOnFakeTime() {
    useClock_(nullptr);
    current = nullptr;
  }
  ShimOnFakeTime(const ShimOnFakeTime&) = delete;
  ShimOnFakeTime& operator=(const ShimOnFakeTime&) = delete;

 private:
  static long long Now() { return current.load()->NowNs(); }

  static inline std::atomic<FakeLineTime*> current{nullptr};
  UseClock useClock_;
};

// Reads and drops what the program writes to the far end of `pty` until it
// goes (or the device side closes), so that the line's buffer never fills:
// on fake time a write that had to wait for room would wait for ever.
class FarEndDrain {
 public:
  explicit FarEndDrain(platform::PseudoTerminal& pty)
      : reader_([this, &pty] {
          std::vector<std::uint8_t> buffer(4096);
          const auto bound = Clock::now() + std::chrono::minutes(10);
          while (!stop_ && Clock::now() < bound) {
            if (pty.ReadPacket(buffer, 20ms).kind == platform::PseudoTerminal::PacketKind::Hangup) return;
          }
        }) {}
  ~FarEndDrain() {
    stop_ = true;
    reader_.join();
  }
  FarEndDrain(const FarEndDrain&) = delete;
  FarEndDrain& operator=(const FarEndDrain&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

std::vector<adaptersim::WriteLog::Record> RecordsOf(const std::filesystem::path& file) {
  adaptersim::WriteLog log(file);
  log.Refresh();
  std::vector<adaptersim::WriteLog::Record> records;
  while (auto record = log.Next()) records.push_back(std::move(*record));
  return records;
}

// How the link sets up its line and its write time-out, as the engine has it.
void SetUpLink(links::TBaseComm& link, const LineSetUp& setUp) {
  link.SetBaudIndex(setUp.baudIndex);
  link.SetWriteTimeout(static_cast<std::uint16_t>(setUp.settings.HwTimeOut));
}

adaptersim::RunDecoder::Options DecodingOf(const Bytes& image, const LineSetUp& setUp) {
  adaptersim::RunDecoder::Options decoding;
  decoding.image = image;
  if (setUp.gapThresholdMs) decoding.gapThresholdNs = static_cast<std::int64_t>(*setUp.gapThresholdMs * kMsNs);
  decoding.runFlags = setUp.runFlags;
  decoding.speedSpi = setUp.speedSpi;
  return decoding;
}

// The one run of `runs`, else a note of how many came.
void TakeTheRun(std::vector<adaptersim::RunReport> runs, LineRun& run) {
  if (runs.size() == 1) {
    run.line = std::move(runs.front());
  } else {
    run.trouble += std::to_string(runs.size()) + " runs came over the line; ";
  }
}

}  // namespace

unsigned TransmitBufferBytes(std::uint8_t baudIndex) {
  constexpr double kBufferedMs = 1.0;
  const double characterMs = 11 * 1000.0 / links::BaudRates[baudIndex];
  return std::max(1u, static_cast<unsigned>(kBufferedMs / characterMs));
}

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
                                        "--port",         "1",
                                        "--image",        (work / "image.bpr").string(),
                                        "--runs",         "1",
                                        "--quiet",        std::to_string(kQuietMs),
                                        "--run-flags",    std::to_string(setUp.runFlags),
                                        "--speed-spi",    std::to_string(setUp.speedSpi),
                                        "--report",       (work / "report").string(),
                                        "--ready",        (work / "ready").string(),
                                        "--save",         (work / "saved").string(),
                                        "--time-limit",   "600"};
  if (setUp.gapThresholdMs) arguments.insert(arguments.end(), {"--gap", std::to_string(*setUp.gapThresholdMs)});
  if (const char* lines = std::getenv("MODEM_SHIM_LINES")) {
    arguments.insert(arguments.end(), {"--dsr", setUp.dsrHigh ? "high" : "low", "--modem-lines", lines});
  } else if (!setUp.dsrHigh) {
    run.trouble = "DSR low needs the modem-line shim and MODEM_SHIM_LINES";
    return run;
  }
  // The simulator times bytes from when the program handed them over, when
  // the shim can say so, not from when the kernel moved them across.
  std::optional<VariableSet> logged;
  if (WriteLogAvailable()) {
    logged.emplace(kWriteLogVariable, (work / "writes").string());
    arguments.insert(arguments.end(), {"--write-log", (work / "writes").string()});
  }
  ChildProcess simulator(ADAPTER_SIM, arguments, EnvironmentWithout({"LD_PRELOAD", "OUTQ_SHIM", "OUTQ_SHIM_WRITES"}),
                         work / "simulator.out");
  if (!WaitForFile(work / "ready", 60s, &simulator)) {
    run.trouble = "the simulator did not come up: " + ReadFileBytes(work / "simulator.out");
    return run;
  }
  {
    links::TCOMPortDriver link;
    link.SetPort(0);  // COM1
    SetUpLink(link, setUp);
    if (!link.Open()) run.trouble += "COM1 did not open; ";
    link.SetRTS(true);  // as the engine does after opening
    run.statuses = SendOnce(link, image, setUp, run.trouble);
  }
  if (!simulator.Wait(std::chrono::milliseconds(kQuietMs) + 60s)) run.trouble += "the simulator did not end; ";
  std::ifstream report(work / "report");
  TakeTheRun(adaptersim::ReadLines(report), run);
  run.payload = ReadBytes(work / "saved" / "run1.payload");
  return run;
}

LineRun SendOnFakeTime(const std::filesystem::path& work, const Bytes& image, const LineSetUp& setUp) {
  LineRun run;
  const auto useClock = reinterpret_cast<ShimOnFakeTime::UseClock>(dlsym(RTLD_DEFAULT, "outq_shim_use_clock"));
  if (useClock == nullptr) {
    run.trouble = "the output-queue shim is not preloaded";
    return run;
  }
  platform::PseudoTerminal pty;
  std::filesystem::create_directories(work);
  const auto comLink = platform::ComPortLinkFolder() / "COM1";
  std::filesystem::remove(comLink);
  std::filesystem::create_symlink(pty.DevicePath(), comLink);
  const auto time = std::make_shared<FakeLineTime>();
  {
    const ShimOnFakeTime shimOnFakeTime(*time, useClock);
    const VariableSet draining("OUTQ_SHIM", "1");
    const VariableSet logged(kWriteLogVariable, (work / "writes").string());
    links::TCOMPortDriver link(time);
    link.SetPort(0);  // COM1
    SetUpLink(link, setUp);
    if (!link.Open()) run.trouble += "COM1 did not open; ";
    link.SetRTS(true);  // as the engine does after opening
    const FarEndDrain drain(pty);
    run.statuses = SendOnce(link, image, setUp, run.trouble, time);
  }
  run.writeLog = RecordsOf(work / "writes");
  const std::uint32_t baud = links::BaudRates[setUp.baudIndex];
  const std::int64_t characterNs = 11 * 1'000'000'000LL / baud;  // 8N2, as the link sets the line
  TakeTheRun(adaptersim::DecodeWriteLog(run.writeLog, {baud, 8, 'N', 2}, characterNs, DecodingOf(image, setUp)), run);
  if (run.line) run.payload = run.line->payload.bytes;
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
  SetUpLink(link, setUp);
  if (!link.Open()) run.trouble += "the stand-in's device did not open; ";
  const auto before = standin.Calls().size();
  run.statuses = SendOnce(link, image, setUp, run.trouble);
  const auto calls = standin.Calls();
  run.calls.assign(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  TakeTheRun(adaptersim::DecodeStandinLog(calls, standin.Written(), DecodingOf(image, setUp), kQuietMs * kMsNs), run);
  if (run.line) run.payload = run.line->payload.bytes;
  return run;
}

}  // namespace testsupport
