// adapter-sim: the programming adapter's side of a serial line, for tests
// and the demo. See README.md.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bpr/bpr_image.h"
#include "platform/com_ports.h"
#include "platform/file_bytes.h"
#include "platform/pseudo_terminal.h"
#include "platform/serial_line.h"
#include "port_link.h"
#include "run_sink.h"
#include "sim_options.h"
#include "simulator.h"
#include "standin_log.h"

namespace {

using adaptersim::DsrLevel;
using adaptersim::SimOptions;

// Set by OnSignal on SIGTERM, SIGINT or SIGHUP and handed to Simulator::Run in SimulateLine;
// volatile sig_atomic_t makes the write from the handler and the read outside it well defined.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

// Without SA_RESTART, so that a signal also ends the wait in progress.
void CatchSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // SIGPIPE is ignored so that writing to a closed pipe, such as a report whose reader has gone,
  // fails that write instead of ending the simulator.
  std::signal(SIGPIPE, SIG_IGN);
}

// Real-time scheduling keeps the simulator's view of when bytes came close
// to when they were written, also on a busy machine. The loop always waits
// in poll, so it cannot starve others. Refused without the privilege.
bool AskForRealtime() {
  sched_param priority{};
  // Priority 1 is the lowest SCHED_FIFO priority, which still runs ahead of ordinary time-shared
  // processes; pid 0 means the calling process.
  priority.sched_priority = 1;
  return sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
}

// Any failure during setup or around the run; main prints its message and exits with status 2, the
// same status as a bad command line.
struct SetUpError {
  std::string message;
};

std::optional<std::vector<std::uint8_t>> LoadImage(const SimOptions& options) {
  if (!options.image) return std::nullopt;
  std::vector<std::uint8_t> image;
  try {
    image = platform::ReadWholeFile(*options.image);
  } catch (const std::exception& error) {
    throw SetUpError{std::string("cannot read the image: ") + error.what()};
  }
  // An image shorter than kBprFrameSize would make the expected payload size (image size minus
  // kBprFrameSize) wrap around; only the size is checked here, and the content is compared with
  // each run in RunDecoder::Check.
  if (image.size() < bpr::kBprFrameSize || image.size() > bpr::kMaxBprImageSize) {
    throw SetUpError{"the image " + options.image->string() + " is not a BPR image (" + std::to_string(image.size()) +
                     " bytes)"};
  }
  return image;
}

adaptersim::RunDecoder::Options Decoding(const SimOptions& options, std::optional<std::vector<std::uint8_t>> image) {
  adaptersim::RunDecoder::Options decoding;
  decoding.image = std::move(image);
  // Milliseconds to nanoseconds, kept fractional until the cast: a gapMs of 1.5 gives 1,500,000
  // ns; without it RunDecoder falls back to two character times.
  if (options.gapMs) decoding.gapThresholdNs = static_cast<std::int64_t>(*options.gapMs * 1e6);
  decoding.runFlags = options.runFlags;
  decoding.speedSpi = options.speedSpi;
  return decoding;
}

void HoldDsr(const SimOptions& options) {
  if (!options.dsr) return;
  const char* fromShim = std::getenv("MODEM_SHIM_LINES");
  // An explicit modemLines path wins over MODEM_SHIM_LINES; with neither the path is empty and
  // setup fails.
  const std::filesystem::path file = options.modemLines ? *options.modemLines : fromShim ? fromShim : "";
  if (file.empty()) throw SetUpError{"--dsr needs --modem-lines or MODEM_SHIM_LINES"};
  // Written through WriteWhole, so a reader of the file sees either the old DSR line or the new
  // one, never a part.
  if (!adaptersim::WriteWhole(file, options.dsr == DsrLevel::Low ? "DSR=0\n" : "DSR=1\n")) {
    throw SetUpError{"cannot write " + file.string()};
  }
}

// The readable report on standard output, the lines in the report file (or
// on standard output instead of the readable one).
class Outputs {
 public:
  // With a report of "-" the lines go to standard output and the readable report is dropped, so
  // the two never mix; with a file name the file is truncated and both outputs are kept; with no
  // report only the readable one is written.
  explicit Outputs(const SimOptions& options) {
    if (options.report && options.report->string() == "-") {
      lines_ = &std::cout;
      readable_ = nullptr;
    } else if (options.report) {
      file_.open(*options.report, std::ios::trunc);
      if (!file_) throw SetUpError{"cannot write " + options.report->string()};
      lines_ = &file_;
    }
  }
  std::ostream* Readable() const { return readable_; }
  std::ostream* Lines() const { return lines_; }

 private:
  std::ofstream file_;
  std::ostream* readable_ = &std::cout;
  std::ostream* lines_ = nullptr;
};

