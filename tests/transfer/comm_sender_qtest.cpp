// The transfer engine in-process, with its real links: the USB link over the
// D2XX stand-in and the serial link in a port sandbox; and with the real
// session manager where a station on the network is played on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ini_locations.h"
#include "net/flow_stations.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/d2xx_standin.h"
#include "support/fake_session.h"
#include "support/message_recorder.h"
#include "support/port_sandbox.h"
#include "transfer/comm_sender.h"
#include "ui_progress_window.h"

namespace {

using namespace transfer;
using Bytes = std::vector<std::uint8_t>;

// A BPR image of n program bytes (the content does not matter to the engine).
Bytes Image(std::size_t n, std::uint8_t fill = 0x42) {
  Bytes image(13, 0);
  image.insert(image.end(), n, fill);
  image.insert(image.end(), {0, 0, 3});
  return image;
}

bool EndsWith(const Bytes& all, const Bytes& tail) {
  return all.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

class CommSenderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.IsStandin()) << "LD_LIBRARY_PATH must lead to the D2XX stand-in";
    standin.Reset();
    standin.SetLineTiming(true, 0);
    engine.SetCOMDriver(&com);
    engine.SetUSBDriver(&usb);
  }

  // Server mode on the USB adapter, with `session` as the engine's session.
  template <class Session>
  Session& ServeWith(Session* session) {
    engine.SetSessionFactory([session] { return std::unique_ptr<SessionManager>(session); });
    standin.AddDevice("TRIVOK01", "USB <-> Serial");
    UseLink(1, 0);
    auto settings = engine.Settings();
    settings.SendType = TSendType::stNetServer;
    engine.SetSettings(settings);
    engine.ApplySettings(false, false);
    return *session;
  }

  void UseLink(int usb, int comIndex) {
    auto settings = engine.Settings();
    settings.USB = usb;
    settings.COM = comIndex;
    settings.BaudRate = 3;  // 57600 keeps the runs short
    engine.SetSettings(settings);
  }

  testsupport::PortSandbox ports;
  testsupport::MessageRecorder messages;
  testsupport::D2xxStandin standin;
  links::TCOMPortDriver com;
  links::TUSBPortDriver usb;
  TCommSender engine;
};

TEST_F(CommSenderTest, LinksThatDoNotOpenGiveTheirMessagesAndNothingIsSent) {
  UseLink(1, 0);  // USB, and no adapter
  engine.SendStream("a.bpr", Image(4));
  UseLink(0, 2);  // COM3, which leads nowhere
  ports.LinkPort(2, ports.root() / "no-such-tty");
  engine.SendStream("a.bpr", Image(4));
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Chyba inicializace portu USB, nebo zařízení nenalezeno",
                                                        "Chyba inicializace portu COM3"}));
  EXPECT_TRUE(standin.Written().empty());
  EXPECT_FALSE(engine.Progress().isVisible());
}

// The serial link takes the low 8 bits of COM; the message numbers the port
// as stored, for every 32-bit value.
TEST_F(CommSenderTest, TheComMessageNumbersAnyStoredPortWithoutOverflow) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {2147483647, "Chyba inicializace portu COM2147483648"},
      {-2147483647 - 1, "Chyba inicializace portu COM-2147483647"},
      {-1, "Chyba inicializace portu COM0"},
  };
  for (const auto& [com, message] : cases) {
    ports.LinkPort(static_cast<std::uint8_t>(com & 0xFF), ports.root() / "no-such-tty");
    UseLink(0, com);
    messages.Clear();
    engine.SendStream("a.bpr", Image(4));
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{message}) << com;
  }
}

TEST_F(CommSenderTest, LocalSendOverUsbShowsItsWindowAndClosesAfterDone) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  const Bytes image = Image(40);
  QString label;
  QTimer::singleShot(100, [&] { label = engine.Progress().Controls().Label1->text(); });
  engine.SendStream("/some/folder/blink.bpr", image);

  EXPECT_EQ(label, QString("Místní připojení, USB"));
  EXPECT_EQ(engine.Progress().windowTitle(), QString("blink.bpr"));
  EXPECT_EQ(engine.Progress().StatusText(), QString("Program spuštěn ..."));
  EXPECT_TRUE(messages.Boxes().empty());
  const Bytes program(image.begin() + 13, image.end() - 3);
  EXPECT_TRUE(EndsWith(standin.Written(), program));
  EXPECT_FALSE(engine.Busy());
}

