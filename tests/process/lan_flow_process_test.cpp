// A program sent over the LAN between real executables on loopback: a server
// instance with the adapter simulator on its COM1, and client instances,
// each in a sandbox of its own. The client's progress window and both main
// windows are read from their logs.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_runner.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "platform/user_name.h"
#include "support/raw_peer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::WaitFor;

using testsupport::HexData;

using testsupport::AdapterSim;

std::string NetworkKeys(int sendType, std::uint16_t port, const std::string& more = "") {
  return "[Network]\r\nSendType=" + std::to_string(sendType) +
         "\r\nHostName=127.0.0.1\r\nPortTCPIP=" + std::to_string(port) + "\r\n" + more;
}

// A server on `port` whose COM1 runs at `baudRate` (0: 9600, 3: 57600).
void MakeServer(AppSandbox& sandbox, std::uint16_t port, int baudRate, const std::string& network = "",
                const std::string& hardware = "") {
  sandbox.WriteComputerIni("[ConnectHW]\r\nBaudRate=" + std::to_string(baudRate) + "\r\n" + hardware +
                           NetworkKeys(2, port, network));
}

// A client of the server on `port`; no adapter of its own.
void MakeClient(AppSandbox& sandbox, std::uint16_t port, const std::string& network = "") {
  sandbox.WriteComputerIni("[ConnectHW]\r\nUSB=1\r\n" + NetworkKeys(1, port, network));
}

bool ServerListening(const AppSandbox& server) {
  return WaitFor([&] { return server.Grid().find("|aktivní,") != std::string::npos; }, testsupport::kHangBound);
}

// The statuses the progress window received from the network (not those
// this station sent), as their codes.
std::vector<int> ReceivedCodes(const AppSandbox& sandbox) {
  std::vector<int> codes;
  for (const std::string& line : sandbox.Progress()) {
    if (line.rfind("status ", 0) != 0 || line.find(" sent=0 ") == std::string::npos) continue;
    codes.push_back(std::stoi(line.substr(line.find("code=") + 5)));
  }
  return codes;
}

// How the progress window closed last ("closed text=... error=..."), empty while it has not.
std::string LastClosing(const AppSandbox& sandbox) {
  const std::vector<std::string> lines = sandbox.Progress();
  const auto last =
      std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) { return line.rfind("closed ", 0) == 0; });
  return last == lines.rend() ? std::string() : *last;
}
std::size_t Closings(const AppSandbox& sandbox) {
  const std::vector<std::string> lines = sandbox.Progress();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("closed ", 0) == 0; }));
}
bool WaitForClosings(const AppSandbox& sandbox, std::size_t count,
                     std::chrono::milliseconds within = testsupport::kHangBound) {
  return WaitFor([&] { return Closings(sandbox) >= count; }, within);
}

const std::string kRunning = "closed text=Program spuštěn ... error=0";
const std::string kBusy = "closed text=HW není dostupný ... error=0";

// A BIN file of n bytes: at 9600 baud the adapter takes about n x 1.15 ms.
std::filesystem::path LongBin(const AppSandbox& sandbox, std::size_t n) {
  return sandbox.root().Write("long.bin", std::string(n, '\x33'));
}

// The client's window follows the server's run: a relayed tsData has come.
bool RunUnderWay(const AppSandbox& client) {
  return WaitFor(
      [&] {
        const std::vector<int> codes = ReceivedCodes(client);
        return !codes.empty() && codes.back() == transfer::tsData;
      },
      testsupport::kHangBound);
}

// A server instance listening on a free port, its adapter simulator on COM1.
class LanFlow : public testing::Test {
 protected:
  void StartServer(int baudRate, const std::vector<std::string>& simOptions, const std::string& network = "") {
    MakeServer(server, port, baudRate, network);
    sim.emplace(server, simOptions);
    ASSERT_TRUE(sim->Ready()) << sim->Output();
    serverApp.emplace(server, std::vector<std::string>{});
    ASSERT_TRUE(ServerListening(server)) << server.Grid();
  }

  const std::uint16_t port = testsupport::FreeTcpPort();
  AppSandbox server;
  std::optional<AdapterSim> sim;
  std::optional<AppProcess> serverApp;
};

