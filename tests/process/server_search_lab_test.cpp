// The server search across a LAN of network namespaces that the test makes
// (tests/support/netns_lab.h): real broadcasts to 255.255.255.255 between
// stations on a bridge, real quillmote servers and clients, names from each
// station's hosts file. The searching station and the stand-ins are
// tests/process/search_station.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_runner.h"
#include "support/netns_lab.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppSandbox;
using testsupport::ChildProcess;
using testsupport::NetnsLab;
using testsupport::WaitFor;
using Lines = std::vector<std::string>;

constexpr int kStations = 6;

std::string Probe() {
  const char* probe = std::getenv("QUILL_SEARCH_STATION");
  return probe != nullptr ? probe : "";
}

using testsupport::LinesOf;

// The lines that begin with `key` + " ", without it.
Lines Values(const Lines& lines, const std::string& key) {
  Lines values;
  for (const std::string& line : lines) {
    if (line.rfind(key + " ", 0) == 0) values.push_back(line.substr(key.size() + 1));
  }
  return values;
}

std::string Value(const Lines& lines, const std::string& key) {
  const Lines values = Values(lines, key);
  return values.empty() ? "(none)" : values.front();
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ServerSearchLab : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (NetnsLab::Available()) lab = std::make_unique<NetnsLab>(kStations);
  }
  static void TearDownTestSuite() { lab.reset(); }
  void SetUp() override {
    if (!lab) GTEST_SKIP() << "no network namespaces here (needs root and ip netns)";
    ASSERT_TRUE(lab->Ready()) << lab->Failure();
    ASSERT_FALSE(Probe().empty());
  }

  // A program of the test in a station, its output in a file of the test.
  std::unique_ptr<ChildProcess> Start(int station, const std::vector<std::string>& command,
                                      const std::vector<std::string>& environment, const std::string& output,
                                      NetnsLab::OwnName ownName = NetnsLab::OwnName::Listed) {
    return std::make_unique<ChildProcess>(lab->Program(), lab->Arguments(station, command, ownName), environment,
                                          files / output);
  }
  std::unique_ptr<ChildProcess> StartProbe(int station, std::vector<std::string> arguments, const std::string& output,
                                           std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), Probe());
    std::vector<std::string> env = testsupport::EnvironmentWithout({"QT_QPA_PLATFORM"});
    env.insert(env.end(), environment.begin(), environment.end());
    return Start(station, arguments, env, output);
  }
  // Waits for a stand-in to say it is ready.
  bool Ready(const std::string& output) {
    return WaitFor([&] { return !Values(LinesOf(files / output), "ready").empty(); }, testsupport::kHangBound);
  }
  // A search from a station to its end; what it printed.
  Lines Search(int station, std::uint16_t port, std::vector<std::string> options = {},
               std::vector<std::string> environment = {}) {
    const std::string output = "search-" + std::to_string(++searches) + ".txt";
    options.insert(options.begin(), {"search", std::to_string(port)});
    auto probe = StartProbe(station, options, output, environment);
    EXPECT_EQ(probe->Wait(30s), 0) << "the search ended";
    return LinesOf(files / output);
  }

  // A quillmote of the station in a network mode (1 client, 2 server).
  struct StationApp {
    AppSandbox sandbox;
    std::unique_ptr<ChildProcess> process;
  };
  std::unique_ptr<StationApp> StartQuillmote(int station, int sendType, std::uint16_t port,
                                             NetnsLab::OwnName ownName = NetnsLab::OwnName::Listed) {
    auto app = std::make_unique<StationApp>();
    app->sandbox.WriteComputerIni("[ConnectHW]\nUSB=1\n[Network]\nSendType=" + std::to_string(sendType) +
                                  "\nHostName=\nPortTCPIP=" + std::to_string(port) + "\n");
    std::vector<std::string> env;
    for (const auto& [name, value] : app->sandbox.Environment()) env.push_back(name + "=" + value);
    const char* program = std::getenv("QUILL_PROGRAM");
    app->process =
        Start(station, {program != nullptr ? program : ""}, env, "quillmote-" + std::to_string(station), ownName);
    return app;
  }
  static bool ServerListening(const StationApp& app) {
    const std::string grid = app.sandbox.Grid();
    return grid.find("jako server") != std::string::npos && grid.find("|aktivní,") != std::string::npos;
  }

  static inline std::unique_ptr<NetnsLab> lab;
  testsupport::TempDir files;
  int searches = 0;
};