TEST_F(CommSenderTest, ASendWhileBusyKeepsTheRunningImage) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  const Bytes first = Image(2000, 0x11);
  std::string fileDuringSecond;
  QTimer::singleShot(200, [&] {
    engine.SendStream("second.bpr", Image(10, 0x22));
    fileDuringSecond = engine.FileName();
  });
  engine.SendStream("first.bpr", first);
  EXPECT_EQ(fileDuringSecond, "first.bpr");
  const Bytes written = standin.Written();
  EXPECT_TRUE(EndsWith(written, Bytes(first.begin() + 13, first.end() - 3)));
  EXPECT_EQ(std::count(written.begin(), written.end(), 0x22), 0);
}

TEST_F(CommSenderTest, TheButtonAbortsTheRun) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  const Bytes big = Image(20000);
  QTimer::singleShot(400, [&] { engine.Progress().Controls().Button1->click(); });
  engine.SendStream("big.bpr", big);
  const Bytes written = standin.Written();
  EXPECT_LT(std::count(written.begin(), written.end(), 0x42), 20000);
  EXPECT_EQ(engine.Progress().StatusText(), QString("Přenos dat do HW ..."));
}

TEST_F(CommSenderTest, EmptyImagesAndUnknownModesSendNothing) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  engine.SendStream("empty.bpr", {});
  auto settings = engine.Settings();
  settings.SendType = static_cast<TSendType>(7);
  engine.SetSettings(settings);
  engine.SendStream("a.bpr", Image(3));
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_TRUE(standin.Written().empty());
}

TEST_F(CommSenderTest, StatusesGoWhereTheModeSendsThem) {
  auto* session = new testsupport::FakeSession;
  engine.SetSessionFactory([session] { return std::unique_ptr<SessionManager>(session); });
  auto settings = engine.Settings();
  struct Case {
    TSendType mode;
    bool ownRun;             // the server's own user's run
    bool threadStatusShown;  // a status of the transfer thread reaches the window
    bool relayed;            // ... or goes to the client through the session
    bool sessionStatusShown;
  } cases[] = {
      {TSendType::stLocal, false, true, false, false},
      {TSendType::stNetClient, false, false, false, true},
      {TSendType::stNetServer, true, true, false, false},
      {TSendType::stNetServer, false, false, true, false},
  };
  for (const auto& c : cases) {
    settings.SendType = c.mode;
    engine.SetSettings(settings);
    engine.ApplySettings(false, false);  // makes the session in the network modes
    if (engine.Session() != nullptr) session->SetLocalTransfer(c.ownRun);
    const auto relayedBefore = session->Relayed().size();
    engine.Progress().Start({"", ""});
    engine.ThreadProgress(nullptr, tsRunning, 5);
    QApplication::processEvents();
    EXPECT_EQ(engine.Progress().StatusText() == "Program spuštěn ...", c.threadStatusShown);
    EXPECT_EQ(session->Relayed().size() > relayedBefore, c.relayed);
    engine.Progress().Start({"", ""});
    engine.NetStatus(nullptr, StatusSentFlag | tsNetData, 5);
    QApplication::processEvents();
    EXPECT_EQ(engine.Progress().StatusText() == "Přenos dat ...", c.sessionStatusShown);
  }
  EXPECT_EQ(session->Local(), (testsupport::FakeSession::Calls{{tsRunning, 0}}));  // the own run follows its statuses
  messages.Clear();  // the server's warning about the closed link is not what this test is about
}

TEST_F(CommSenderTest, TheServersOwnSendWhileTheHardwareIsHeldShowsBusy) {
  auto* session = new testsupport::FakeSession;
  session->grantsHardware = false;
  ServeWith(session);
  engine.SendStream("own.bpr", Image(5));  // closes one second after tsDone
  EXPECT_EQ(engine.Progress().StatusText(), QString("HW není dostupný ..."));
  EXPECT_TRUE(standin.Written().empty());
  EXPECT_FALSE(session->LocalTransfer());
}

// The own user's window may close on its count-down while the run still
// goes (a long pacing period); the run's later statuses still follow the own
// run, and are not relayed to a client as if they were its run's.
TEST_F(CommSenderTest, TheServersOwnRunStaysItsOwnWhenItsWindowClosesEarly) {
  auto* session = new testsupport::FakeSession;
  ServeWith(session);
  auto settings = engine.Settings();
  settings.BaudRate = 0;  // 9600: the run lasts long enough
  engine.SetSettings(settings);
  engine.OpenLink();
  QTimer::singleShot(300, [&] { session->SetLocalTransfer(false); });  // as the window's early close does
  engine.SendStream("own.bpr", Image(2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.Thread().Running(); }, 10000));
  QTest::qWait(100);
  EXPECT_TRUE(session->Relayed().empty());
  const auto local = session->Local();
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front().first, tsRequest);
  EXPECT_NE(std::find(local.begin(), local.end(), std::make_pair(std::uint32_t{tsRunning}, 0)), local.end());
  // A client's image afterwards is a remote run again.
  engine.NetData(Image(10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session->Relayed().empty(); }, 10000));
}