TEST_F(LanFlow, AClientsProgramArrivesAtTheServersAdapterAndItsWindowFollowsTheRun) {
  StartServer(3, {"--image", HexData("expected/m8_blink.bpr").string(), "--runs", "1"});

  AppSandbox client;
  MakeClient(client, port);
  AppProcess clientApp(client, {HexData("m8_blink.hex").string()});
  EXPECT_EQ(sim->Wait(60s), 0) << sim->Output();
  const std::string report = sim->Report();
  EXPECT_NE(report.find("header_image=1 payload_image=1"), std::string::npos) << report;  // byte-exact
  EXPECT_NE(report.find("done runs=1 valid=1"), std::string::npos) << report;

  ASSERT_TRUE(WaitForClosings(client, 1)) << testing::PrintToString(client.Progress());
  EXPECT_EQ(LastClosing(client), kRunning);
  // Acks, the relayed run (tsReset, tsData ...), the reset's tsDone, then the
  // final code; the holder's name after it changes nothing shown.
  std::vector<int> codes = ReceivedCodes(client);
  codes.erase(std::remove(codes.begin(), codes.end(), transfer::tsAck), codes.end());
  ASSERT_GE(codes.size(), 5u) << testing::PrintToString(codes);
  EXPECT_EQ(codes.front(), transfer::tsReset);
  EXPECT_EQ(std::vector<int>(codes.end() - 3, codes.end()),
            (std::vector<int>{transfer::tsDone, transfer::tsRunning, transfer::tsHwHolder}));
  EXPECT_TRUE(std::all_of(codes.begin() + 1, codes.end() - 3, [](int code) { return code == transfer::tsData; }));

  // Both main windows name the station that holds the adapter.
  const std::string user = net::TMyDxPlay::GetLocalUserName();
  EXPECT_TRUE(
      WaitFor([&] { return server.Grid().rfind(user + "|jako server 127.0.0.1|", 0) == 0; }, testsupport::kHangBound))
      << server.Grid();
  EXPECT_TRUE(WaitFor([&] { return client.Grid().rfind(user + "|klient na ", 0) == 0; }, testsupport::kHangBound))
      << client.Grid();
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_TRUE(client.Messages().empty());
  EXPECT_EQ(clientApp.Terminate(), 0);
  EXPECT_EQ(serverApp->Terminate(), 0);
}

// A second start of the sandbox's program, which hands `file` over to the
// instance running there and ends once that instance has dealt with it (sent
// it, or been refused); its exit code.
std::optional<int> HandOver(const AppSandbox& sandbox, const std::string& file) {
  return AppProcess(sandbox, {file}).WaitForExit(testsupport::kHangBound);
}

// An instance without a file, running once it listens for hand-overs.
bool StartIdle(std::optional<AppProcess>& app, const AppSandbox& sandbox) {
  app.emplace(sandbox, std::vector<std::string>{});
  return WaitFor([&] { return testsupport::InstanceListening(sandbox); }, testsupport::kHangBound);
}

// One client's run and its hold: a second client is refused during both,
// the holder itself is accepted at once, and anyone after the hold. Both
// clients run idle from before the first run and are handed their files by
// second starts. The run (a 15 KB program at 9600 baud: some 25 s) and the
// hold (TestTime 60 s) are longer than the steps that must fall inside them
// take on a machine however busy; the end of the hold is waited for, since
// the server's ticks only ever come late. The step time-outs (10 s) outlast
// any stall, and the run outlasts them: only the relayed statuses keep it.
TEST_F(LanFlow, ASecondClientIsRefusedDuringTheRunAndTheHold) {
  constexpr auto kTestTime = 60s;
  const std::string netOutTime = "NetOutTime=10000\r\n";
  StartServer(0, {"--quiet", "3000", "--time-limit", "600"},
              "TestTime=" + std::to_string(std::chrono::milliseconds(kTestTime).count()) + "\r\n" + netOutTime);

  AppSandbox first;
  AppSandbox second;
  MakeClient(first, port, netOutTime);
  MakeClient(second, port, netOutTime);
  std::optional<AppProcess> firstApp;
  std::optional<AppProcess> secondApp;
  ASSERT_TRUE(StartIdle(firstApp, first));
  ASSERT_TRUE(StartIdle(secondApp, second));
  AppProcess longHandOver(first, {LongBin(first, 15000).string()});  // ends with the run
  ASSERT_TRUE(RunUnderWay(first)) << testing::PrintToString(first.Progress());

  // During the run.
  const std::string blink = HexData("m8_blink.hex").string();
  EXPECT_EQ(HandOver(second, blink), 0);
  ASSERT_TRUE(WaitForClosings(second, 1)) << testing::PrintToString(second.Progress());
  EXPECT_EQ(LastClosing(second), kBusy);
  EXPECT_EQ(Closings(first), 0u);  // the first run goes on

  // During the hold that follows it: another client, and the server's own user.
  ASSERT_TRUE(WaitForClosings(first, 1, 120s));
  EXPECT_EQ(LastClosing(first), kRunning);
  EXPECT_EQ(longHandOver.WaitForExit(testsupport::kHangBound), 0);
  ASSERT_TRUE(sim->WaitForRuns(1));
  EXPECT_EQ(HandOver(second, blink), 0);
  ASSERT_TRUE(WaitForClosings(second, 2)) << testing::PrintToString(second.Progress());
  EXPECT_EQ(LastClosing(second), kBusy);
  EXPECT_EQ(HandOver(server, blink), 0);
  ASSERT_TRUE(WaitForClosings(server, 1)) << testing::PrintToString(server.Progress());
  EXPECT_EQ(LastClosing(server), kBusy);

  // The holder's next send is accepted at once, and holds again.
  EXPECT_EQ(HandOver(first, blink), 0);
  ASSERT_TRUE(WaitForClosings(first, 2)) << testing::PrintToString(first.Progress());
  EXPECT_EQ(LastClosing(first), kRunning);
  const auto held = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim->WaitForRuns(2));

  // After TestTime the second client is served: not before the hold's
  // length has passed, and then as soon as the server has counted it out.
  std::this_thread::sleep_until(held + kTestTime);
  std::size_t closings = Closings(second);
  for (const auto bound = std::chrono::steady_clock::now() + testsupport::kHangBound;
       LastClosing(second) != kRunning && std::chrono::steady_clock::now() < bound; std::this_thread::sleep_for(1s)) {
    EXPECT_EQ(HandOver(second, blink), 0);
    ASSERT_TRUE(WaitForClosings(second, ++closings)) << testing::PrintToString(second.Progress());
  }
  EXPECT_EQ(LastClosing(second), kRunning);
  ASSERT_TRUE(sim->WaitForRuns(3));
  EXPECT_EQ(sim->ValidRuns(), 3) << sim->Report();
  EXPECT_EQ(firstApp->Terminate(), 0);
  EXPECT_EQ(secondApp->Terminate(), 0);
  EXPECT_EQ(serverApp->Terminate(), 0);
}