TEST_F(ServerSearchLab, TheServersOfThePortAnswerWithAddressAndName) {
  constexpr std::uint16_t port = 5555;
  constexpr std::uint16_t otherPort = 5600;
  auto server1 = StartQuillmote(1, 2, port);
  auto server2 = StartQuillmote(2, 2, port);
  auto client4 = StartQuillmote(4, 1, port);       // its session is not a server
  auto server5 = StartQuillmote(5, 2, otherPort);  // another port
  for (const auto* server : {server1.get(), server2.get(), server5.get()}) {
    ASSERT_TRUE(WaitFor([&] { return ServerListening(*server); }, 20s)) << server->sandbox.Grid();
  }
  ASSERT_TRUE(WaitFor([&] { return !client4->sandbox.Grid().empty(); }, 20s));

  const Lines found = Search(3, port);
  EXPECT_EQ(Sorted(Values(found, "row")), (Lines{"10.250.0.1|station1", "10.250.0.2|station2"}));
  EXPECT_EQ(Value(found, "result"), "1");
  EXPECT_EQ(Value(found, "claims"), "0");
  EXPECT_EQ(Value(found, "bound"), "0");
  EXPECT_EQ(Value(found, "messages"), "0");

  // The other port finds only its own server.
  EXPECT_EQ(Values(Search(3, otherPort), "row"), (Lines{"10.250.0.5|station5"}));

  // A searching station that is a server itself does not list itself, and
  // its responder keeps its claim.
  const Lines asServer = Search(3, port, {"serve"});
  EXPECT_EQ(Sorted(Values(asServer, "row")), (Lines{"10.250.0.1|station1", "10.250.0.2|station2"}));
  EXPECT_EQ(Value(asServer, "claims"), "1");

  // Where another program (this station's quillmote server) holds the port:
  // nothing is listed and nothing shown.
  const Lines held = Search(1, port);
  EXPECT_TRUE(Values(held, "row").empty());
  EXPECT_EQ(Value(held, "claims"), "0");
  EXPECT_EQ(Value(held, "messages"), "0");

  // "Storno" within the first second: nothing read, the socket given back.
  const Lines cancelled = Search(3, port, {"cancel-after", "100"});
  EXPECT_EQ(Value(cancelled, "result"), "0");
  EXPECT_EQ(Values(cancelled, "row"), (Lines{"Probíhá vyhledávání...|"}));
  EXPECT_EQ(Value(cancelled, "claims"), "0");
  EXPECT_EQ(Value(cancelled, "bound"), "0");

  // The servers are still answering.
  EXPECT_EQ(Values(Search(3, port), "row").size(), 2u);
  for (auto* app : {server1.get(), server2.get(), client4.get(), server5.get()}) {
    EXPECT_EQ(app->process->Terminate(10s), 0);
  }
}

// A server whose own name only a name server could give, and that name
// server never answers (a LAN that lost its router): the server opens its
// session and its responder answers within the dialog's second, naming
// this computer by its interface; nobody asks the name server for it.
TEST_F(ServerSearchLab, AServerThatNoNameServerNamesAnswersInTheDialogsSecond) {
  constexpr std::uint16_t port = 6300;
  auto names = StartProbe(1, {"mute-names", "53"}, "names.txt");
  ASSERT_TRUE(Ready("names.txt"));
  auto server = StartQuillmote(1, 2, port, NetnsLab::OwnName::Unlisted);
  ASSERT_TRUE(WaitFor([&] { return ServerListening(*server); }, 20s)) << server->sandbox.Grid();
  EXPECT_NE(server->sandbox.Grid().find("jako server 10.250.0.1|"), std::string::npos) << server->sandbox.Grid();
  EXPECT_EQ(Values(Search(3, port), "row"), (Lines{"10.250.0.1|station1"}));
  EXPECT_EQ(server->process->Terminate(10s), 0);
  ASSERT_EQ(names->Terminate(10s), 0);
  const Lines asked = LinesOf(files / "names.txt");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), "ended");
  EXPECT_EQ(Values(asked, "asked"), Lines{}) << "the name server was asked";
}

