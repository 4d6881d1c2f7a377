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
#include <memory>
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

// Only a hung program meets it: a hand-over lasts the probe's wait and the
// running instance's send, a start on its own the probe's wait.
constexpr auto kOutcomeBound = 120s;

// What became of a start that had a file for the running instance.
enum class StartOutcome {
  HandedOver,  // it ended: the running instance took the file and its send is over
  OnItsOwn,    // its hand-over went unanswered: it opened a window of its own
  Undecided,   // neither within the bound
};

std::string Describe(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::HandedOver:
      return "handed its file over and ended";
    case StartOutcome::OnItsOwn:
      return "was not answered and opened a window of its own";
    case StartOutcome::Undecided:
      break;
  }
  return "neither ended nor opened a window of its own";
}

// A start whose window, progress window, message boxes and adapter, should
// it run on its own, write to files of their own: what it did is told apart
// from what the running instance did.
struct SeparateStart {
  std::filesystem::path folder;
  std::unique_ptr<AppProcess> process;

  std::filesystem::path GridLog() const { return folder / "grid.log"; }
  std::filesystem::path ProgressLog() const { return folder / "progress.log"; }
  std::filesystem::path MessageLog() const { return folder / "messages.log"; }
  std::filesystem::path Written() const { return folder / "written.bin"; }
  // Its own send is over: its progress window closed, or a message said why
  // there was none.
  bool SendOver() const {
    const auto progress = testsupport::LinesOf(ProgressLog());
    return !testsupport::LinesOf(MessageLog()).empty() ||
           std::any_of(progress.begin(), progress.end(),
                       [](const std::string& line) { return line.starts_with("closed"); });
  }
};

SeparateStart StartApart(AppSandbox& sandbox, const std::string& name, const std::filesystem::path& file) {
  SeparateStart start{sandbox.root() / name, nullptr};
  std::filesystem::create_directories(start.folder);
  sandbox.Set("QUILLMOTE_GRID_LOG", start.GridLog().string());
  sandbox.Set("QUILLMOTE_PROGRESS_LOG", start.ProgressLog().string());
  sandbox.Set("QUILLMOTE_UNATTENDED", start.MessageLog().string());
  sandbox.Set("FTSTANDIN_WRITTEN", start.Written().string());
  start.process = std::make_unique<AppProcess>(sandbox, std::vector<std::string>{file.string()});
  return start;
}

// A window of its own fills its status grid as it opens; a start whose file
// was taken ends only once the running instance's send is over.
StartOutcome WaitForOutcome(SeparateStart& start) {
  StartOutcome outcome = StartOutcome::Undecided;
  WaitFor(
      [&] {
        if (!testsupport::LinesOf(start.GridLog()).empty()) {
          outcome = StartOutcome::OnItsOwn;
        } else if (!start.process->Running()) {
          outcome = StartOutcome::HandedOver;
        }
        return outcome != StartOutcome::Undecided;
      },
      kOutcomeBound);
  return outcome;
}

// Connections of the same user that send nothing would take all but three of
// the running instance's descriptors (a limit of 40), and a second start
// hands a file over. The instance takes only some of them at once: no more
// than its cap of sixteen connections, and none that would leave it fewer
// than the descriptors it keeps for itself. With about ten of its own open,
// either bound alone leaves it enough here; that the descriptors it keeps
// decide where the cap would not is shown by the channel's own test, under
// a tighter limit. The running instance survives; the second start's file
// is sent, either by the running instance (the start then ends) or, when
// the idle connections ahead of it kept its probe unanswered, by the start
// itself in a window of its own on its own adapter (the stand-in gives each
// process one). Once the idle connections are gone, the running instance
// serves a third start.
TEST(HandOver, WhileIdleConnectionsWouldTakeTheRunningInstancesDescriptors) {
  AppSandbox sandbox;
  testsupport::UseStandinAdapter(sandbox);
  const auto running = testsupport::StartWithLimit(sandbox, {}, RLIMIT_NOFILE, 40);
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

  auto second = StartApart(sandbox, "second", testsupport::HexData("m328p_table_rec255.hex"));
  const Bytes program = ReadBytes(testsupport::HexData("expected/m328p_table_rec255.bin"));
  const StartOutcome outcome = WaitForOutcome(second);
  RecordProperty("second_start", Describe(outcome));
  SCOPED_TRACE("the second start " + Describe(outcome));
  ASSERT_NE(outcome, StartOutcome::Undecided);
  ASSERT_TRUE(running->Running()) << "the running instance ended";
  if (outcome == StartOutcome::HandedOver) {
    EXPECT_EQ(second.process->WaitForExit(0s), 0);
    EXPECT_TRUE(Contains(ReadBytes(sandbox.StandinWritten()), program)) << "the running instance did not send it";
  } else {
    ASSERT_TRUE(WaitFor([&] { return second.SendOver(); }, kOutcomeBound)) << "its own send did not end";
    EXPECT_TRUE(Contains(ReadBytes(second.Written()), program)) << "it did not send its file itself";
    EXPECT_EQ(second.process->Terminate(), 0);
  }
  for (int fd : idle) close(fd);

  const std::size_t before = ReadBytes(sandbox.StandinWritten()).size();
  auto third = StartApart(sandbox, "third", testsupport::HexData("m8_blink.hex"));
  const StartOutcome served = WaitForOutcome(third);
  ASSERT_EQ(served, StartOutcome::HandedOver)
      << "the third start " << Describe(served) << ": the running instance no longer serves a start";
  EXPECT_EQ(third.process->WaitForExit(0s), 0);
  const Bytes written = ReadBytes(sandbox.StandinWritten());
  EXPECT_TRUE(Contains(Bytes(written.begin() + static_cast<std::ptrdiff_t>(before), written.end()),
                       ReadBytes(testsupport::HexData("expected/m8_blink.bin"))))
      << "the running instance did not send the third start's file";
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
