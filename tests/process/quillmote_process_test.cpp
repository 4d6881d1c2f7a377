// The real executable as a process: command-line sends, hand-overs between
// two starts, and the messages a user sees, with the D2XX stand-in as the
// adapter (its written bytes go to a file of the sandbox).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_runner.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::Bytes;
using testsupport::Contains;
using testsupport::HexData;
using testsupport::InstanceListening;
using testsupport::ReadBytes;
using testsupport::UseStandinAdapter;
using testsupport::WaitFor;

// What a run puts on the line after the wake-up pattern: the device header
// (trailer, "AVR01", run flags 0x80, SPI speed 0, BPR header) and the program.
Bytes LineImageOf(const Bytes& bpr) {
  static const Bytes kSignatureFlagsAndSpeed = {'A', 'V', 'R', '0', '1', 0x80, 0x00};
  Bytes line;
  line.reserve(bpr.size() + kSignatureFlagsAndSpeed.size() + 3);
  line.insert(line.end(), bpr.end() - 3, bpr.end());
  line.insert(line.end(), kSignatureFlagsAndSpeed.begin(), kSignatureFlagsAndSpeed.end());
  line.insert(line.end(), bpr.begin(), bpr.begin() + 13);
  line.insert(line.end(), bpr.begin() + 13, bpr.end() - 3);
  return line;
}

TEST(QuillmoteProcess, MessagesAUserSees) {
  struct Case {
    std::vector<std::string> arguments;
    std::string ini;
    std::string message;
  } cases[] = {
      {{"prog.txt"}, "", "Quillmote|Neznámý formát souboru: prog.txt"},
      {{"missing.hex"}, "", "Quillmote|Soubor missing.hex nenalezen"},
      {{"missing.bin"}, "", "Quillmote|Soubor nenalezen"},
      {{HexData("m8_blink.hex").string()},
       "[ConnectHW]\nUSB=1\n",
       "Quillmote|Chyba inicializace portu USB, nebo zařízení nenalezeno"},
      {{HexData("m8_blink.hex").string()}, "[ConnectHW]\nCOM=2\n", "Quillmote|Chyba inicializace portu COM3"},
  };
  for (const auto& c : cases) {
    AppSandbox sandbox;
    sandbox.WriteComputerIni(c.ini);
    for (int port = 0; port < 3; ++port) sandbox.LinkPort(port, sandbox.root() / "no-such-tty");
    AppProcess app(sandbox, c.arguments);
    EXPECT_TRUE(WaitFor([&] { return !sandbox.Messages().empty(); }, 15s)) << c.message;
    EXPECT_EQ(sandbox.Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(app.Terminate(), 0) << c.message;
    EXPECT_FALSE(std::filesystem::exists(sandbox.StandinWritten())) << c.message;
  }
}

TEST(QuillmoteProcess, CommandLineSendArrivesByteExact) {
  for (const std::string name : {"m8_blink.hex", "m128_big_lin04.hex"}) {
    AppSandbox sandbox;
    UseStandinAdapter(sandbox);
    const Bytes expected = LineImageOf(ReadBytes(HexData("expected/" + name.substr(0, name.size() - 4) + ".bpr")));
    AppProcess app(sandbox, {HexData(name).string()});
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(sandbox.StandinWritten()).size() >= expected.size(); }, 60s)) << name;
    ASSERT_TRUE(WaitFor(
        [&] {
          const Bytes written = ReadBytes(sandbox.StandinWritten());
          return written.size() >= expected.size() && std::equal(expected.rbegin(), expected.rend(), written.rbegin());
        },
        60s))
        << name;
    const Bytes written = ReadBytes(sandbox.StandinWritten());
    const std::size_t pattern = written.size() - expected.size();
    // The wake-up pattern comes first. How many pairs fit in its 150 ms is
    // the machine's: one-byte writes, each as slow as a busy machine makes
    // it (its length on the line is judged on a fake clock).
    EXPECT_GE(pattern, 2u) << name;
    for (std::size_t i = 0; i < pattern; ++i) ASSERT_EQ(written[i], i % 2 == 0 ? 0x5A : 0xFF) << name << " at " << i;
    EXPECT_TRUE(sandbox.Messages().empty());
    EXPECT_EQ(app.Terminate(), 0);
  }
}

