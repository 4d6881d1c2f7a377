// The serial link on pseudo-terminals: what the far end of the line sees.
#include "links/serial_port_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "support/fake_wait_clock.h"
#include "support/port_sandbox.h"
#include "support/run_as_nobody.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using links::BaudRates;
using links::TCOMPortDriver;
using links::TFlowControl;
using platform::PseudoTerminal;
using testsupport::CaptureFarEnd;
using Clock = std::chrono::steady_clock;

// The single packet-mode control byte a settings push produces when it empties both the read and
// the write queue.
constexpr std::uint8_t kFlushBoth = PseudoTerminal::kPacketFlushRead | PseudoTerminal::kPacketFlushWrite;

// All 256 values in order, so one round trip covers every value the line could treat as a signal,
// a flow character or a line end.
std::vector<std::uint8_t> EveryByteValue() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// Reads from the link until `count` bytes have come (or only a hang would
// keep them).
std::vector<std::uint8_t> ReadFromLink(TCOMPortDriver& link, std::size_t count) {
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[512];
  const auto deadline = Clock::now() + testsupport::kHangBound;
  // Polls the non-blocking Read, sleeping 2 ms only after an empty read, until count bytes have
  // come or kHangBound has passed. A short result then fails the caller's comparison instead of
  // hanging the test.
  while (got.size() < count && Clock::now() < deadline) {
    const auto n = link.Read(buffer);
    got.insert(got.end(), buffer, buffer + n);
    if (n == 0) std::this_thread::sleep_for(2ms);
  }
  return got;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class SerialLink : public testing::Test {
 protected:
  // Port 0 of the sandbox names this pseudo-terminal, so a link left on its default port opens it
  // and pty sees the far end.
  void SetUp() override {
    ASSERT_TRUE(pty.IsValid());
    sandbox.LinkPort(0, pty.DevicePath());
  }

  testsupport::PortSandbox sandbox;
  PseudoTerminal pty;
  TCOMPortDriver link;
};

TEST_F(SerialLink, EverySpeedGoesOutAsEightDataBitsNoParityTwoStopBits) {
  ASSERT_TRUE(link.Open());
  // Every index of BaudRates has to reach the line as that rate with 8 data bits, no parity, two
  // stop bits and raw mode, as read back from the far end.
  for (std::uint8_t index = 0; index < BaudRates.size(); ++index) {
    link.SetBaudIndex(index);
    const auto line = pty.Line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baudRate, BaudRates[index]);
    EXPECT_EQ(line->dataBits, 8);
    EXPECT_EQ(line->parity, platform::Parity::None);
    EXPECT_TRUE(line->twoStopBits);
    EXPECT_TRUE(line->raw);
  }
}

TEST_F(SerialLink, HandshakesAsTheFarEndSeesThem) {
  struct Case {
    TFlowControl flow;
    bool rtsCts;
    bool xonXoff;
  };
  // DTR/DSR has no kernel form: the link does it itself.
  const Case cases[] = {{TFlowControl::fcRtsCts, true, false},
                        {TFlowControl::fcXonXoff, false, true},
                        {TFlowControl::fcDtrDsr, false, false},
                        {TFlowControl::fcNone, false, false}};
  ASSERT_TRUE(link.Open());
  // DTR/DSR and none both show neither kernel handshake, and the XON and XOFF characters stay 0x11
  // and 0x13 in every case.
  for (const auto& c : cases) {
    link.SetFlowControl(c.flow);
    const auto line = pty.Line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rtsCts, c.rtsCts) << int(c.flow);
    EXPECT_EQ(line->xonXoff, c.xonXoff) << int(c.flow);
    EXPECT_EQ(line->xonChar, 0x11);
    EXPECT_EQ(line->xoffChar, 0x13);
  }
}

TEST_F(SerialLink, EveryByteValuePassesUnchangedBothWays) {
  link.SetBaudIndex(12);
  ASSERT_TRUE(link.Open());
  const auto bytes = EveryByteValue();

  ASSERT_EQ(link.WriteBuffer(bytes), bytes.size());
  // Asking for 257 bytes after 256 were written means a stray extra byte would show, and the 300
  // ms bound ends the capture once nothing more comes.
  EXPECT_EQ(CaptureFarEnd(pty, 257, 300ms).bytes, bytes) << "no byte added, dropped or changed on the way out";

  // The far end now sends every value, and the link reads them back.
  ASSERT_EQ(pty.Write(bytes), bytes.size());
  EXPECT_EQ(ReadFromLink(link, bytes.size()), bytes) << "none taken as a signal, a flow character or a line end";
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 50ms).bytes.empty()) << "nothing echoed";
  EXPECT_FALSE(link.TakeError());
}

