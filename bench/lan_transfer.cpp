// The network transfer's two figures.
//
// Upload: a server and a client session in this process on loopback; the
// client sends the largest image (131,087 bytes) in packets of 1,000 bytes,
// stop and wait. Times from the client's tsRequest (its sent-status event,
// raised as the request leaves) to the server's OnData with the whole image.
//
// Ratio: the real program as a server (sandbox, adapter simulator on its
// COM1 at 57600 baud) and a client session in this process. The client's
// send of a BPR image with the largest program is timed to the adapter's last
// payload byte; the same image then goes out as the server user's own send
// (handed to the running server by a second start), timed from its run's
// first byte on the line (the wake-up pattern, which the transfer thread
// begins as it takes the image) to its last payload byte. The ratio of the
// two is the network's cost on a whole run (target: 1.05 or less).
//
// Usage: bench_lan_transfer [--uploads 20] [--program-bytes 131071] [--skip-ratio]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter-sim/run_report.h"
#include "app/image_files.h"
#include "app_runner.h"
#include "net/frame.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

transfer::TNetSettings Settings(std::uint16_t port) {
  return {.PortTCPIP = port,
          .NetOutTime = 5000,
          .TestTime = 5000,
          .SyncTime = 1000,
          .SyncOutTime = 5000,
          .PackSize = 1000,
          .HostName = "127.0.0.1"};
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A client session whose statuses a bench can wait for.
class BenchClient {
 public:
  explicit BenchClient(std::uint16_t port) {
    session.OnStatus = [this](const void*, std::uint32_t code, std::int32_t) {
      std::lock_guard lock(mutex_);
      if (code == (transfer::tsRequest | transfer::StatusSentFlag)) requestAt_ = Clock::now();
      last_ = code;
      changed_.notify_all();
    };
    session.Connect(false, Settings(port));
  }
  ~BenchClient() { session.UnhookEvents(); }
  BenchClient(const BenchClient&) = delete;
  BenchClient& operator=(const BenchClient&) = delete;
  // Waits for a received `code`; false after `within`.
  bool WaitFor(std::uint32_t code, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return last_ == code; });
  }
  Clock::time_point RequestAt() {
    std::lock_guard lock(mutex_);
    return requestAt_;
  }

  net::TMyDxPlay session;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t last_ = 0xFFFFFFFF;
  Clock::time_point requestAt_;
};

void Upload(int uploads) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  std::mutex mutex;
  std::condition_variable arrived;
  Clock::time_point dataAt;
  std::size_t dataSize = 0;
  net::TMyDxPlay server;  // after what its handler reaches
  server.OnData = [&](std::span<const std::uint8_t> image) {
    std::lock_guard lock(mutex);
    dataAt = Clock::now();
    dataSize = image.size();
    arrived.notify_all();
  };
  server.Connect(true, Settings(port));
  BenchClient client(port);
  if (!server.IsActive() || !client.session.IsActive()) {
    std::printf("upload: the sessions did not open\n");
    std::exit(1);
  }
  Bytes image(net::kLargestImage);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::vector<double> times;
  for (int n = 0; n < uploads; ++n) {
    {
      std::lock_guard lock(mutex);
      dataSize = 0;
    }
    client.session.SendImage(image);
    {
      std::unique_lock lock(mutex);
      if (!arrived.wait_for(lock, 10s, [&] { return dataSize == image.size(); })) {
        std::printf("upload: no image arrived\n");
        std::exit(1);
      }
    }
    times.push_back(Ms(dataAt - client.RequestAt()));
    server.RelayStatus(transfer::tsNoPort, 0);  // ends the transfer on both sides, with no hold
    client.WaitFor(transfer::tsNoPort, 5s);
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "upload of %d bytes, tsRequest to the server's OnData (%d uploads; %d packets of 1,000 bytes at most, each\n"
      "acknowledged before the next):\n",
      net::kLargestImage, uploads, (net::kLargestImage + 999) / 1000);
  std::printf("  median %.2f ms, fastest %.2f ms, slowest %.2f ms\n", times[times.size() / 2], times.front(),
              times.back());
}

