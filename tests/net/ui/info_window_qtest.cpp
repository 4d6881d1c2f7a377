// The session's info window offscreen: the notices' texts and minimum
// times, its width and place, the other windows disabled while it stands,
// and notices and closes that come from other threads.
#include "net/ui/info_window.h"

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
#include "support/raw_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class InfoWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { net::InitSessionUnit(); }

  InfoWindow() {
    auto window = std::make_unique<net::TInfoWindow>();
    info = window.get();
    session = std::make_unique<net::TMyDxPlay>(std::move(window));
    transfer::TNetSettings settings;
    settings.HostName = "stanice";
    session->SetParams(settings);
  }

  QString Shown() const { return info->InfoLabel() != nullptr ? info->InfoLabel()->text() : QString(); }

  net::TInfoWindow* info = nullptr;
  std::unique_ptr<net::TMyDxPlay> session;
};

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
    const auto start = Clock::now();
    session->ShowInfoCode(c.code);
    EXPECT_LT(Since(start), 300ms) << "the notice before stood its time already";
    EXPECT_EQ(Shown(), QString::fromUtf8(c.text));
    EXPECT_TRUE(info->InfoForm()->isVisible());
    session->HideInfo();
    EXPECT_GE(Since(start), c.minimum) << c.code;
    EXPECT_LT(Since(start), c.minimum + 1500ms) << c.code;
    EXPECT_FALSE(info->InfoForm()->isVisible());
  }
}

TEST_F(InfoWindow, CodesWithoutATextShowNothingAndLeaveTheTimeAlone) {
  for (const int code : {0x26, 0x27, 0x2A, 0x1F, 0}) session->ShowInfoCode(code);
  EXPECT_EQ(info->InfoForm(), nullptr);  // no notice has been shown yet
  session->ShowInfoCode(0x22);
  session->ShowInfoCode(0x26);
  const auto start = Clock::now();
  session->HideInfo();
  EXPECT_LT(Since(start), 600ms);
  EXPECT_GE(Since(start), 400ms);  // only the first notice's time, which $26 did not extend
}

TEST_F(InfoWindow, TheFirstNoticeComesAtOnceAndTheNextWaitsItsTurn) {
  auto start = Clock::now();
  session->ShowInfo(500, "první");
  EXPECT_LT(Since(start), 300ms);
  const int firstWidth = info->InfoForm()->width();
  start = Clock::now();
  session->ShowInfo(500, "druhé, mnohem delší oznámení");
  EXPECT_GE(Since(start), 450ms);
  const QString text = QString::fromUtf8("Korvel: druhé, mnohem delší oznámení");
  EXPECT_EQ(Shown(), text);
  EXPECT_EQ(info->InfoForm()->width(), info->InfoForm()->fontMetrics().horizontalAdvance(text) + 40);
  EXPECT_GT(info->InfoForm()->width(), firstWidth);
  EXPECT_EQ(info->InfoForm()->height(), 50);
  session->HideInfo();
}

TEST_F(InfoWindow, HidingWhatIsNotShownReturnsAtOnce) {
  auto start = Clock::now();
  session->HideInfo();  // no window yet
  EXPECT_LT(Since(start), 50ms);
  session->ShowInfo(300, "x");
  session->HideInfo();
  start = Clock::now();
  session->HideInfo();  // hidden already
  EXPECT_LT(Since(start), 50ms);
}

TEST_F(InfoWindow, CentredOnTheScreenOrOverTheMainWindow) {
  session->ShowInfo(0, "kde jsem");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget* form = info->InfoForm();
  EXPECT_EQ(form->pos(), QPoint(screen.left() + (screen.width() - form->width()) / 2,
                                screen.top() + (screen.height() - 50) / 2));
  session->HideInfo();

  QWidget main;
  main.setObjectName("SendForm1");
  main.setGeometry(100, 120, 233, 94);
  main.show();
  session->ShowInfo(0, "nad hlavním oknem, širší než ono samo");
  const QRect over = main.frameGeometry();
  EXPECT_GT(form->width(), over.width());
  // Integer halves: a notice wider than the main window reaches past both its sides.
  EXPECT_EQ(form->pos(), QPoint(over.left() + (over.width() - form->width()) / 2,
                                over.top() + (over.height() - 50) / 2));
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
  QWidget alreadyDisabled;
  alreadyDisabled.setEnabled(false);
  alreadyDisabled.show();
  auto gone = std::make_unique<QWidget>();
  gone->show();
  main.activateWindow();
  edit->setFocus();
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 2000));
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(edit->text(), QString("abc"));
}

TEST_F(InfoWindow, NoticesAndClosesFromOtherThreadsRunOnTheUserInterfaceThread) {
  std::vector<std::pair<int, bool>> codes;  // (code, on the UI thread)
  const auto uiThread = std::this_thread::get_id();
  session->OnInfo = [&](int code) { codes.emplace_back(code, std::this_thread::get_id() == uiThread); };
  transfer::TNetSettings settings;
  settings.PortTCPIP = testsupport::FreeTcpPort();
  settings.SyncTime = 1000;
  session->Connect(true, settings);
  ASSERT_TRUE(session->IsActive());
  codes.clear();

  // The client's close after a lost keep-alive comes from the timer thread:
  // handed over, and the timer thread does not wait for it.
  std::thread worker([&] {
    session->PostCloseSession();
    session->ShowInfo(100, "z jiného vlákna");
  });
  worker.join();
  EXPECT_TRUE(session->IsActive()) << "nothing happens before the UI thread takes it up";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !session->IsActive(); }, 3000));
  EXPECT_EQ(codes, (std::vector<std::pair<int, bool>>{{0x24, true}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QString::fromUtf8("Korvel: z jiného vlákna"); }, 3000));
  session->HideInfo();
}

TEST_F(InfoWindow, WorkHandedOverIsDroppedWhenTheWindowsGo) {
  bool ran = false;
  info->RunOnUiThread([&] { ran = true; });
  session.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