TEST_F(SerialLink, AReadWithNothingReceivedReturnsAtOnce) {
  ASSERT_TRUE(link.Open());
  const auto line = pty.Line();
  ASSERT_TRUE(line.has_value());
  // Raw mode is why the Read below returns 0 at once instead of waiting for a byte, and an empty
  // read raises no error.
  EXPECT_TRUE(line->raw) << "reads on the line wait for no byte and no time";
  std::uint8_t buffer[2048];
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_FALSE(link.TakeError());
}

TEST_F(SerialLink, EverySettingsPushEmptiesBothQueuesAndOnlyAChangePushes) {
  ASSERT_TRUE(link.Open());
  ASSERT_TRUE(pty.SetPacketMode(true));

  // Three bytes sent towards the link, with 20 ms for them to arrive before the push, so the
  // push's flush has something to drop.
  const std::vector<std::uint8_t> stale = {1, 2, 3};
  pty.Write(stale);
  std::this_thread::sleep_for(20ms);
  link.SetBaudIndex(8);
  EXPECT_EQ(CaptureFarEnd(pty, 1, 200ms).controls, std::vector<std::uint8_t>{kFlushBoth});
  std::uint8_t buffer[16];
  EXPECT_EQ(link.Read(buffer), 0u) << "what had arrived before the push is gone";

  link.SetFlowControl(TFlowControl::fcDtrDsr);
  EXPECT_EQ(CaptureFarEnd(pty, 1, 200ms).controls, std::vector<std::uint8_t>{kFlushBoth});

  // The baud index, the flow control and the default 300 ms time-out repeated at their current
  // values: none of these pushes, so no control byte comes within 100 ms.
  link.SetBaudIndex(8);
  link.SetFlowControl(TFlowControl::fcDtrDsr);
  link.SetWriteTimeout(300);
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 100ms).controls.empty()) << "unchanged values push nothing";

  EXPECT_TRUE(link.Open());
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 100ms).controls.empty()) << "Open on an open port pushes nothing";
}

TEST_F(SerialLink, SettingsOfAClosedLinkWaitForTheNextOpen) {
  EXPECT_EQ(link.WriteByte(1), 0u) << "a closed link holds no device, not descriptor 0";
  EXPECT_TRUE(link.TakeError());
  // Settings made while the link is closed are applied by Open: index 11 reads back as 57600 baud,
  // along with RTS/CTS.
  link.SetBaudIndex(11);
  link.SetFlowControl(TFlowControl::fcRtsCts);
  EXPECT_FALSE(link.IsOpen());
  ASSERT_TRUE(link.Open());
  const auto line = pty.Line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->baudRate, 57600u);
  EXPECT_TRUE(line->rtsCts);
}

TEST_F(SerialLink, SetPortMovesOnlyAnOpenLinkAndOnlyOnAChange) {
  PseudoTerminal other;
  sandbox.LinkPort(1, other.DevicePath());
  ASSERT_TRUE(link.Open());
  ASSERT_TRUE(pty.SetPacketMode(true));

  // Port 0 is already the link's port, so no control byte reaches pty.
  link.SetPort(0);
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 100ms).controls.empty()) << "the same number changes nothing";

  // Moving an open link to port 1 hangs up the old pseudo-terminal and opens the new one, which
  // the byte reaching other shows.
  link.SetPort(1);
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 200ms).hangup) << "the old port is released";
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(link.WriteByte(0x55), 1u);
  EXPECT_EQ(CaptureFarEnd(other, 1, 200ms).bytes, std::vector<std::uint8_t>{0x55}) << "the new port is open";

  link.Close();
  link.SetPort(0);
  EXPECT_EQ(link.Port(), 0);
  EXPECT_FALSE(link.IsOpen()) << "a closed link only stores the number";
}

TEST_F(SerialLink, PortNumbersNameTheirLinks) {
  // 0, 9 and 255 include both ends of the byte range. Each link writes its own port number, so the
  // byte at the far end shows which device was opened.
  for (const std::uint8_t port : {0, 9, 255}) {
    PseudoTerminal device;
    sandbox.LinkPort(port, device.DevicePath());
    TCOMPortDriver numbered;
    numbered.SetPort(port);
    ASSERT_TRUE(numbered.Open()) << "COM" << port + 1;
    EXPECT_EQ(numbered.WriteByte(port), 1u);
    EXPECT_EQ(CaptureFarEnd(device, 1, 200ms).bytes, std::vector<std::uint8_t>{port});
  }
}

