#include "adapter_line_runs.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "bpr/bpr_image.h"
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

// One run of the transfer thread (real clock and pauses) over `link`.
std::vector<ThreadStatus> SendOnce(links::TBaseComm& link, const Bytes& image, const LineSetUp& setUp,
                                   std::string& trouble) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ThreadStatus> statuses;
  transfer::TSendThread thread;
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
  ChildProcess simulator(ADAPTER_SIM, arguments, EnvironmentWithout({"LD_PRELOAD"}), work / "simulator.out");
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
  standin.SetLineTiming(true, 0);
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