TEST_F(ServerSearchLab, AnotherFamilyIsNotListedAndATwiceArrivingAnswerTwice) {
  constexpr std::uint16_t port = 5700;
  auto standIn = StartProbe(6, {"answer", std::to_string(port), "KORVEX", "KORVEL", "KORVEL"}, "answer.txt");
  ASSERT_TRUE(Ready("answer.txt"));
  EXPECT_EQ(Values(Search(3, port), "row"), (Lines{"10.250.0.6|station6", "10.250.0.6|station6"}));
  EXPECT_EQ(standIn->Wait(testsupport::kHangBound), 0);
  EXPECT_EQ(Values(LinesOf(files / "answer.txt"), "answered"), (Lines{"10.250.0.3"}));
}

// Stations of the family on Windows answer to the address that a request
// carries: the search finds them because its request carries its station's
// own address.
TEST_F(ServerSearchLab, AStationThatAnswersToTheAddressInTheRequestIsFound) {
  constexpr std::uint16_t port = 6200;
  auto standIn = StartProbe(6, {"answer-as-windows", std::to_string(port)}, "windows.txt");
  ASSERT_TRUE(Ready("windows.txt"));
  EXPECT_EQ(Values(Search(3, port), "row"), (Lines{"10.250.0.6|station6"}));
  EXPECT_EQ(standIn->Wait(10s), 0);
  EXPECT_EQ(Values(LinesOf(files / "windows.txt"), "to"), (Lines{"10.250.0.3"}));
}

