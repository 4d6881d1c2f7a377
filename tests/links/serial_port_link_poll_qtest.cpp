// The receive poll of the serial link, run by the UI thread's event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "links/serial_port_link.h"
#include "platform/pseudo_terminal.h"
#include "support/port_sandbox.h"
#include "support/wait_for.h"

namespace {

// Runs the event loop until `done` holds or `milliseconds` have passed.
template <typename Condition>
void RunEventLoopUntil(Condition done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(SerialLinkPoll, ALineThatGoesAwaySetsTheErrorFlagAtTheNextTick) {
  testsupport::PortSandbox sandbox;
  platform::PseudoTerminal pty;
  ASSERT_TRUE(pty.IsValid());
  sandbox.LinkPort(0, pty.DevicePath());
  links::TCOMPortDriver link;
  ASSERT_TRUE(link.Open());
  ASSERT_TRUE(link.IsPolling());

  RunEventLoopUntil([] { return false; }, 120);
  EXPECT_FALSE(link.TakeError()) << "ticks that find nothing are no failure";

  pty.Hangup();
  bool failed = false;
  RunEventLoopUntil([&] { return failed = failed || link.TakeError(); }, testsupport::kHangBoundMs);
  EXPECT_TRUE(failed) << "the poll's read failed";
  link.Close();
}

}  // namespace
