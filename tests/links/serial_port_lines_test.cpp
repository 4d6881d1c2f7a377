// DTR, RTS and DSR of the serial link, on pseudo-terminals given modem lines
// by the preloaded shim (tools/modem-shim): it logs every change of DTR and
// RTS and answers DSR from a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <vector>

#include "links/serial_port_link.h"
#include "platform/pseudo_terminal.h"
#include "support/fake_wait_clock.h"
#include "support/port_sandbox.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using links::TCOMPortDriver;
using links::TFlowControl;
using testsupport::CaptureFarEnd;

// One line of the shim's log: the request, the lines it touched, the lines after it.
struct LineChange {
  std::string request;
  std::string touched;
  bool dtr;
  bool rts;
  bool operator==(const LineChange&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LineChange& change) {
  return out << change.request << ' ' << change.touched << " DTR=" << change.dtr << " RTS=" << change.rts;
}

class SerialLinkLines : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.IsValid());
    sandbox.LinkPort(0, pty.DevicePath());
    sandbox.SetEnv("MODEM_SHIM_LOG", (sandbox.root() / "lines.log").string());
    sandbox.SetEnv("MODEM_SHIM_LINES", (sandbox.root() / "lines").string());
  }

  void SetInputLines(const char* text) const { sandbox.root().Write("lines", text); }

  // The changes logged since the last call.
  std::vector<LineChange> NewChanges() {
    std::ifstream in(sandbox.root() / "lines.log");
    std::vector<LineChange> changes;
    std::string text;
    for (std::size_t index = 0; std::getline(in, text); ++index) {
      if (index < seen_) continue;
      ++seen_;
      std::istringstream words(text);
      std::string time, device, request, touched, dtr, rts;
      words >> time >> device >> request >> touched >> dtr >> rts;
      changes.push_back({request, touched, dtr == "DTR=1", rts == "RTS=1"});
    }
    return changes;
  }

  testsupport::PortSandbox sandbox;
  platform::PseudoTerminal pty;
  TCOMPortDriver link;

 private:
  std::size_t seen_ = 0;
};

TEST_F(SerialLinkLines, EveryPushDropsTheLinesThatAreNotUnderHandshake) {
  struct Case {
    TFlowControl flow;
    bool dtr;
    bool rts;
  };
  const Case cases[] = {{TFlowControl::fcNone, false, false},
                        {TFlowControl::fcRtsCts, false, true},
                        {TFlowControl::fcDtrDsr, true, false},
                        {TFlowControl::fcXonXoff, false, false}};
  ASSERT_TRUE(link.Open());
  for (const auto& c : cases) {
    link.SetFlowControl(TFlowControl::fcNone);
    link.SetDTR(true);
    link.SetRTS(true);
    NewChanges();
    // A push with the case's handshake (the baud index forces one for none).
    link.SetBaudIndex(link.BaudIndex() == 6 ? 8 : 6);
    link.SetFlowControl(c.flow);
    const auto changes = NewChanges();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().dtr, c.dtr) << int(c.flow);
    EXPECT_EQ(changes.back().rts, c.rts) << int(c.flow);
  }
  EXPECT_FALSE(link.TakeError());
}

TEST_F(SerialLinkLines, SetDtrAndSetRtsDriveTheLinesUnlessTheHandshakeHoldsThem) {
  using Change = std::vector<LineChange>;
  struct Case {
    TFlowControl flow;
    std::function<void(TCOMPortDriver&)> call;
    Change expected;
  };
  const Case cases[] = {
      {TFlowControl::fcNone, [](auto& l) { l.SetDTR(true); }, {{"TIOCMBIS", "DTR", true, false}}},
      {TFlowControl::fcNone, [](auto& l) { l.SetRTS(true); }, {{"TIOCMBIS", "RTS", false, true}}},
      {TFlowControl::fcXonXoff,
       [](auto& l) { l.SetDTR(true), l.SetDTR(false); },
       {{"TIOCMBIS", "DTR", true, false}, {"TIOCMBIC", "DTR", false, false}}},
      {TFlowControl::fcDtrDsr, [](auto& l) { l.SetDTR(false), l.SetDTR(true); }, {}},
      {TFlowControl::fcDtrDsr, [](auto& l) { l.SetRTS(true); }, {{"TIOCMBIS", "RTS", true, true}}},
      {TFlowControl::fcRtsCts, [](auto& l) { l.SetRTS(false), l.SetRTS(true); }, {}},
      {TFlowControl::fcRtsCts, [](auto& l) { l.SetDTR(true); }, {{"TIOCMBIS", "DTR", true, true}}},
  };
  ASSERT_TRUE(link.Open());
  for (const auto& c : cases) {
    // Each case starts from a push: the lines as its handshake leaves them.
    link.SetFlowControl(c.flow);
    link.SetBaudIndex(link.BaudIndex() == 6 ? 8 : 6);
    NewChanges();
    c.call(link);
    EXPECT_EQ(NewChanges(), c.expected) << int(c.flow);
    EXPECT_FALSE(link.TakeError());
  }
  link.Close();
  NewChanges();
  link.SetDTR(true);
  link.SetRTS(true);
  EXPECT_TRUE(NewChanges().empty()) << "a closed port is not touched";
  EXPECT_FALSE(link.TakeError());
}