// Records, with each status relayed to the client, whether the adapter was
// still claimed for the run at that moment.
class ClaimWatchingSession : public testsupport::FakeSession {
 public:
  void RelayStatus(std::uint32_t Code, std::int32_t Value) override {
    {
      std::lock_guard lock(mutex_);
      claimed_.emplace_back(Code, HardwareRunning && HardwareRunning());
    }
    FakeSession::RelayStatus(Code, Value);
  }
  std::vector<std::pair<std::uint32_t, bool>> Claimed() const {
    std::lock_guard lock(mutex_);
    return claimed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, bool>> claimed_;
};

// The session keeps the adapter claimed while the engine's transfer thread
// has a run pending or going (a step time-out may have reset the transfer
// meanwhile); the engine answers that from its thread: claimed through every
// status of a remote run, free again once the run reports tsDone.
TEST_F(CommSenderTest, TheAdapterStaysClaimedUntilTheRunReportsDone) {
  ClaimWatchingSession& session = ServeWith(new ClaimWatchingSession);
  ASSERT_TRUE(session.HardwareRunning);
  EXPECT_FALSE(session.HardwareRunning());
  engine.NetData(Image(40));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto claimed = session.Claimed();
        return !claimed.empty() && claimed.back().first == tsDone;
      },
      10000));
  const auto claimed = session.Claimed();
  ASSERT_GE(claimed.size(), 4u);  // tsReset, tsData ..., tsRunning, tsDone
  for (std::size_t i = 0; i + 1 < claimed.size(); ++i) {
    EXPECT_TRUE(claimed[i].second) << "status " << claimed[i].first << " of the run";
  }
  EXPECT_FALSE(claimed.back().second) << "the run's tsDone";
  EXPECT_FALSE(session.HardwareRunning());
}

TEST_F(CommSenderTest, ServerModeWarnsWhenTheLinkIsClosed) {
  UseLink(1, 0);  // no adapter
  auto settings = engine.Settings();
  settings.SendType = TSendType::stNetServer;
  engine.SetSettings(settings);
  engine.ApplySettings(false, false);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Port COM nebo USB není otevřen, nelze komunikovat s HW"});
}

}  // namespace

namespace {

using namespace transfer;

TEST_F(CommSenderTest, ServerModeRunsARemoteImageAndTheClientsCancelStopsIt) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  auto settings = engine.Settings();
  settings.SendType = TSendType::stNetServer;
  settings.BaudRate = 0;  // 9600: the run lasts long enough to be cancelled
  engine.SetSettings(settings);
  const Bytes image = Image(3000);
  engine.NetData(image);  // the link was closed: the engine opens it first
  ASSERT_TRUE(QTest::qWaitFor([&] { return standin.Written().size() > 400; }, 10000));
  engine.NetStatus(nullptr, StatusSentFlag | tsUserAbort, 0);
  QTest::qWait(1500);
  const Bytes written = standin.Written();
  EXPECT_LT(std::count(written.begin(), written.end(), 0x42), 3000);
  EXPECT_FALSE(engine.Progress().isVisible());  // a remote run shows no window here
}

TEST_F(CommSenderTest, ASendWhileARunStillGoesIsNotTaken) {
  standin.AddDevice("TRIVOK01", "USB <-> Serial");
  UseLink(1, 0);
  auto settings = engine.Settings();
  settings.BaudRate = 0;
  engine.SetSettings(settings);
  engine.OpenLink();
  ASSERT_TRUE(engine.Thread().Prepare(Image(3000)));  // a run whose window has closed already
  QTimer::singleShot(300, [&] { engine.Thread().Abort(); });
  engine.SendStream("second.bpr", Image(10, 0x22));  // told busy; the window then follows the run to its end
  const Bytes written = standin.Written();
  EXPECT_EQ(std::count(written.begin(), written.end(), 0x22), 0);
  EXPECT_FALSE(engine.Progress().isVisible());
}

// A session that fails on a status of the own user's run, as any step of
// the send might.
class FailingSession : public testsupport::FakeSession {
 public:
  bool LocalStatus(std::uint32_t Code) override {
    if (Code != tsRequest) throw std::runtime_error("the session failed");
    return FakeSession::LocalStatus(Code);
  }
};

TEST_F(CommSenderTest, TheOwnUsersTransferEndsHoweverItsSendEnds) {
  FailingSession& session = ServeWith(new FailingSession);
  // Too short for a run: the thread reports tsHwError at once, on this
  // thread, and the session fails on it before the window is shown.
  EXPECT_THROW(engine.SendStream("short.bpr", Bytes(5, 0)), std::runtime_error);
  EXPECT_FALSE(session.LocalTransfer());
  EXPECT_FALSE(engine.Busy());
  EXPECT_FALSE(engine.Progress().isVisible());
}

