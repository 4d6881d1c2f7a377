// The session's info window offscreen: the notices' texts and minimum
// times (on a fake clock, which moves only when the window waits), its width
// and place, the other windows disabled while it stands, and notices and
// closes that come from other threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <thread>

#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "net/ui/info_window.h"
#include "support/fake_wait_clock.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::nanoseconds>;

// Each test builds a fresh window and session; the window is handed to the session and `info`
// keeps only a raw pointer to it, so nothing reads `info` once `session` has been reset.
class InfoWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { net::InitSessionUnit(); }

  // The window is built on the shared fake clock, so every wait it asks for is recorded by the
  // clock instead of being slept.
  InfoWindow() {
    auto window = std::make_unique<net::TInfoWindow>(clock);
    info = window.get();
    session = std::make_unique<net::TMyDxPlay>(std::move(window));
    transfer::TNetSettings settings;
    settings.HostName = "stanice";
    session->SetParams(settings);
  }

  // Before the first notice there is no label, and this returns an empty string rather than
  // dereferencing null.
  QString Shown() const { return info->InfoLabel() != nullptr ? info->InfoLabel()->text() : QString(); }

  // TakeWaits returns the waits recorded since its last call, so each check sees only the waits of
  // the step just before it.
  const std::shared_ptr<testsupport::FakeWaitClock> clock = std::make_shared<testsupport::FakeWaitClock>();
  net::TInfoWindow* info = nullptr;
  std::unique_ptr<net::TMyDxPlay> session;
};

// The clock does not move between show and hide, so HideInfo waits the code's whole minimum: for
// 0x20, 2000ms.
TEST_F(InfoWindow, EachCodeShowsItsTextForAtLeastItsTime) {
  const struct {
    int code;
    const char* text;
    std::chrono::milliseconds minimum;
  } cases[] = {
      {0x20, "Korvel: relace stanice nenalezena", 2000ms},
      {0x21, "Korvel: relace stanice již existuje", 500ms},
      {0x22, "Korvel: relace stanice vytvořena", 500ms},
      {0x23, "Korvel: připojeno k relaci stanice", 500ms},
      {0x24, "Korvel: ukončování relace stanice ...", 500ms},
      {0x25, "Korvel: chyba při inicializaci síťového připojení", 2000ms},
      {0x28, "Korvel: kontrola síťového připojení ...", 500ms},
      {0x129, "Korvel: kontrola síťových relací ...", 500ms},  // by the low byte
  };
  for (const auto& c : cases) {
    session->ShowInfoCode(c.code);
    // Empty because the previous loop's HideInfo already waited out the notice before this one.
    EXPECT_EQ(clock->TakeWaits(), Waits{}) << "the notice before stood its time already";
    EXPECT_EQ(Shown(), QString::fromUtf8(c.text));
    EXPECT_TRUE(info->InfoForm()->isVisible());
    session->HideInfo();
    EXPECT_EQ(clock->TakeWaits(), Waits{c.minimum}) << c.code;
    EXPECT_FALSE(info->InfoForm()->isVisible());
  }
}

TEST_F(InfoWindow, CodesWithoutATextShowNothingAndLeaveTheTimeAlone) {
  // None of these codes has a text, so no window is ever created and InfoForm stays null.
  for (const int code : {0x26, 0x27, 0x2A, 0x1F, 0}) session->ShowInfoCode(code);
  EXPECT_EQ(info->InfoForm(), nullptr);  // no notice has been shown yet
  session->ShowInfoCode(0x22);
  // Worked case: 0x22 needs 500ms, 100ms have passed and 0x26 does not restart the count, so
  // HideInfo waits the 400ms left.
  clock->Advance(100ms);
  session->ShowInfoCode(0x26);
  EXPECT_EQ(clock->TakeWaits(), Waits{}) << "it does not wait for the notice that stands";
  EXPECT_EQ(Shown(), QString::fromUtf8("Korvel: relace stanice vytvořena"));
  session->HideInfo();
  // Only what is left of the first notice's time, which $26 did not extend.
  EXPECT_EQ(clock->TakeWaits(), Waits{400ms});
}

TEST_F(InfoWindow, TheFirstNoticeComesAtOnceAndTheNextWaitsItsTurn) {
  // Nothing stands yet, so the first notice is shown without a wait; the second must wait out the
  // first's 500ms before replacing it.
  session->ShowInfo(500, "první");
  EXPECT_EQ(clock->TakeWaits(), Waits{});
  const int firstWidth = info->InfoForm()->width();
  session->ShowInfo(500, "druhé, mnohem delší oznámení");
  EXPECT_EQ(clock->TakeWaits(), Waits{500ms});
  const QString text = QString::fromUtf8("Korvel: druhé, mnohem delší oznámení");
  EXPECT_EQ(Shown(), text);
  // The form is sized to its text's advance plus 40 pixels with a fixed height of 50, so the
  // longer text gives a wider form.
  EXPECT_EQ(info->InfoForm()->width(), info->InfoForm()->fontMetrics().horizontalAdvance(text) + 40);
  EXPECT_GT(info->InfoForm()->width(), firstWidth);
  EXPECT_EQ(info->InfoForm()->height(), 50);
  session->HideInfo();
}