Bytes PackedImage(std::size_t programBytes) {
  app::ImageFiles files;
  Bytes image(programBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  files.PackImage(image);
  return image;
}

std::vector<adaptersim::RunReport> Runs(const std::filesystem::path& report) {
  std::ifstream in(report);
  return adaptersim::ReadLines(in);
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Ratio(std::size_t programBytes) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::AppSandbox sandbox;
  sandbox.WriteComputerIni("[ConnectHW]\r\nBaudRate=3\r\n[Network]\r\nSendType=2\r\nHostName=127.0.0.1\r\nPortTCPIP=" +
                           std::to_string(port) + "\r\nTestTime=100\r\n");
  const Bytes image = PackedImage(programBytes);
  const auto bpr = sandbox.root().Write("image.bpr", std::string(image.begin(), image.end()));
  const auto report = sandbox.root() / "sim.report";
  const auto ready = sandbox.root() / "sim.ready";
  testsupport::ChildProcess sim(
      ADAPTER_SIM,
      {"--port", "1", "--ports-folder", sandbox.PortsFolder().string(), "--image", bpr.string(), "--runs", "2",
       "--time-limit", "300", "--report", report.string(), "--ready", ready.string()},
      testsupport::EnvironmentWithout({}), sandbox.root() / "sim.out");
  if (!testsupport::WaitForFile(ready, 10s, &sim)) {
    std::printf("ratio: the simulator did not start\n");
    std::exit(1);
  }
  testsupport::AppProcess server(sandbox, {});
  if (!testsupport::WaitFor([&] { return sandbox.Grid().find("|aktivní,") != std::string::npos; }, 20s)) {
    std::printf("ratio: the server did not listen\n");
    std::exit(1);
  }
  const auto runTime = std::chrono::milliseconds(static_cast<std::int64_t>(image.size() * 0.2) + 30000);

  BenchClient client(port);
  const std::int64_t sentNs = NowNs();
  client.session.SendImage(image);
  if (!testsupport::WaitFor([&] { return Runs(report).size() >= 1; }, runTime, 50ms)) {
    std::printf("ratio: the client's run did not come\n");
    std::exit(1);
  }
  std::this_thread::sleep_for(500ms);  // the hold (100 ms) ends
  testsupport::AppProcess handOver(sandbox, {bpr.string()});
  if (!testsupport::WaitFor([&] { return Runs(report).size() >= 2; }, runTime, 50ms)) {
    std::printf("ratio: the server's own run did not come\n");
    std::exit(1);
  }
  const std::vector<adaptersim::RunReport> runs = Runs(report);
  const adaptersim::RunReport& remote = runs[0];
  const adaptersim::RunReport& local = runs[1];
  const double networkMs = static_cast<double>(remote.originNs + remote.payload.endNs - sentNs) / 1e6;
  const double localMs = static_cast<double>(local.payload.endNs) / 1e6;
  std::printf("a BPR image of %zu bytes at 57600 baud (runs valid: %d, %d):\n", image.size(), remote.Valid(),
              local.Valid());
  std::printf("  client's send to the adapter's last payload byte   %.1f ms\n", networkMs);
  std::printf("  of which the run on the line                       %.1f ms (its first byte to last payload byte)\n",
              static_cast<double>(remote.payload.endNs) / 1e6);
  std::printf(
      "  the same image sent locally on the server          %.1f ms (its run's first byte to last payload byte)\n",
      localMs);
  std::printf("  ratio %.4f (target 1.05 or less)\n", networkMs / localMs);
  server.Terminate();
}

}  // namespace

int main(int argc, char** argv) {
  int uploads = 20;
  std::size_t programBytes = 131071;
  bool ratio = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--uploads") == 0 && i + 1 < argc)
      uploads = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--program-bytes") == 0 && i + 1 < argc)
      programBytes = std::clamp<std::size_t>(std::strtoul(argv[++i], nullptr, 10), 2, 131071);
    else if (std::strcmp(argv[i], "--skip-ratio") == 0)
      ratio = false;
    else {
      std::printf("usage: %s [--uploads N] [--program-bytes N] [--skip-ratio]\n", argv[0]);
      return 2;
    }
  }
  setenv("QUILL_PROGRAM", QUILLMOTE, 1);
  net::InitSessionUnit();
  Upload(uploads);
  if (ratio) Ratio(programBytes);
  return 0;
}
