// The network session's cost at rest and its latency.
//
// Idle: the real program as a server (from its INI file, offscreen, in a
// sandbox of its own) with 21 client endpoints connected and silent; the
// server process's user and system CPU time over the measured span, from
// /proc, as a share of one core. Everything the program does while idle
// counts: its endpoint thread, the session's timer, the main window's grid
// refresh, the link poll.
//
// Round trip: a server and a client endpoint in this process; the client
// sends one 1,020-byte message (the size of a data packet of 1,000 bytes),
// the server's receive handler sends it back, and the client's receive
// handler takes it. Times from the client's send to its receipt.
//
// Usage: bench_network_session [--seconds 30] [--round-trips 5000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_runner.h"
#include "net/client_endpoint.h"
#include "net/net_msg.h"
#include "net/server_endpoint.h"
#include "support/raw_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 21;

// User plus system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command name (which may hold blanks) in parentheses.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoull(field);
    if (index == 15) {
      system = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::unique_ptr<net::TClient> ConnectedClient(std::uint16_t port) {
  auto client = std::make_unique<net::TClient>();
  client->SetHost("127.0.0.1");
  client->SetPort(port);
  client->Open();
  return client;
}

int IdleServer(int seconds) {
  setenv("QUILL_PROGRAM", QUILLMOTE, 1);
  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::AppSandbox sandbox;
  sandbox.WriteComputerIni("[ConnectHW]\nUSB=1\n[Network]\nSendType=2\nPortTCPIP=" + std::to_string(port) + "\n");
  testsupport::AppProcess server(sandbox, {});
  if (!testsupport::WaitFor([&] { return sandbox.Grid().find("aktivní,  připojeno 1") != std::string::npos; }, 30s)) {
    std::fprintf(stderr, "the server did not start listening\n");
    return 1;
  }
  std::vector<std::unique_ptr<net::TClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(ConnectedClient(port));
  const bool allIn = testsupport::WaitFor(
      [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->GetStationCount() == 1 + kClients; }); },
      10s);
  if (!allIn) {
    std::fprintf(stderr, "not every client joined the session\n");
    return 1;
  }
  std::this_thread::sleep_for(2s);  // the start-up settles
  const double before = CpuSeconds(server.Pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(server.Pid()) - before;
  const double span = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("idle server with %d connected clients: %.3f s CPU in %.1f s = %.3f %% of one core\n", kClients, used,
              span, 100.0 * used / span);
  server.Terminate();
  return 0;
}

int RoundTrips(int count) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TServer server;
  server.SetPort(port);
  server.SetOnReceive([&server](std::span<const std::uint8_t> data, std::int32_t) { server.Send(data); });
  server.Open();
  std::mutex mutex;
  std::condition_variable answered;
  int answers = 0;
  auto client = std::make_unique<net::TClient>();
  client->SetHost("127.0.0.1");
  client->SetPort(port);
  client->SetOnReceive([&](std::span<const std::uint8_t>, std::int32_t) {
    std::lock_guard lock(mutex);
    ++answers;
    answered.notify_one();
  });
  client->Open();
  if (!client->IsActive()) {
    std::fprintf(stderr, "the client did not join\n");
    return 1;
  }
  const std::vector<std::uint8_t> packet(1000, 0x5A);
  const std::vector<std::uint8_t> message =
      net::BuildNetMsg({.Kind = 2, .Sender = client->GetId(), .Target = 0, .Value = 1000, .Data = packet}, 1020);
  std::vector<double> micros;
  for (int i = -100; i < count; ++i) {  // the first hundred warm up
    std::unique_lock lock(mutex);
    const int awaited = answers + 1;
    lock.unlock();
    const auto start = Clock::now();
    client->Send(message);
    lock.lock();
    if (!answered.wait_for(lock, 2s, [&] { return answers >= awaited; })) {
      std::fprintf(stderr, "no answer\n");
      return 1;
    }
    if (i >= 0) micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("round trip of a 1,020-byte message over %d trips: median %.0f us, 99th percentile %.0f us\n", count,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int trips = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--round-trips") == 0) trips = std::atoi(argv[i + 1]);
  }
  if (RoundTrips(std::max(trips, 1)) != 0) return 1;
  return IdleServer(std::max(seconds, 1));
}