// Records whether the engine let go of its handlers before freeing it.
class UnhookedSession : public testsupport::FakeSession {
 public:
  explicit UnhookedSession(bool& hooksGone) : hooksGone_(hooksGone) {}
  ~UnhookedSession() override { hooksGone_ = unhooked_ && !OnStatus && !OnData; }
  void UnhookEvents() override {
    unhooked_ = true;
    FakeSession::UnhookEvents();
  }

 private:
  bool& hooksGone_;
  bool unhooked_ = false;
};

TEST_F(CommSenderTest, TheEngineUnhooksItsSessionBeforeItGoes) {
  bool hooksGone = false;
  {
    TCommSender local;
    local.SetSessionFactory([&] { return std::make_unique<UnhookedSession>(hooksGone); });
    auto settings = local.Settings();
    settings.SendType = TSendType::stNetClient;
    local.SetSettings(settings);
    local.ApplySettings(false, false);
    ASSERT_NE(local.Session(), nullptr);
    EXPECT_TRUE(local.Session()->OnStatus);
    EXPECT_TRUE(local.Session()->OnData);
  }
  EXPECT_TRUE(hooksGone);
}

}  // namespace

namespace {

using namespace transfer;
using namespace std::chrono_literals;

// The engine with the real session manager.
class CommSenderWithSession : public CommSenderTest {
 protected:
  static void SetUpTestSuite() { net::InitSessionUnit(); }
  ~CommSenderWithSession() override { config::MainIniFile.clear(); }
};

// A server whose adapter cannot be opened tells the client that sent the
// image: tsNoPort, addressed to it; the server shows nothing itself, and is
// free again.
TEST_F(CommSenderWithSession, AServerWhoseAdapterDoesNotOpenTellsTheClientThatSent) {
  const std::uint16_t port = testsupport::FreeTcpPort();
  // Its timers tick only when told: no time-out ends the transfer, however
  // slowly this machine lets it go.
  engine.SetSessionFactory([] { return std::make_unique<net::TMyDxPlay>(nullptr, false); });
  UseLink(1, 0);  // USB, and no adapter
  auto settings = engine.Settings();
  settings.SendType = TSendType::stNetServer;
  settings.NetSettings = flowtest::FlowSettings(port);
  engine.SetSettings(settings);
  engine.ApplySettings(false, false);
  ASSERT_NE(engine.Session(), nullptr);
  ASSERT_TRUE(engine.Session()->IsActive());

  const flowtest::RawClient client(port);
  ASSERT_TRUE(client.Connected());
  const Bytes image = Image(100);
  client.Request(static_cast<std::int32_t>(image.size()));
  client.Expect(tsAck, client.Id());
  client.Upload(image, 1000);
  const flowtest::RawMessage noPort = client.Expect(tsNoPort, client.Id());
  EXPECT_EQ(noPort.sender, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.Session()->Receiving() && !engine.Thread().Running(); }, 10000));
  EXPECT_FALSE(engine.Progress().isVisible());
  EXPECT_TRUE(standin.Written().empty());
}

// An EnumTime that would keep the window waiting (below 0, or more than a
// minute) is the default: the client's connect waits its least time.
TEST_F(CommSenderWithSession, AnEnumTimeOutsideAMinuteLeavesTheClientItsLeastWait) {
  const transfer::TNetSettings network = flowtest::FlowSettings(testsupport::FreeTcpPort());
  net::TMyDxPlay server(nullptr, false);
  server.Connect(true, network);
  ASSERT_TRUE(server.IsActive());
  const struct {
    const char* enumTime;
    std::chrono::milliseconds wait;
  } cases[] = {{"-1", 2000ms}, {"-2147483648", 2000ms}, {"60001", 2000ms}, {"60000", 60000ms}, {"5000", 5000ms}};
  for (const auto& c : cases) {
    config::MainIniFile =
        ports.root().Write("QUILLMOTE_M.INI", std::string("[Network]\nEnumTime=") + c.enumTime + "\n").string();
    TCommSender client;  // reads the main INI file
    net::TMyDxPlay* session = nullptr;
    client.SetSessionFactory([&] {
      auto made = std::make_unique<net::TMyDxPlay>(nullptr, false);
      session = made.get();
      return made;
    });
    auto settings = client.Settings();
    settings.SendType = TSendType::stNetClient;
    settings.NetSettings = network;
    client.SetSettings(settings);
    client.ApplySettings(false, true);  // connected: the client endpoint is the current one
    ASSERT_TRUE(session != nullptr && session->IsActive()) << c.enumTime;
    client.ApplySettings(false, false);  // EnumTime goes to the current endpoint
    EXPECT_EQ(session->Client().ConnectWait(), c.wait) << c.enumTime;
  }
}

}  // namespace
