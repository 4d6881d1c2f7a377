// The network session's cost at rest, its latency, and its service under a
// flood of requests.
//
// Idle: the real program as a server (from its INI file, offscreen, in a
// sandbox of its own) with 21 client endpoints connected and silent; the
// server process's user and system CPU time over the measured span, from
// /proc, as a share of one core. Everything the program does while idle
// counts: its endpoint thread, the session's timer, the main window's grid
// refresh, the link poll. Beside it, each thread's wake-ups a second (its
// context switches over the span), the busiest first.
//
// Round trip: a server and a client endpoint in this process; the client
// sends one 1,020-byte message (the size of a data packet of 1,000 bytes),
// the server's receive handler sends it back, and the client's receive
// handler takes it. Times from the client's send to its receipt.
//
// Flood: a session server in this process, whose engine ends every run at
// once as a successful one; two stations flood it with requests it refuses
// and read every refusal; 18 client sessions, connected throughout, send
// their images one after another. The delay of each step of theirs (from a
// request or data packet sent to its acknowledgement), median, 99th
// percentile and worst, and the transfers that completed.
//
// Usage: bench_network_session [--seconds 30] [--round-trips 5000] [--only idle|round-trips|flood]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_runner.h"
#include "flood_stations.h"
#include "net/client_endpoint.h"
#include "net/net_msg.h"
#include "net/server_endpoint.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/request_flooder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 21;

// The time a thread has run so far, in seconds, from its scheduler
// statistics (counted in nanoseconds, not in clock ticks).
double RunSeconds(const std::string& task) {
  std::ifstream schedstat(task + "/schedstat");
  unsigned long long nanoseconds = 0;
  schedstat >> nanoseconds;
  return static_cast<double>(nanoseconds) / 1e9;
}

// Context switches and run time of each thread of a process so far, by
// thread id, with the thread's name.
struct ThreadUse {
  std::string name;
  unsigned long long switches = 0;
  double cpuSeconds = 0;
};

std::map<int, ThreadUse> ThreadsOf(pid_t pid) {
  std::map<int, ThreadUse> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr) return threads;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = folder + "/" + entry->d_name;
    ThreadUse thread;
    std::ifstream(task + "/comm") >> thread.name;
    thread.cpuSeconds = RunSeconds(task);
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") == std::string::npos) continue;
      thread.switches += std::stoull(line.substr(line.find(':') + 1));
    }
    threads[std::stoi(entry->d_name)] = thread;
  }
  closedir(tasks);
  return threads;
}

double RunSecondsOf(const std::map<int, ThreadUse>& threads) {
  double seconds = 0;
  for (const auto& entry : threads) seconds += entry.second.cpuSeconds;
  return seconds;
}

void PrintThreads(const std::map<int, ThreadUse>& before, const std::map<int, ThreadUse>& after, double span) {
  struct Row {
    double wakeUps;
    double cpuShare;
    std::string thread;
  };
  std::vector<Row> rows;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    const ThreadUse start = earlier == before.end() ? ThreadUse{} : earlier->second;
    rows.push_back({static_cast<double>(thread.switches - start.switches) / span,
                    100.0 * (thread.cpuSeconds - start.cpuSeconds) / span, thread.name + " " + std::to_string(tid)});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakeUps > b.wakeUps; });
  for (const Row& row : rows) {
    std::printf("  thread %s: %.1f wake-ups a second, %.3f %% of one core\n", row.thread.c_str(), row.wakeUps,
                row.cpuShare);
  }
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
      [&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto& c) { return c->GetStationCount() == 1 + kClients; });
      },
      10s);
  if (!allIn) {
    std::fprintf(stderr, "not every client joined the session\n");
    return 1;
  }
  std::this_thread::sleep_for(2s);  // the start-up settles
  const auto threadsBefore = ThreadsOf(server.Pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto threadsAfter = ThreadsOf(server.Pid());
  const double span = std::chrono::duration<double>(Clock::now() - start).count();
  const double used = RunSecondsOf(threadsAfter) - RunSecondsOf(threadsBefore);
  std::printf("idle server with %d connected clients: %.4f s CPU in %.1f s = %.3f %% of one core\n", kClients, used,
              span, 100.0 * used / span);
  PrintThreads(threadsBefore, threadsAfter, span);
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

int FloodSteps() {
  constexpr int kHonest = 18;
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  net::TMyDxPlay server;
  flowtest::EngineStandIn engine(server);
  const transfer::TNetSettings settings = flowtest::FloodSettings(port, flowtest::kProgramsNetOutTime);
  server.Connect(true, settings);
  testsupport::RequestFlooder flooder1(port);
  testsupport::RequestFlooder flooder2(port);
  flooder1.Start();
  flooder2.Start();
  std::vector<std::unique_ptr<flowtest::TimedClient>> clients;
  for (int i = 0; i < kHonest; ++i) {
    clients.push_back(std::make_unique<flowtest::TimedClient>(settings));
    if (!clients.back()->Active()) {
      std::fprintf(stderr, "client %d did not join\n", i);
      return 1;
    }
  }
  int completed = 0;
  for (int i = 0; i < kHonest; ++i) {
    const std::vector<std::uint8_t> image = flowtest::FloodImage(i);
    if (flowtest::SendWhenFree(*clients[static_cast<std::size_t>(i)], server, image) == transfer::tsRunning)
      ++completed;
  }
  std::vector<double> steps;
  for (const auto& client : clients) {
    const std::vector<double> own = client->Steps();
    steps.insert(steps.end(), own.begin(), own.end());
  }
  flooder1.Stop();
  flooder2.Stop();
  std::sort(steps.begin(), steps.end());
  std::printf("%d of %d transfers completed under two flooding stations (%ld and %ld refusals)\n", completed, kHonest,
              flooder1.Refused(), flooder2.Refused());
  if (!steps.empty()) {
    std::printf("step delay over %zu steps: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n", steps.size(),
                steps[steps.size() / 2], steps[steps.size() * 99 / 100], steps.back());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int trips = 5000;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--round-trips") == 0) trips = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  if ((only.empty() || only == "round-trips") && RoundTrips(std::max(trips, 1)) != 0) return 1;
  if ((only.empty() || only == "flood") && FloodSteps() != 0) return 1;
  if (only.empty() || only == "idle") return IdleServer(std::max(seconds, 1));
  return 0;
}