TEST_F(ServerSearchLab, TheAnswerGoesToTheStationThatAskedNotToTheAddressInTheRequest) {
  constexpr std::uint16_t port = 5800;
  auto server = StartProbe(1, {"serve", std::to_string(port)}, "serve.txt");
  ASSERT_TRUE(Ready("serve.txt"));
  auto third = StartProbe(2, {"listen", std::to_string(port), "3000"}, "listen.txt");
  ASSERT_TRUE(Ready("listen.txt"));
  // Station 4 asks with station 2's address written in its request.
  auto asker = StartProbe(4, {"ask", std::to_string(port), NetnsLab::Address(1), NetnsLab::Address(2)}, "ask.txt");
  EXPECT_EQ(asker->Wait(2 * testsupport::kHangBound), 0);
  const Lines asked = LinesOf(files / "ask.txt");
  EXPECT_EQ(Values(asked, "answer from").size(), 1u);
  EXPECT_EQ(Value(asked, "answer from").substr(0, 30), "10.250.0.1 address 10.250.0.1 ");
  EXPECT_EQ(third->Wait(testsupport::kHangBound), 0);
  EXPECT_EQ(Value(LinesOf(files / "listen.txt"), "received"), "0");
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(ServerSearchLab, AHostileStormDoesNotStopTheResponder) {
  constexpr std::uint16_t port = 5900;
  auto server = StartProbe(1, {"serve", std::to_string(port)}, "serve.txt");
  ASSERT_TRUE(Ready("serve.txt"));
  auto asker =
      StartProbe(4, {"ask", std::to_string(port), NetnsLab::Address(1), NetnsLab::Address(4), "storm"}, "ask.txt");
  EXPECT_EQ(asker->Wait(2 * testsupport::kHangBound), 0);
  const Lines asked = LinesOf(files / "ask.txt");
  const std::string storm = Value(asked, "storm");
  EXPECT_NE(storm, "(none)");
  EXPECT_NE(storm.find(" answered 0"), std::string::npos) << storm;  // none of them answered
  EXPECT_EQ(Value(asked, "answer from").substr(0, 30), "10.250.0.1 address 10.250.0.1 ");
  // And a search still finds the server.
  EXPECT_EQ(Values(Search(3, port), "row"), (Lines{"10.250.0.1|station1"}));
  EXPECT_EQ(server->Terminate(), 0);
}

// A flood of junk from another station, asked for at 20,000 datagrams a
// second: the responder reads all that comes at each wake, so the dialog's
// request is answered within the dialog's second. How fast the flooder
// gets on depends on the machine (a busy one gives it a fraction of a
// core): the test holds it only to a flood of at least 10,000 a second
// that lasts past the search, and reports the rate. A flood asked for
// faster than a responder starved of its core can read fills the
// responder's queue, where the request is then lost, not late: with
// several runs of the suite at once that was a failure of the machine, not
// of the program. bench/search_flood.sh measures the answers under a flood
// of 100,000 a second.
TEST_F(ServerSearchLab, UnderAJunkFloodTheServerIsListedInTheDialogsSecond) {
  constexpr std::uint16_t port = 6200;
  auto server = StartProbe(1, {"serve", std::to_string(port)}, "serve.txt");
  ASSERT_TRUE(Ready("serve.txt"));
  auto flooder = StartProbe(2, {"flood", std::to_string(port), NetnsLab::Address(1), "20000", "60000"}, "flood.txt");
  ASSERT_TRUE(WaitFor([&] { return !Values(LinesOf(files / "flood.txt"), "flooding").empty(); }, 10s));
  const Lines found = Search(3, port);
  const bool stillFlooding = !flooder->Wait(0ms).has_value();
  EXPECT_EQ(Values(found, "row"), (Lines{"10.250.0.1|station1"}));
  EXPECT_TRUE(stillFlooding) << "the search ended after the flood";
  ASSERT_EQ(flooder->Terminate(10s), 0);
  // "flooded COUNT in MS ms": it was a flood.
  std::istringstream flooded(Value(LinesOf(files / "flood.txt"), "flooded"));
  double count = 0;
  double ms = 0;
  std::string in;
  flooded >> count >> in >> ms;
  ASSERT_GT(ms, 0);
  const double rate = count * 1000 / ms;
  RecordProperty("flood_datagrams_per_second", static_cast<int>(rate));
  EXPECT_GE(rate, 10000) << "the flood fell short of 10,000 datagrams a second";
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(ServerSearchLab, AResponderWhosePortIsHeldAnswersNothing) {
  constexpr std::uint16_t port = 6000;
  // Until two seconds after the search's request: a wrong answer would come meanwhile.
  auto holder = StartProbe(5, {"listen", std::to_string(port), "60000", "2000"}, "listen.txt");
  ASSERT_TRUE(Ready("listen.txt"));
  auto server = StartProbe(5, {"serve", std::to_string(port)}, "serve.txt");
  ASSERT_TRUE(Ready("serve.txt"));
  EXPECT_TRUE(Values(Search(3, port), "row").empty());
  EXPECT_EQ(holder->Wait(2 * testsupport::kHangBound), 0);
  EXPECT_EQ(Values(LinesOf(files / "listen.txt"), "from"), (Lines{"10.250.0.3 op d"}));  // the request only
  EXPECT_EQ(server->Terminate(), 0);
}

TEST_F(ServerSearchLab, OnScreenTheDialogListsTwoFoundServers) {
  constexpr std::uint16_t port = 6100;
  auto server1 = StartProbe(1, {"serve", std::to_string(port)}, "serve1.txt");
  auto server2 = StartProbe(2, {"serve", std::to_string(port)}, "serve2.txt");
  ASSERT_TRUE(Ready("serve1.txt"));
  ASSERT_TRUE(Ready("serve2.txt"));
  const char* keep = std::getenv("QUILL_SCREENSHOT_DIR");
  const std::string shotDir = keep != nullptr ? keep : files.path().string();
  // Under a virtual X server of the station's own.
  const std::vector<std::string> options = {"screenshot", "quillmote-server-search.png"};
  std::vector<std::string> command = {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24", Probe(), "search",
                                      std::to_string(port)};
  command.insert(command.end(), options.begin(), options.end());
  std::vector<std::string> env = testsupport::EnvironmentWithout({"QT_QPA_PLATFORM", "DISPLAY"});
  env.push_back("QT_QPA_PLATFORM=xcb");
  env.push_back("QUILL_SCREENSHOT_DIR=" + shotDir);
  auto search = Start(3, command, env, "screen.txt");
  EXPECT_EQ(search->Wait(60s), 0);
  const Lines lines = LinesOf(files / "screen.txt");
  EXPECT_EQ(Sorted(Values(lines, "row")), (Lines{"10.250.0.1|station1", "10.250.0.2|station2"}));
  const Lines shown = Values(lines, "shown");
  ASSERT_EQ(shown.size(), 9u) << testing::PrintToString(lines);
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    const double share = std::stod(shown[i]);
    EXPECT_GE(share, 0.97) << shown[i];
    EXPECT_NE(shown[i].find(" 1 "), std::string::npos) << shown[i] << ": drawn with real glyphs";
  }
  EXPECT_LT(std::stod(shown.back()), 0.9) << "the check can fail: " << shown.back();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(shotDir) / "quillmote-server-search.png"));
  EXPECT_EQ(server1->Terminate(), 0);
  EXPECT_EQ(server2->Terminate(), 0);
}

}  // namespace