std::vector<std::string> ReadLog(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw SetUpError{"cannot read " + file.string()};
  std::vector<std::string> lines;
  // getline strips each newline; lines keep their order, empty ones included.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int DecodeStandin(const SimOptions& options, std::optional<std::vector<std::uint8_t>> image) {
  const auto log = ReadLog(*options.standinLog);
  std::vector<std::uint8_t> written;
  try {
    written = platform::ReadWholeFile(*options.standinWritten);
  } catch (const std::exception& error) {
    throw SetUpError{std::string("cannot read the written bytes: ") + error.what()};
  }
  const Outputs outputs(options);
  adaptersim::RunSink sink(outputs.Readable(), outputs.Lines(), options.saveFolder);
  for (const auto& run : adaptersim::DecodeStandinLog(log, written, Decoding(options, std::move(image)),
                                                      std::int64_t{options.quietMs} * 1'000'000)) {
    sink.Take(run);
  }
  // Both calls get options.runs, and the exit status is read from the sink only after it is
  // closed.
  sink.Close(options.runs);
  return sink.ExitStatus(options.runs);
}

// The device side of the pseudo-terminal, held open by the simulator: that
// keeps the line up while no program has the port open (otherwise each read
// would report a hang-up at once). Raw, so that nothing is changed before a
// program sets its own line.
class DeviceHolder {
 public:
  // O_NONBLOCK keeps the open from waiting on the line, O_NOCTTY keeps the device from becoming
  // the simulator's controlling terminal, and a default LineSettings is applied to make it raw.
  explicit DeviceHolder(const std::filesystem::path& device)
      : fd_(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0 || !platform::ApplyLineSettings(fd_, platform::LineSettings{})) {
      throw SetUpError{"cannot hold " + device.string()};
    }
  }
  ~DeviceHolder() {
    if (fd_ >= 0) close(fd_);
  }
  DeviceHolder(const DeviceHolder&) = delete;
  DeviceHolder& operator=(const DeviceHolder&) = delete;

 private:
  int fd_;
};

// The order matters: DSR is set and the device held before the link is made, so a program that
// finds COM<n> finds a line that is up; the ready file is written only after the link exists.
// Locals are destroyed in reverse, so the link goes before the holder and the pseudo-terminal.
int SimulateLine(const SimOptions& options, std::optional<std::vector<std::uint8_t>> image) {
  HoldDsr(options);
  const bool realtime = options.realtime && AskForRealtime();
  platform::PseudoTerminal pty;
  // Packet mode lets the simulator learn of flushes by the far end, which the decoder records as
  // purges.
  if (!pty.IsValid() || !pty.SetPacketMode(true)) throw SetUpError{"cannot open a pseudo-terminal"};
  const DeviceHolder holder(pty.DevicePath());
  const Outputs outputs(options);
  const auto folder = options.portsFolder ? *options.portsFolder : platform::ComPortLinkFolder();
  const adaptersim::PortLink link(folder, options.port, pty.DevicePath());
  if (!link.Made()) throw SetUpError{link.Error()};

  const std::string port = "COM" + std::to_string(options.port);
  if (std::ostream* out = outputs.Readable()) {
    *out << "adapter-sim: " << port << " is " << pty.DevicePath().string() << " (link " << link.Path().string()
         << "); DSR "
         << (options.dsr ? (options.dsr == DsrLevel::Low ? "held low" : "held high") : "as the shim has it") << "; "
         << (image ? "image of " + std::to_string(image->size()) + " bytes" : "no image")
         << (realtime ? "; real-time scheduling" : "") << std::endl;
  }
  // The same facts as one machine-readable line, with realtime as 0 or 1.
  if (std::ostream* out = outputs.Lines()) {
    *out << "ready port=" << port << " device=" << pty.DevicePath().string() << " link=" << link.Path().string()
         << " realtime=" << (realtime ? 1 : 0) << std::endl;
  }
  // The ready file holds the device path and a newline, written whole so that a waiting test never
  // reads a partial path.
  if (options.ready && !adaptersim::WriteWhole(*options.ready, pty.DevicePath().string() + "\n")) {
    throw SetUpError{"cannot write " + options.ready->string()};
  }

  adaptersim::RunSink sink(outputs.Readable(), outputs.Lines(), options.saveFolder);
  adaptersim::Simulator simulator(pty, options, Decoding(options, std::move(image)), sink);
  // Run gets the flag the handlers set; because they are installed without SA_RESTART, a signal
  // also interrupts a wait in progress.
  simulator.Run(stopRequested);
  sink.Close(options.runs);
  // Removed on return so that a later waiter does not take a finished simulator for a ready one;
  // errors are ignored since the file may already be gone.
  if (options.ready) {
    std::error_code ignored;
    std::filesystem::remove(*options.ready, ignored);
  }
  return sink.ExitStatus(options.runs);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the arguments after the program name are parsed; a parse error prints the usage and exits
  // with 2.
  const auto parsed = adaptersim::ParseOptions({argv + 1, argv + argc});
  if (!parsed.error.empty()) {
    std::cerr << "adapter-sim: " << parsed.error << "\n" << adaptersim::Usage();
    return 2;
  }
  const SimOptions& options = parsed.options;
  if (options.help) {
    std::cout << adaptersim::Usage();
    return 0;
  }
  // Handlers go in before setup, so a signal during setup only sets the flag.
  CatchSignals();
  try {
    auto image = LoadImage(options);
    return options.standinLog ? DecodeStandin(options, std::move(image)) : SimulateLine(options, std::move(image));
  } catch (const SetUpError& error) {
    std::cerr << "adapter-sim: " << error.message << "\n";
    return 2;
  }
}