// A client station as this test plays it with the program's own session.
class TestClient {
 public:
  explicit TestClient(std::uint16_t port) {
    session_.OnStatus = [this](const void*, std::uint32_t code, std::int32_t) {
      std::lock_guard lock(mutex_);
      codes_.push_back(code);
    };
    session_.Connect(false, {.PortTCPIP = port,
                             .NetOutTime = 10000,  // longer than any stall of a busy machine
                             .TestTime = 5000,
                             .SyncTime = 1000,
                             .SyncOutTime = 5000,
                             .PackSize = 1000,
                             .HostName = "127.0.0.1"});
  }
  ~TestClient() { session_.UnhookEvents(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  bool Active() const { return session_.IsActive(); }
  void Send(const std::vector<std::uint8_t>& image) { session_.SendImage(image); }
  void Cancel() { session_.CancelSend(); }
  bool Sending() const { return session_.Sending(); }
  // Whether `code` (as received) has come.
  bool Heard(std::uint32_t code, std::chrono::milliseconds within = testsupport::kHangBound) {
    return WaitFor([&] { return HasHeard(code); }, within);
  }
  // The server's answer to a request: accepted (tsAck) or refused (tsHwBusy).
  bool Accepted() {
    WaitFor([&] { return HasHeard(transfer::tsAck) || HasHeard(transfer::tsHwBusy); }, testsupport::kHangBound);
    return HasHeard(transfer::tsAck);
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    codes_.clear();
  }

 private:
  bool HasHeard(std::uint32_t code) {
    std::lock_guard lock(mutex_);
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
  }

  static bool StartSessionUnit() {
    if (!net::SendLock) net::InitSessionUnit();
    return true;
  }

  bool unitStarted_ = StartSessionUnit();  // before the session
  net::TMyDxPlay session_;
  std::mutex mutex_;
  std::vector<std::uint32_t> codes_;
};

// An image of n program bytes (what the adapter makes of it does not matter here).
std::vector<std::uint8_t> PackedImage(std::size_t n) {
  std::vector<std::uint8_t> image(13, 0);
  image.insert(image.end(), n, 0x33);
  image.insert(image.end(), {0, 0, 3});
  return image;
}

// A client that finds no server shows no progress window for its send.
TEST(LanFlowAlone, AClientWithoutAServerShowsNoWindow) {
  AppSandbox client;
  MakeClient(client, testsupport::FreeTcpPort());
  AppProcess clientApp(client, {HexData("m8_blink.hex").string()});
  EXPECT_TRUE(WaitFor([&] { return client.Grid() == "|klient na 127.0.0.1|neaktivní,  připojeno 0|red"; },
                      testsupport::kHangBound))
      << client.Grid();
  std::this_thread::sleep_for(3s);  // past the connect wait of 2 s
  EXPECT_TRUE(client.Progress().empty()) << testing::PrintToString(client.Progress());
  EXPECT_TRUE(client.Messages().empty());
  EXPECT_EQ(clientApp.Terminate(), 0);
}

TEST_F(LanFlow, AClientsCancelAbortsTheServersRun) {
  // Step time-outs longer than any stall of a busy machine: the cancel finds
  // the transfer going on both sides.
  StartServer(0, {"--quiet", "3000", "--runs", "1"}, "NetOutTime=10000\r\n");

  TestClient client(port);
  ASSERT_TRUE(client.Active());
  client.Send(PackedImage(3000));
  ASSERT_TRUE(client.Heard(transfer::tsData));  // the server's run has begun
  client.Cancel();
  EXPECT_EQ(sim->Wait(60s), 1) << sim->Report();  // the run stopped short of its image
  EXPECT_NE(sim->Report().find("done runs=1 valid=0"), std::string::npos) << sim->Report();
  EXPECT_FALSE(client.Heard(transfer::tsRunning, 200ms));
  EXPECT_EQ(serverApp->Terminate(), 0);
}

TEST_F(LanFlow, AServerThatClosesMidTransferAbortsItsRunAndTheClientEndsWithAnError) {
  StartServer(0, {"--quiet", "3000", "--runs", "1"});

  AppSandbox client;
  MakeClient(client, port);
  AppProcess clientApp(client, {LongBin(client, 3000).string()});
  ASSERT_TRUE(RunUnderWay(client)) << testing::PrintToString(client.Progress());
  EXPECT_EQ(serverApp->Terminate(), 0);  // closes its session: a cancel to the client, its own run aborted
  EXPECT_EQ(sim->Wait(60s), 1) << sim->Report();
  EXPECT_NE(sim->Report().find("done runs=1 valid=0"), std::string::npos) << sim->Report();
  // The client ignores the cancel and ends by its time-out, as an error.
  EXPECT_TRUE(
      WaitFor([&] { return client.Progress().back().rfind("status code=14 ", 0) == 0; }, testsupport::kHangBound))
      << testing::PrintToString(client.Progress());
  EXPECT_TRUE(WaitFor([&] { return client.Grid().find("|neaktivní,") != std::string::npos; }, testsupport::kHangBound))
      << client.Grid();
  EXPECT_EQ(clientApp.Terminate(), 0);
}

// The step time-out (NetOutTime 10 s) is far longer than a message takes to
// go round on a machine however busy: the other client, connected before,
// asks right after the kill, and asks again once the time-out has passed
// until the server has counted it out (its ticks only ever come late).
TEST_F(LanFlow, AClientKilledMidUploadFreesTheServerAfterItsStepTimeOut) {
  constexpr auto kNetOutTime = 10s;
  const std::string netOutTime =
      "NetOutTime=" + std::to_string(std::chrono::milliseconds(kNetOutTime).count()) + "\r\n";
  StartServer(3, {"--quiet", "3000", "--runs", "1"}, netOutTime);
  TestClient other(port);
  ASSERT_TRUE(other.Active());

  // One byte a packet: the upload takes many round trips.
  AppSandbox victim;
  MakeClient(victim, port, "PackSize=1\r\n" + netOutTime);
  AppProcess victimApp(victim, {LongBin(victim, 100000).string()});
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> lines = victim.Progress();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("status code=2 ", 0) == 0; }) > 100;
      },
      testsupport::kHangBound, 1ms));
  ASSERT_TRUE(victimApp.Signal(SIGKILL));
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(victimApp.WaitForExit(testsupport::kHangBound).has_value());

  // Within the step time-out the adapter is still claimed ...
  other.Send(PackedImage(100));
  EXPECT_FALSE(other.Accepted());
  // ... and free once it has passed.
  std::this_thread::sleep_until(killed + kNetOutTime);
  const std::string blink = testsupport::ReadFileBytes(HexData("expected/m8_blink.bpr"));
  bool accepted = false;
  for (const auto bound = std::chrono::steady_clock::now() + testsupport::kHangBound;
       !accepted && std::chrono::steady_clock::now() < bound;) {
    other.Forget();
    other.Send(std::vector<std::uint8_t>(blink.begin(), blink.end()));
    accepted = other.Accepted();
    if (!accepted) std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(other.Heard(transfer::tsRunning));
  EXPECT_EQ(sim->Wait(testsupport::kHangBound), 0) << sim->Report();
  EXPECT_EQ(sim->Runs(), 1);  // nothing of the killed upload reached the adapter
  EXPECT_EQ(serverApp->Terminate(), 0);
}

}  // namespace