TEST_F(SerialLink, ADeviceThatIsNotThereOrNoTerminalDoesNotOpen) {
  const auto file = sandbox.root().Write("plain-file", "x");
  // A missing path and a plain file both fail Open and leave the link neither open nor polling.
  for (const auto& device : {sandbox.root() / "nothing", file}) {
    sandbox.LinkPort(0, device);
    EXPECT_FALSE(link.Open()) << device;
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsPolling());
  }
}

TEST_F(SerialLink, TheFarEndGoingAwayLeavesTheLinkClosed) {
  ASSERT_TRUE(link.Open());
  pty.Hangup();
  // After the hang-up, the write, the read and PollTick each set the flag again, because each
  // TakeError clears it.
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.WriteByte(1), 0u);
  EXPECT_TRUE(link.TakeError());
  std::uint8_t buffer[16];
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_TRUE(link.TakeError()) << "a read on a line that has gone away fails";
  link.PollTick();
  EXPECT_TRUE(link.TakeError()) << "and so does the poll's";
  link.Close();
  EXPECT_FALSE(link.IsPolling());
}

TEST_F(SerialLink, ASecondOpenOfAHeldPortFails) {
  ASSERT_TRUE(link.Open());
  TCOMPortDriver second;
  // A second driver on the same port fails to open until the first one closes.
  EXPECT_FALSE(second.Open());
  link.Close();
  EXPECT_TRUE(second.Open()) << "free again once released";
}

// Runs the open probe as the unprivileged user on `device`; its exit status,
// or -1 when it could not be run or did not end in time.
int ProbeAsNobody(const std::filesystem::path& device) {
  return testsupport::RunAsNobody({TTY_OPEN_PROBE, device.string()});
}

TEST_F(SerialLink, AnotherProgramCannotOpenAHeldPort) {
  // As root the kernel's exclusive mode refuses nobody: check as an ordinary user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  // A probe of /dev/null has to succeed first, so a later nonzero status comes from the held port
  // and not from a probe that could not run.
  if (ProbeAsNobody("/dev/null") != 0) GTEST_SKIP() << "setpriv is not available";
  ASSERT_TRUE(pty.ShareDevice());
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(ProbeAsNobody(pty.DevicePath()), 1) << "refused as busy while the link holds it";
  link.Close();
  EXPECT_EQ(ProbeAsNobody(pty.DevicePath()), 0) << "opens once the link has let go";
}

// On fake time, which moves only when the link waits: how long a write
// waited, and how much went out meanwhile, is what the link chose, on a
// machine of any speed.
TEST_F(SerialLink, AWriteReturnsWhenItsBytesHaveLeftOrTheTimeOutCutsIt) {
  const auto clock = std::make_shared<testsupport::FakeWaitClock>();
  // The driver waits on the fake clock, so TakeWaits returns every wait it made and no real time
  // passes.
  TCOMPortDriver timed(clock);
  ASSERT_TRUE(timed.Open());  // 9600 baud, 11 bits a character
  // 11 bits (start, 8 data, 2 stop) at 9600 baud is about 1.146 ms a character.
  const std::chrono::nanoseconds character = std::chrono::nanoseconds(1s) * 11 / 9600;
  const auto waited = [&] {
    const auto waits = clock->TakeWaits();
    return std::accumulate(waits.begin(), waits.end(), std::chrono::nanoseconds(0));
  };
  const std::vector<std::uint8_t> hundred(100, 0xA5);
  EXPECT_EQ(timed.WriteBuffer(hundred), 100u);
  // 100 characters are about 114.6 ms of line time, and the wait is that less 500 µs.
  EXPECT_EQ(waited(), 100 * character - 500us)
      << "until they have left the line, but for the half millisecond a caller needs to go on";
  EXPECT_EQ(CaptureFarEnd(pty, 101, 300ms).bytes.size(), 100u);
  EXPECT_FALSE(timed.TakeError());

  // At 9600 baud, 2048 characters would take about 2.35 s, far past the 300 ms time-out.
  const std::vector<std::uint8_t> tooMany(2048, 0x5A);  // 2.3 s of line time
  const auto written = timed.WriteBuffer(tooMany);
  EXPECT_EQ(waited(), 300ms) << "the write time-out";
  // What the line takes in the time-out, and the FIFO filled behind it.
  EXPECT_EQ(written, 300ms / character + 16);
  EXPECT_TRUE(timed.TakeError());
  EXPECT_EQ(CaptureFarEnd(pty, 2048, 300ms).bytes.size(), written) << "nothing beyond what the write reported";
}

