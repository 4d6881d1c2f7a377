// A second start's hand-over when things go wrong for the running instance:
// connections that hold its descriptors, or its end in the middle of the
// handed-over send. The running instance survives what it can; the second
// start's file is sent, or the start says why it could not, and is never
// dropped.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_runner.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AppProcess;
using testsupport::AppSandbox;
using testsupport::Bytes;
using testsupport::Contains;
using testsupport::ReadBytes;
using testsupport::WaitFor;

bool HasMessage(const AppSandbox& sandbox, const std::string& part) {
  const auto lines = sandbox.Messages();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A start that runs on its own serves from the user's cache folder, the
// runtime folder being the running instance's.
std::filesystem::path OwnListener(const AppSandbox& sandbox) {
  return sandbox.root() / "home/.cache/quillmote/TSendForm1";
}

// Connections of the same user that send nothing would take all but three of
// the running instance's descriptors (a limit of 40, so that what it keeps
// for itself decides how many it takes), and a second start hands a file
// over. The running instance survives and still serves a start; the second
// start's file is sent (by the running instance, or by the start itself on
// its own adapter, as the stand-in gives each process one), or the start
// says why it could not.
TEST(HandOver, WhileIdleConnectionsWouldTakeTheRunningInstancesDescriptors) {
  AppSandbox sandbox;
  testsupport::UseStandinAdapter(sandbox);
  const auto running = testsupport::StartWithDescriptorLimit(sandbox, {}, 40);
  ASSERT_TRUE(WaitFor([&] { return testsupport::InstanceListening(sandbox); }, 15s));
  const int flood = testsupport::DescriptorLimit(running->Pid()) - testsupport::OpenDescriptors(running->Pid()) - 3;
  std::vector<int> idle;
  WaitFor(
      [&] {  // as many as it takes, as fast as it takes them
        for (int fd; std::ssize(idle) < flood &&
                     (fd = testsupport::ConnectWithoutWaiting(sandbox.root() / "runtime" / "TSendForm1")) >= 0;) {
          idle.push_back(fd);
        }
        return std::ssize(idle) >= flood;
      },
      5s, 1ms);

  AppProcess second(sandbox, {testsupport::HexData("m328p_table_rec255.hex").string()});
  const Bytes program = ReadBytes(testsupport::HexData("expected/m328p_table_rec255.bin"));
  EXPECT_TRUE(WaitFor(
      [&] {
        return Contains(ReadBytes(sandbox.StandinWritten()), program) ||
               HasMessage(sandbox, "Chyba inicializace portu USB");
      },
      60s));
  ASSERT_TRUE(running->Running()) << "the running instance ended";
  for (int fd : idle) close(fd);
  // It ends once the running instance's send is over, or it runs on its own.
  EXPECT_TRUE(WaitFor([&] { return !second.Running() || std::filesystem::exists(OwnListener(sandbox)); }, 60s));
  EXPECT_EQ(second.Running() ? second.Terminate() : second.WaitForExit(0s).value_or(-1), 0);

  const std::size_t before = ReadBytes(sandbox.StandinWritten()).size();
  AppProcess third(sandbox, {testsupport::HexData("m8_blink.hex").string()});
  EXPECT_EQ(third.WaitForExit(60s), 0);
  const Bytes blink = ReadBytes(testsupport::HexData("expected/m8_blink.bin"));
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes written = ReadBytes(sandbox.StandinWritten());
        return written.size() > before &&
               Contains(Bytes(written.begin() + static_cast<std::ptrdiff_t>(before), written.end()), blink);
      },
      60s));
  ASSERT_TRUE(running->Signal(SIGTERM));
  EXPECT_EQ(running->WaitForExit(20s), 0);
}

// The running instance is killed in the middle of the send a second start
// handed over: that start, left without its answer, sends its file itself.
TEST(HandOver, AStartWhoseHandOverIsCutSendsItsFileItself) {
  AppSandbox sandbox;
  testsupport::UseStandinAdapter(sandbox, 0);  // 9600 baud: the send lasts seconds
  AppProcess running(sandbox, {});
  ASSERT_TRUE(WaitFor([&] { return testsupport::InstanceListening(sandbox); }, 15s));
  const Bytes program(3000, 0x33);
  const auto bin = sandbox.root().Write("long.bin", std::string(program.begin(), program.end()));
  AppProcess second(sandbox, {bin.string()});
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(sandbox.StandinWritten()).size() > 600; }, 30s));
  ASSERT_TRUE(running.Signal(SIGKILL));
  ASSERT_TRUE(running.WaitForExit(20s).has_value());
  ASSERT_FALSE(Contains(ReadBytes(sandbox.StandinWritten()), program));

  EXPECT_TRUE(WaitFor([&] { return Contains(ReadBytes(sandbox.StandinWritten()), program); }, 60s));
  EXPECT_TRUE(second.Running()) << "it runs as the instance now";
  EXPECT_EQ(second.Terminate(), 0);
}

}  // namespace