TEST(QuillmoteProcess, SecondStartHandsItsFileToTheRunningInstance) {
  AppSandbox sandbox;
  UseStandinAdapter(sandbox);
  AppProcess first(sandbox, {});
  ASSERT_TRUE(WaitFor([&] { return InstanceListening(sandbox); }, 15s));

  // Idle: the handed-over file is sent, and the second start ends after it.
  const Bytes expected = LineImageOf(ReadBytes(HexData("expected/m8_blink.bpr")));
  AppProcess second(sandbox, {HexData("m8_blink.hex").string()});
  EXPECT_EQ(second.WaitForExit(30s), 0);
  EXPECT_TRUE(Contains(ReadBytes(sandbox.StandinWritten()), expected));

  // Without an argument: nothing more is sent.
  const auto before = ReadBytes(sandbox.StandinWritten()).size();
  AppProcess third(sandbox, {});
  EXPECT_EQ(third.WaitForExit(15s), 0);
  EXPECT_EQ(ReadBytes(sandbox.StandinWritten()).size(), before);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(first.Terminate(), 0);
  EXPECT_TRUE(sandbox.Messages().empty());
}

// A program that takes some 30 s at 9600 baud: longer than a start of the
// program takes on a machine however busy, so that a start made during its
// send comes while the send still goes on.
constexpr std::size_t kLongProgram = 20000;
constexpr auto kLongSendBound = 120s;

TEST(QuillmoteProcess, AFileHandedOverDuringATransferIsNotSent) {
  AppSandbox sandbox;
  UseStandinAdapter(sandbox, 0);  // 9600 baud
  const auto bin = sandbox.root().Write("long.bin", std::string(kLongProgram, '\x33'));
  AppProcess first(sandbox, {bin.string()});
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(sandbox.StandinWritten()).size() > 600; }, 30s));

  AppProcess second(sandbox, {HexData("m8_blink.hex").string()});
  EXPECT_EQ(second.WaitForExit(testsupport::kHangBound), 0);
  EXPECT_TRUE(first.Running());
  // The running send completes; the handed-over program never reaches the line.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Bytes written = ReadBytes(sandbox.StandinWritten());
        return std::count(written.begin(), written.end(), 0x33) >= static_cast<std::ptrdiff_t>(kLongProgram);
      },
      kLongSendBound));
  std::this_thread::sleep_for(1500ms);
  const Bytes program = ReadBytes(HexData("expected/m8_blink.bin"));
  EXPECT_FALSE(Contains(ReadBytes(sandbox.StandinWritten()), program));
  EXPECT_EQ(first.Terminate(), 0);
}

}  // namespace

namespace {

TEST(QuillmoteProcess, SigtermEndsInTheOrderlyWayEvenDuringATransfer) {
  AppSandbox sandbox;
  UseStandinAdapter(sandbox, 0);
  // Blank lines inside a section: the tidy at exit removes them.
  sandbox.WriteComputerIni("[ConnectHW]\n\nUSB=1\nBaudRate=0\n\n\n[Network]\nHostName=x\n");
  const auto bin = sandbox.root().Write("long.bin", std::string(2000, '\x33'));
  AppProcess app(sandbox, {bin.string()});
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(sandbox.StandinWritten()).size() > 600; }, 30s));
  // The run in progress finishes before the thread and the links go.
  EXPECT_EQ(app.Terminate(30s), 0);
  const Bytes written = ReadBytes(sandbox.StandinWritten());
  EXPECT_EQ(std::count(written.begin(), written.end(), 0x33), 2000);
  EXPECT_EQ(testsupport::ReadFileBytes(sandbox.ComputerIni()),
            "[ConnectHW]\r\nUSB=1\r\nBaudRate=0\r\n\r\n[Network]\r\nHostName=x\r\n");
}

}  // namespace

namespace {

// The adapter simulator on a pseudo-terminal as COM1 of the sandbox: the
// command-line file goes out over the serial link at 57600 baud and must
// arrive as exactly its image, with the line protocol around it.
TEST(QuillmoteProcess, CommandLineSendOverTheSerialLinkReachesTheAdapter) {
  ASSERT_NE(std::getenv("QUILL_ADAPTER_SIM"), nullptr);
  for (const std::string name : {"m8_blink", "m328p_table_rec255"}) {
    AppSandbox sandbox;
    sandbox.WriteComputerIni("[ConnectHW]\r\nBaudRate=3\r\n");
    testsupport::AdapterSim sim(sandbox, {"--image", HexData("expected/" + name + ".bpr").string(), "--runs", "1"});
    ASSERT_TRUE(sim.WriteLog().has_value()) << "QUILL_OUTQ_SHIM names the output-queue shim";
    ASSERT_TRUE(sim.Ready()) << name << ": " << sim.Output();
    AppProcess app(sandbox, {HexData(name + ".hex").string()});
    EXPECT_EQ(sim.Wait(60s), 0) << name << ": " << sim.Output();
    const std::string lines = sim.Report();
    EXPECT_NE(lines.find("done runs=1 valid=1"), std::string::npos) << lines;
    EXPECT_NE(testsupport::ReadFileBytes(*sim.WriteLog()).find(" w "), std::string::npos) << "the writes were logged";
    EXPECT_TRUE(sandbox.Messages().empty());
    EXPECT_EQ(app.Terminate(), 0) << name;
  }
}

}  // namespace