// Writes 2048 bytes at 1200 baud (19 s of line time, longer than any stall
// of a busy machine) with a time-out of a minute on another thread, and runs
// `interrupt` once the far end has seen the first of them. Returns how many
// the write reported: fewer than all, when it was cut short.
std::uint32_t InterruptAWrite(TCOMPortDriver& link, PseudoTerminal& pty, const std::function<void()>& interrupt) {
  // 2048 characters of 11 bits at 1200 baud take about 18.8 s, well inside the 60000 ms time-out,
  // so only the interruption can end the write early.
  link.SetBaudIndex(3);
  link.SetWriteTimeout(60000);
  std::uint32_t written = 0;
  // The write runs on its own thread so that the interruption can come from this one; written is
  // read only after the join.
  std::thread writer([&] { written = link.WriteBuffer(std::vector<std::uint8_t>(2048, 0x44)); });
  EXPECT_FALSE(CaptureFarEnd(pty, 1, testsupport::kHangBound).bytes.empty()) << "the write is under way";
  // Runs only after a byte has reached the far end, so the interruption lands in the middle of the
  // write and not before it starts.
  interrupt();
  writer.join();
  return written;
}

TEST_F(SerialLink, ClosingCutsAWriteInProgressShort) {
  ASSERT_TRUE(link.Open());
  // A Close from another thread cuts the write short, sets the error flag and leaves the link
  // closed.
  EXPECT_LT(InterruptAWrite(link, pty, [&] { link.Close(); }), 2048u) << "the write does not run on";
  EXPECT_TRUE(link.TakeError());
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(SerialLink, ASettingsPushFromAnotherThreadCutsAWriteInProgressShort) {
  ASSERT_TRUE(link.Open());
  EXPECT_LT(InterruptAWrite(link, pty, [&] { link.SetBaudIndex(8); }), 2048u)
      << "the push empties the queues and the write returns";
  EXPECT_TRUE(link.TakeError());
  // After the push the link stays open, and a one-byte write succeeds with the flag clear.
  EXPECT_EQ(link.WriteByte(0x55), 1u) << "the link goes on at the new speed";
  EXPECT_FALSE(link.TakeError());
}

TEST_F(SerialLink, DestroyingAnOpenLinkLetsGoOfThePort) {
  {
    TCOMPortDriver scoped;
    ASSERT_TRUE(scoped.Open());
    // While the scoped driver holds the line, no hang-up shows within 50 ms; the hang-up comes
    // only when the driver is destroyed at the brace.
    EXPECT_FALSE(CaptureFarEnd(pty, 1, 50ms).hangup);
  }
  EXPECT_TRUE(CaptureFarEnd(pty, 1, 200ms).hangup) << "the far end sees the line go";
  EXPECT_TRUE(link.Open()) << "the port is free again";
}

TEST_F(SerialLink, AFarEndThatStopsTakingBytesCutsTheWriteAtTheTimeOut) {
  link.SetBaudIndex(12);
  link.SetWriteTimeout(2000);
  ASSERT_TRUE(link.Open());
  // 65536 bytes at 115200 baud would take about 6.3 s, and the far end reads nothing during the
  // write, so the write runs until the 2000 ms time-out.
  const std::vector<std::uint8_t> block(65536, 0x33);
  const auto start = Clock::now();
  const auto written = link.WriteBuffer(block);
  // Accepts 10 ms less than the time-out to allow for clock rounding.
  EXPECT_GE(MillisecondsSince(start), 1990.0);
  // In 2 s the line could carry about 20945 characters; fewer than that shows the far end that
  // stopped taking bytes held the write back, not the line speed.
  EXPECT_LT(written, 2.0 * 115200 / 11) << "the line alone would have taken more in the time";
  EXPECT_TRUE(link.TakeError());
  // The far end then finds exactly the count the write reported.
  EXPECT_EQ(CaptureFarEnd(pty, 65536, 1000ms).bytes.size(), written);
}

}  // namespace