TEST_F(InfoWindow, HidingWhatIsNotShownReturnsAtOnce) {
  // With no window and nothing shown, HideInfo records no wait at all.
  session->HideInfo();  // no window yet
  EXPECT_EQ(clock->TakeWaits(), Waits{});
  session->ShowInfo(300, "x");
  session->HideInfo();
  EXPECT_EQ(clock->TakeWaits(), Waits{300ms});
  session->HideInfo();  // hidden already
  EXPECT_EQ(clock->TakeWaits(), Waits{});
}

TEST_F(InfoWindow, CentredOnTheScreenOrOverTheMainWindow) {
  session->ShowInfo(0, "kde jsem");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget* form = info->InfoForm();
  EXPECT_EQ(form->pos(),
            QPoint(screen.left() + (screen.width() - form->width()) / 2, screen.top() + (screen.height() - 50) / 2));
  session->HideInfo();

  QWidget main;
  // Only a widget with this object name is taken as the main window to centre the notice over;
  // without it the notice is centred on the primary screen.
  main.setObjectName("SendForm1");
  main.setGeometry(100, 120, 233, 94);
  main.show();
  session->ShowInfo(0, "nad hlavním oknem, širší než ono samo");
  const QRect over = main.frameGeometry();
  EXPECT_GT(form->width(), over.width());
  // Integer halves: a notice wider than the main window reaches past both its sides.
  EXPECT_EQ(form->pos(),
            QPoint(over.left() + (over.width() - form->width()) / 2, over.top() + (over.height() - 50) / 2));
  session->HideInfo();
}

TEST_F(InfoWindow, LooksLikeAYellowNoticeOnTop) {
  session->ShowInfo(0, "vzhled");
  QWidget* form = info->InfoForm();
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(255, 255, 0));
  EXPECT_EQ(info->InfoLabel()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(info->InfoLabel()->geometry(), form->rect());
  session->HideInfo();
}

TEST_F(InfoWindow, OtherWindowsAreDisabledWhileItStandsAndEnabledAfter) {
  QWidget main;
  main.setObjectName("SendForm1");
  auto* edit = new QLineEdit(&main);
  main.show();
  QWidget other;
  other.show();
  QWidget hidden;
  // Never shown, so it must stay enabled: only shown windows are disabled.
  QWidget alreadyDisabled;
  alreadyDisabled.setEnabled(false);
  // Disabled before the notice, so it must stay disabled after HideInfo: only the windows the
  // notice disabled are enabled again.
  alreadyDisabled.show();
  auto gone = std::make_unique<QWidget>();
  gone->show();
  main.activateWindow();
  edit->setFocus();
  // The main window must be active with the edit focused before the notice, so that focus can be
  // checked to return to the edit afterwards.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

  session->ShowInfo(200, "počkejte");
  EXPECT_FALSE(main.isEnabled());
  EXPECT_FALSE(other.isEnabled());
  EXPECT_FALSE(gone->isEnabled());
  EXPECT_TRUE(hidden.isEnabled());
  EXPECT_TRUE(info->InfoForm()->isEnabled());
  // A click on the main window does nothing now.
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(edit->text(), QString());
  gone.reset();  // a window that goes meanwhile is simply not enabled again

  session->HideInfo();
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  EXPECT_FALSE(alreadyDisabled.isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, testsupport::kHangBoundMs));
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(edit->text(), QString("abc"));
}

TEST_F(InfoWindow, NoticesAndClosesFromOtherThreadsRunOnTheUserInterfaceThread) {
  std::vector<std::pair<int, bool>> codes;  // (code, on the UI thread)
  const auto uiThread = std::this_thread::get_id();
  // Records each info code with whether it was raised on the thread that runs the tests, which is
  // the user interface thread.
  session->OnInfo = [&](int code) { codes.emplace_back(code, std::this_thread::get_id() == uiThread); };
  transfer::TNetSettings settings;
  settings.PortTCPIP = testsupport::FreeTcpPort();
  settings.SyncTime = 1000;
  session->Connect(true, settings);
  ASSERT_TRUE(session->IsActive());
  // Drops the codes raised while connecting, so only those caused by the worker are checked.
  codes.clear();

  // The client's close after a lost keep-alive comes from the timer thread:
  // handed over, and the timer thread does not wait for it.
  std::thread worker([&] {
    session->PostCloseSession();
    session->ShowInfo(100, "z jiného vlákna");
  });
  worker.join();
  // The close was only queued by the worker, so the session stays active until the event loop runs
  // it.
  EXPECT_TRUE(session->IsActive()) << "nothing happens before the UI thread takes it up";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !session->IsActive(); }, testsupport::kHangBoundMs));
  // Only the closing code 0x24 is reported, and it is raised on the UI thread; the worker's
  // ShowInfo carries a text, not a code, so OnInfo does not see it.
  EXPECT_EQ(codes, (std::vector<std::pair<int, bool>>{{0x24, true}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QString::fromUtf8("Korvel: z jiného vlákna"); },
                              testsupport::kHangBoundMs));
  session->HideInfo();
}

TEST_F(InfoWindow, WorkHandedOverIsDroppedWhenTheWindowsGo) {
  bool ran = false;
  info->RunOnUiThread([&] { ran = true; });
  // Destroying the session destroys the window with it, and the queued work must go with them, so
  // processEvents finds nothing to run.
  session.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