namespace {

TEST(QuillmoteProcess, AThirdStartDuringAHandedOverSendIsAnsweredAtOnce) {
  AppSandbox sandbox;
  UseStandinAdapter(sandbox, 0);  // 9600 baud
  AppProcess first(sandbox, {});
  ASSERT_TRUE(WaitFor([&] { return InstanceListening(sandbox); }, 15s));
  const auto bin = sandbox.root().Write("long.bin", std::string(kLongProgram, '\x33'));
  AppProcess second(sandbox, {bin.string()});
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(sandbox.StandinWritten()).size() > 600; }, 30s));

  // The running instance is inside the second start's send (its modal
  // window): the third start is still served there, and ends while that
  // send goes on. Had it given up on an answer (after 5 s) it would run on
  // its own, send its file itself and not end.
  AppProcess third(sandbox, {HexData("m8_blink.hex").string()});
  EXPECT_EQ(third.WaitForExit(testsupport::kHangBound), 0);
  EXPECT_TRUE(second.Running());
  EXPECT_EQ(second.WaitForExit(kLongSendBound), 0);
  EXPECT_FALSE(Contains(ReadBytes(sandbox.StandinWritten()), ReadBytes(HexData("expected/m8_blink.bin"))));
  EXPECT_EQ(first.Terminate(), 0);
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::WaitFor;

// A computer INI file of a station in a network mode on `port`; no adapter.
std::string NetworkIni(int sendType, std::uint16_t port) {
  return "[ConnectHW]\nUSB=1\n[Network]\nSendType=" + std::to_string(sendType) +
         "\nHostName=127.0.0.1\nPortTCPIP=" + std::to_string(port) + "\n";
}

// The grid without its first row, the sender: a server shows there the user
// of a station whose request has reached it, which comes when it comes.
std::string SessionRows(const AppSandbox& sandbox) {
  const std::string grid = sandbox.Grid();
  const auto bar = grid.find('|');
  return bar == std::string::npos ? std::string() : grid.substr(bar);
}

TEST(QuillmoteProcess, AClientJoinsAServerSessionAndSeesItGo) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  AppSandbox server;
  server.WriteComputerIni(NetworkIni(2, port));
  AppProcess serverApp(server, {});
  // Listening from start-up, before any client.
  EXPECT_TRUE(WaitFor([&] { return server.Grid() == "|jako server 127.0.0.1|aktivní,  připojeno 1|normal"; }, 20s))
      << server.Grid();

  // The client connects with its first send (from the command line).
  AppSandbox client;
  client.WriteComputerIni(NetworkIni(1, port));
  AppProcess clientApp(client, {HexData("m8_blink.hex").string()});
  EXPECT_TRUE(WaitFor([&] { return SessionRows(client) == "|klient na 127.0.0.1|aktivní,  připojeno 2|normal"; }, 20s))
      << client.Grid();
  EXPECT_TRUE(
      WaitFor([&] { return SessionRows(server) == "|jako server 127.0.0.1|aktivní,  připojeno 2|normal"; }, 10s))
      << server.Grid();

  // The server quits: the client's session is gone, and its grid turns red.
  EXPECT_EQ(serverApp.Terminate(), 0);
  EXPECT_TRUE(WaitFor([&] { return SessionRows(client) == "|klient na 127.0.0.1|neaktivní,  připojeno 0|red"; }, 10s))
      << client.Grid();
  EXPECT_EQ(clientApp.Terminate(), 0);
  EXPECT_EQ(server.Messages(),
            std::vector<std::string>{"Quillmote|Port COM nebo USB není otevřen, nelze komunikovat s HW"});
  EXPECT_TRUE(client.Messages().empty());
}

}  // namespace