// On fake time, which moves only when the link waits: how long a write
// waited for DSR is what the link chose, on a machine of any speed.
TEST_F(SerialLinkLines, UnderTheDtrDsrHandshakeBytesGoOutOnlyWhileDsrIsOn) {
  const auto clock = std::make_shared<testsupport::FakeWaitClock>();
  TCOMPortDriver timed(clock);
  timed.SetBaudIndex(12);
  timed.SetFlowControl(TFlowControl::fcDtrDsr);
  ASSERT_TRUE(timed.Open());
  const std::vector<std::uint8_t> block(10, 0xC3);
  const auto waited = [&] {
    const auto waits = clock->TakeWaits();
    return std::accumulate(waits.begin(), waits.end(), std::chrono::nanoseconds(0));
  };
  const auto lineTime = std::chrono::nanoseconds(1s) * (block.size() * 11) / 115200;

  SetInputLines("DSR=0");
  EXPECT_EQ(timed.WriteBuffer(block), 0u);
  EXPECT_EQ(waited(), 300ms) << "it waits the whole write time-out";
  EXPECT_TRUE(timed.TakeError());
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 50ms).bytes.empty());

  SetInputLines("DSR=1");
  EXPECT_EQ(timed.WriteBuffer(block), block.size());
  EXPECT_LT(waited(), lineTime) << "no wait for DSR, the bytes' line time at the most";
  EXPECT_FALSE(timed.TakeError());
  EXPECT_EQ(CaptureFarEnd(pty, block.size(), testsupport::kHangBound).bytes, block);

  // DSR comes 102 ms into the write: the bytes go at the next look at it.
  SetInputLines("DSR=0");
  const auto start = clock->Now();
  clock->afterWait = [&](testsupport::FakeWaitClock::TimePoint now) {
    if (now - start >= 102ms) SetInputLines("DSR=1");
  };
  EXPECT_EQ(timed.WriteBuffer(block), block.size()) << "DSR came within the time-out";
  clock->afterWait = nullptr;
  // DSR is looked at every 5 ms: the look at 105 ms is the first to find it;
  // then the bytes' line time, less what the caller takes to turn round.
  const auto waits = clock->TakeWaits();
  ASSERT_EQ(waits.size(), 22u);
  for (std::size_t i = 0; i + 1 < waits.size(); ++i) EXPECT_EQ(waits[i], 5ms) << "look " << i;
  EXPECT_GT(waits.back(), 0ns);
  EXPECT_LT(waits.back(), lineTime);
  EXPECT_FALSE(timed.TakeError());
  EXPECT_EQ(CaptureFarEnd(pty, block.size(), testsupport::kHangBound).bytes, block);
}

int OpenDevice(const std::filesystem::path& device) {
  return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// The modem lines of an open device as the shim answers them; -1 when it does not.
int ModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0 ? bits : -1;
}

TEST_F(SerialLinkLines, AFreshOpenOfThePortFindsDtrAndRtsUp) {
  ASSERT_TRUE(link.Open());
  const auto changes = NewChanges();
  ASSERT_FALSE(changes.empty());
  ASSERT_FALSE(changes.back().dtr || changes.back().rts) << "the push dropped both lines";
  link.Close();

  const int fd = OpenDevice(pty.DevicePath());
  ASSERT_GE(fd, 0);
  const int lines = ModemLines(fd);
  ::close(fd);
  EXPECT_EQ(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS) << "as a serial port's open raises them";
}

TEST(ModemShim, AnswersForEveryPseudoTerminalHoweverMany) {
  constexpr int kDevices = 300;  // more than the shim keeps at once
  std::vector<std::unique_ptr<platform::PseudoTerminal>> ptys;
  std::vector<int> fds;
  for (int index = 0; index < kDevices; ++index) {
    ptys.push_back(std::make_unique<platform::PseudoTerminal>());
    if (ptys.back()->IsValid()) fds.push_back(OpenDevice(ptys.back()->DevicePath()));
  }
  int answered = 0;
  for (const int fd : fds) answered += fd >= 0 && ModemLines(fd) >= 0 ? 1 : 0;
  for (const int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(answered, kDevices);
}

TEST_F(SerialLinkLines, APortWhoseModemStatusCannotBeReadIsLetGoAgain) {
  SetInputLines("EIO");
  EXPECT_FALSE(link.Open());
  EXPECT_FALSE(link.IsPolling());
  SetInputLines("");
  TCOMPortDriver other;
  EXPECT_TRUE(other.Open()) << "the failed open did not keep the port";
}

}  // namespace
