/*
 * Tests for the transfer progress window, which turns posted transfer statuses into a status text,
 * its colour, a progress bar value and a close count-down. Statuses are posted through
 * PostTransferStatus and take effect only once the event loop runs, so tests either run the window
 * modally with a script queued inside its loop, or call processEvents after posting. The fixture
 * counts the window's OnAbort calls and measures, with one elapsed clock, how long the window
 * stays open after a chosen moment.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <utility>
#include <vector>

#include "transfer/progress_window.h"
#include "ui_progress_window.h"

namespace {

using transfer::PostTransferStatus;
using transfer::TProgress1;

// The colour an error status is drawn in; the tests compare the window's StatusColor against it.
const QColor kRed(255, 0, 0);

class ProgressWindowTest : public testing::Test {
 protected:
  ProgressWindowTest() {
    // Each abort must name the window itself as its sender; aborts counts how often the button
    // asked to abort.
    progress.OnAbort = [this](const void* sender) {
      EXPECT_EQ(sender, &progress);
      ++aborts;
    };
  }

  // The status is posted rather than applied, so nothing changes until events are processed.
  void Post(std::uint32_t code, std::int32_t value = 0) { PostTransferStatus(&progress, code, value); }

  // Runs the window modally; `script` runs inside its loop. Returns the ms
  // from the moment `mark` is set (or the start) until the window closed.
  qint64 RunModal(const std::function<void()>& script) {
    progress.Start({"Místní připojení, COM1", "blink.hex"});
    // A zero-delay shot runs only once ShowModal has started its loop, so the script's posts and
    // timers are handled by that loop; ShowModal returns only when the window closes.
    QTimer::singleShot(0, &progress, [&] {
      clock.start();
      script();
    });
    progress.ShowModal();
    return clock.elapsed();
  }

  void WaitMs(int ms) { QTest::qWait(ms); }

  // Whether the window counts down to its closing, and from how long.
  std::pair<bool, int> CloseTimerState() const {
    return {progress.CloseTimer().isActive(), progress.CloseTimer().interval()};
  }

  TProgress1 progress;
  QElapsedTimer clock;
  // Timer snapshots are taken inside the loop, while the window is still open, and checked after
  // it closes.
  std::pair<bool, int> closeTimer;
  std::pair<bool, int> timerLater;
  int aborts = 0;
};

TEST_F(ProgressWindowTest, SuccessfulRunFillsTheBarAndClosesOneSecondAfterDone) {
  std::vector<int> barValues;
  const qint64 afterDone = RunModal([&] {
    Post(transfer::tsReset, 25);
    Post(transfer::tsData, 0);
    Post(transfer::tsData, 11);
    Post(transfer::tsData, 26);  // a pacing point past the end is held at the maximum
    Post(transfer::tsData, 25);
    Post(transfer::tsRunning, 25);
    Post(transfer::tsDone, 0);
    // Queued behind the posted statuses, so the snapshot sees the bar after tsDone; restarting the
    // clock makes afterDone the time from tsDone to closing, about kDoneCloseMs.
    QTimer::singleShot(0, &progress, [&] {
      barValues.push_back(progress.Controls().ProgressBar1->value());
      closeTimer = CloseTimerState();
      clock.restart();
    });
  });
  EXPECT_EQ(progress.windowTitle(), QString("blink.hex"));
  EXPECT_EQ(progress.Controls().Label1->text(), QString("Místní připojení, COM1"));
  EXPECT_EQ(progress.StatusText(), QString("Program spuštěn ..."));
  EXPECT_EQ(progress.Controls().ProgressBar1->maximum(), 25);
  EXPECT_EQ(barValues, std::vector<int>{25});
  EXPECT_EQ(closeTimer, (std::pair{true, TProgress1::kDoneCloseMs})) << "the count-down after tsDone";
  EXPECT_GE(afterDone, 900);  // a coarse timer fires at most 5 % early, a busy machine only later
  EXPECT_EQ(aborts, 0);
}

TEST_F(ProgressWindowTest, ErrorStaysRedUntilTheButtonWhichAlsoAborts) {
  bool visibleLater = false;
  QColor colourLater;
  RunModal([&] {
    Post(transfer::tsReset, 100);
    Post(transfer::tsHwError, 31);
    Post(transfer::tsDone, 0);
    // At 1500 ms the one-second count-down after tsDone would already have closed a successful
    // run, so a window still open shows the error holds it.
    QTimer::singleShot(1500, &progress, [&] {
      visibleLater = progress.isVisible();
      colourLater = progress.StatusColor();
      timerLater = CloseTimerState();
      QTest::keyClick(&progress, Qt::Key_Escape);  // Esc presses the button
      closeTimer = CloseTimerState();
    });
  });
  EXPECT_TRUE(visibleLater);
  EXPECT_EQ(colourLater, kRed);
  EXPECT_FALSE(timerLater.first) << "no count-down while the error stands";
  EXPECT_EQ(progress.StatusText(), QString("Chyba při přenosu do HW"));
  EXPECT_EQ(closeTimer, (std::pair{true, TProgress1::kErrorCloseMs})) << "the button closes it at once";
  EXPECT_EQ(aborts, 1);
}

TEST_F(ProgressWindowTest, WithoutAnyStatusItClosesAfterFiveSeconds) {
  const qint64 elapsed = RunModal([&] { closeTimer = CloseTimerState(); });
  EXPECT_EQ(closeTimer, (std::pair{true, TProgress1::kIdleCloseMs}));
  EXPECT_GE(elapsed, 4500);  // a coarse timer fires at most 5 % early, a busy machine only later
}

TEST_F(ProgressWindowTest, ButtonDuringARunOnlyAborts) {
  bool visibleAfterButton = false;
  const qint64 afterDone = RunModal([&] {
    Post(transfer::tsReset, 10);
    // Clicking mid-run only calls OnAbort; the window must stay open until tsDone arrives 300 ms
    // later, then close on the done count-down.
    QTimer::singleShot(50, &progress, [&] {
      progress.Controls().Button1->click();
      QTimer::singleShot(300, &progress, [&] {
        visibleAfterButton = progress.isVisible();
        Post(transfer::tsDone, 0);
        clock.restart();
      });
    });
  });
  EXPECT_EQ(aborts, 1);
  EXPECT_TRUE(visibleAfterButton);
  EXPECT_GE(afterDone, 900);
}

TEST_F(ProgressWindowTest, AfterAnErrorEveryLaterTextIsRedUntilTheNextStart) {
  progress.Start({"", "x.hex"});
  Post(transfer::tsNoPort);
  // Neither a later data status nor its text clears the red colour; only the next Start does.
  Post(transfer::tsData, 3);
  QApplication::processEvents();
  EXPECT_EQ(progress.StatusText(), QString("Přenos dat do HW ..."));
  EXPECT_EQ(progress.StatusColor(), kRed);
  EXPECT_TRUE(progress.ErrorShown());

  progress.Start({"", "x.hex"});
  Post(transfer::tsData, 3);
  QApplication::processEvents();
  EXPECT_NE(progress.StatusColor(), kRed);
}

TEST_F(ProgressWindowTest, OnlyTheLowByteCountsAndSomeCodesAreIgnored) {
  progress.Start({"", "x.hex"});
  Post(transfer::tsRequest, 1000);
  Post(transfer::StatusSentFlag | transfer::tsNetData, 400);
  QApplication::processEvents();
  EXPECT_EQ(progress.StatusText(), QString("Přenos dat ..."));
  EXPECT_EQ(progress.Controls().ProgressBar1->value(), 400);

  // Each of these codes leaves both the text and the bar as they were.
  for (std::uint32_t ignored : {10u, 13u, 15u, 200u, 0x80000000u | 10u}) {
    Post(ignored, 7);
    QApplication::processEvents();
    EXPECT_EQ(progress.StatusText(), QString("Přenos dat ...")) << ignored;
    EXPECT_EQ(progress.Controls().ProgressBar1->value(), 400) << ignored;
  }

  // A bit above the low byte is dropped, so this shows the network error text, and an error stops
  // any close count-down.
  Post(0x0100 | transfer::tsNetError);
  QApplication::processEvents();
  EXPECT_EQ(progress.StatusText(), QString("Chyba v datech při síťovém přenosu"));
  EXPECT_FALSE(progress.CloseTimer().isActive());
}

}  // namespace
