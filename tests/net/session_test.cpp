// The session manager without windows: opening and closing in both roles
// with the notices it asks for, its timers, and its messages as they leave
// on a loopback connection whose other side the test plays.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/local_address.h"
#include "net/my_dx_play.h"
#include "net/session_unit.h"
#include "support/raw_peer.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace transfer;
using testsupport::Bytes;
using testsupport::Int32At;

// The notices the session asks its windows for.
class RecordingWindows final : public net::SessionWindows {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::string>> shown;
    int hidden = 0;
  };
  explicit RecordingWindows(Log& log) : log_(log) {}
  void ShowInfo(std::uint32_t Ms, const std::string& Text) override {
    std::lock_guard lock(log_.mutex);
    log_.shown.emplace_back(Ms, Text);
  }
  void HideInfo() override {
    std::lock_guard lock(log_.mutex);
    ++log_.hidden;
  }
  void RunOnUiThread(std::function<void()> Work) override { Work(); }

 private:
  Log& log_;
};

struct Status {
  std::uint32_t code;
  std::int32_t value;
  bool operator==(const Status&) const = default;
};

class Session : public testing::Test {
 protected:
  static void SetUpTestSuite() { net::InitSessionUnit(); }

  Session() {
    session.OnInfo = [this](int code) {
      std::lock_guard lock(mutex_);
      codes_.push_back(code);
    };
    session.OnStatus = [this](const void* sender, std::uint32_t code, std::int32_t value) {
      EXPECT_EQ(sender, &session);
      std::lock_guard lock(mutex_);
      statuses_.push_back({code, value});
    };
  }

  TNetSettings Settings(const std::string& host = "127.0.0.1") const {
    return {.PortTCPIP = port,
            .NetOutTime = 1000,
            .TestTime = 5000,
            .SyncTime = 1000,
            .SyncOutTime = 5000,
            .PackSize = 1000,
            .HostName = host};
  }
  std::vector<int> Codes() {
    std::lock_guard lock(mutex_);
    return std::exchange(codes_, {});
  }
  std::vector<Status> Statuses() {
    std::lock_guard lock(mutex_);
    return std::exchange(statuses_, {});
  }

  const std::uint16_t port = testsupport::FreeTcpPort();
  RecordingWindows::Log windows;
  net::TMyDxPlay session{std::make_unique<RecordingWindows>(windows)};

 private:
  std::mutex mutex_;
  std::vector<int> codes_;
  std::vector<Status> statuses_;
};

TEST_F(Session, ANewSessionStandsOnItsIdleEndpoint) {
  const net::TBaseSocket& current = session.Current();
  EXPECT_NE(&current, &session.Server());
  EXPECT_NE(&current, &session.Client());
  EXPECT_FALSE(session.IsActive());
  EXPECT_EQ(session.GetStationCount(), 0);
  EXPECT_EQ(current.GetId(), 0);
  session.SetConnectTimeout(3000);
  EXPECT_EQ(current.ConnectTimeout, 3000u);  // the engine's EnumTime reaches the idle endpoint first
  EXPECT_EQ(session.Client().ConnectTimeout, 0u);
  // Reported as sent, though it leaves in no frame.
  session.SendNetMsg(tsAck, 5);
  EXPECT_EQ(Statuses(), (std::vector<Status>{{StatusSentFlag | tsAck, 5}}));
  session.CloseSession();  // not active: nothing at all
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(windows.hidden, 0);
}

TEST_F(Session, AServerOpensWithItsNoticesAndOpensOnlyOnce) {
  session.Connect(true, Settings(""));
  EXPECT_TRUE(session.IsActive());
  EXPECT_EQ(&session.Current(), &session.Server());
  EXPECT_TRUE(session.IsServer());
  EXPECT_TRUE(session.SearchServer().IsActive());
  EXPECT_EQ(Codes(), (std::vector<int>{0x29, 0x22}));
  const std::string name = config::GetLocalIPText();  // no server name: the local address
  EXPECT_EQ(session.GetSessionName(), name);
  {
    std::lock_guard lock(windows.mutex);
    EXPECT_EQ(windows.shown, (std::vector<std::pair<std::uint32_t, std::string>>{
                                 {500, "kontrola síťových relací ..."}, {500, "relace " + name + " vytvořena"}}));
    EXPECT_EQ(windows.hidden, 1);
  }
  EXPECT_EQ(session.Timer().PendingTicks(2), 10);  // the keep-alive period, SyncTime
  EXPECT_EQ(session.Server().UserName(), net::TMyDxPlay::GetLocalUserName());

  // Again: no notice, no new listening socket, but the keep-alive is armed
  // again with the settings of this call.
  TNetSettings settings = Settings("");
  settings.SyncTime = 2000;
  session.Connect(true, settings);
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(session.Timer().PendingTicks(2), 20);

  session.CloseSession();
  EXPECT_EQ(Codes(), std::vector<int>{0x24});
  EXPECT_FALSE(session.IsActive());
  EXPECT_FALSE(session.SearchServer().IsActive());
  EXPECT_EQ(session.Timer().PendingTicks(2), 0);
  EXPECT_EQ(&session.Current(), &session.Server());  // closing keeps the endpoint current
  EXPECT_EQ(windows.hidden, 2);
}

TEST_F(Session, AServerThatCannotListenSaysSoAndTriesAgainNextTime) {
  auto blocker = std::make_unique<testsupport::RawListener>(port);
  session.Connect(true, Settings());
  EXPECT_FALSE(session.IsActive());
  EXPECT_EQ(Codes(), (std::vector<int>{0x29, 0x25}));
  {
    std::lock_guard lock(windows.mutex);
    EXPECT_EQ(windows.shown.back(), std::make_pair(2000u, std::string("chyba při inicializaci síťového připojení")));
  }
  EXPECT_EQ(&session.Current(), &session.Server());
  EXPECT_TRUE(session.SearchServer().IsActive());  // on all the same
  EXPECT_EQ(session.Timer().PendingTicks(2), 0);
  blocker.reset();
  session.OpenSession(true);
  EXPECT_TRUE(session.IsActive());
  EXPECT_EQ(Codes(), (std::vector<int>{0x29, 0x22}));
}

TEST_F(Session, AClientFindsNoServerAfterItsWait) {
  session.SetConnectTimeout(0);
  const auto start = std::chrono::steady_clock::now();
  session.Connect(false, Settings());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms);
  EXPECT_FALSE(session.IsActive());
  EXPECT_EQ(&session.Current(), &session.Client());
  EXPECT_FALSE(session.IsServer());
  EXPECT_EQ(Codes(), (std::vector<int>{0x29, 0x20}));
  std::lock_guard lock(windows.mutex);
  EXPECT_EQ(windows.shown.back(), std::make_pair(2000u, std::string("relace 127.0.0.1 nenalezena")));
  EXPECT_EQ(session.Timer().PendingTicks(2), 0);
}

TEST_F(Session, AClientJoinsAServerSession) {
  RecordingWindows::Log serverWindows;
  net::TMyDxPlay server(std::make_unique<RecordingWindows>(serverWindows));
  server.Connect(true, Settings());
  ASSERT_TRUE(server.IsActive());

  TNetSettings settings = Settings();
  settings.SyncOutTime = 3000;
  session.Connect(false, settings);
  EXPECT_TRUE(session.IsActive());
  EXPECT_EQ(Codes(), (std::vector<int>{0x29, 0x23}));
  EXPECT_EQ(session.Current().GetId(), 1);
  EXPECT_EQ(session.GetStationCount(), 2);
  EXPECT_EQ(session.Timer().PendingTicks(2), 30);  // a client's keep-alive time-out
  EXPECT_TRUE(testsupport::WaitFor([&] { return server.GetStationCount() == 2; }, testsupport::kHangBound));
  {
    std::lock_guard lock(windows.mutex);
    EXPECT_EQ(windows.shown.back(), std::make_pair(500u, std::string("připojeno k relaci 127.0.0.1")));
  }

  // Again while active: no notice and no new connection.
  session.Connect(false, settings);
  EXPECT_TRUE(Codes().empty());
  EXPECT_EQ(session.Current().GetId(), 1);
  EXPECT_FALSE(session.Server().IsActive());
  EXPECT_FALSE(session.SearchServer().IsActive());

  // The server goes: the client's session is no longer active.
  server.CloseSession();
  EXPECT_TRUE(testsupport::WaitFor([&] { return !session.IsActive(); }, testsupport::kHangBound));
  EXPECT_EQ(session.GetStationCount(), 0);
}

TEST_F(Session, GetSessionNameIsTheHostNameOrTheLocalAddress) {
  session.SetParams(Settings("server.example"));
  EXPECT_EQ(session.GetSessionName(), "server.example");
  session.SetParams(Settings(""));
  EXPECT_EQ(session.GetSessionName(), config::GetLocalIPText());
  const std::string user = net::TMyDxPlay::GetLocalUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_LE(user.size(), 255u);
}

TEST_F(Session, EnableTimerArmsEachTimerWithItsSetting) {
  TNetSettings settings = Settings();
  settings.NetOutTime = 700;
  settings.TestTime = 900;
  settings.SyncTime = 300;
  settings.SyncOutTime = 1200;
  session.SetParams(settings);
  const struct {
    int index;
    bool on;
    int timer;
    std::int32_t ticks;
  } cases[] = {{0, true, 0, 7},  {1, true, 1, 9},  {2, true, 2, 12}, {0, false, 0, 0},
               {1, false, 1, 0}, {2, false, 2, 0}, {3, true, 2, 0},  {-1, true, 0, 0}};
  for (const auto& c : cases) {
    session.EnableTimer(c.index, c.on);
    EXPECT_EQ(session.Timer().PendingTicks(c.timer), c.ticks) << c.index << " " << c.on;
  }
}

TEST_F(Session, UnhookingWaitsForAHandlerUnderWayAndStopsTheRest) {
  std::atomic<bool> inHandler{false};
  std::atomic<bool> handlerDone{false};
  session.OnStatus = [&](const void*, std::uint32_t, std::int32_t) {
    inHandler = true;
    std::this_thread::sleep_for(200ms);
    handlerDone = true;
  };
  std::thread raiser([&] { session.DoStatus(tsData, 1); });
  ASSERT_TRUE(testsupport::WaitFor([&] { return inHandler.load(); }, testsupport::kHangBound, 1ms));
  session.UnhookEvents();
  EXPECT_TRUE(handlerDone);
  raiser.join();
  handlerDone = false;
  session.DoStatus(tsData, 2);
  session.DoData(Bytes{1, 2, 3});
  EXPECT_FALSE(handlerDone);
}

TEST_F(Session, PacketsNeverOutgrowTheLargestFrame) {
  const struct {
    std::int32_t packSize;
    std::int32_t packet;
  } cases[] = {{1000, 1000}, {1, 1}, {131087, 131087}, {131088, 131087}, {0x7FFFFFFF, 131087}, {0, 1}};
  for (const auto& c : cases) {
    TNetSettings settings = Settings();
    settings.PackSize = c.packSize;
    session.SetParams(settings);
    EXPECT_EQ(session.PacketSize(), c.packet) << c.packSize;
  }
}

// A client session on a connection whose server the test plays.
class SessionOnTheWire : public Session {
 protected:
  void SetUp() override {
    std::thread serverSide([&] {
      peer = listener.Accept(3s);
      if (peer) peer->Send(testsupport::FrameBytes(5, 2, {}));
    });
    session.Connect(false, Settings());
    serverSide.join();
    ASSERT_TRUE(session.IsActive());
    ASSERT_TRUE(peer.has_value());
    Codes();
    Statuses();
  }

  // The next message the server side receives.
  Bytes NextMessage() {
    const auto frame = peer->ReadFrame(testsupport::kHangBound);
    EXPECT_TRUE(frame.has_value());
    if (!frame) return {};
    EXPECT_EQ(frame->ConnId, 5);
    return frame->Payload;
  }

  testsupport::RawListener listener{port};
  std::optional<testsupport::RawPeer> peer;
};

TEST_F(SessionOnTheWire, TheRequestOfAFiveCharacterUser) {
  session.Client().SetUserName("Žofie");
  session.SendNetMsg(tsRequest, 1234);
  const Bytes message = NextMessage();
  ASSERT_EQ(message.size(), 25u);
  EXPECT_EQ(Int32At(message, 0), tsRequest);
  EXPECT_EQ(Int32At(message, 4), 5);   // Sender: the id the server gave
  EXPECT_EQ(Int32At(message, 8), -1);  // Target: the server, no station in particular
  EXPECT_EQ(Int32At(message, 12), 1234);
  EXPECT_EQ(Int32At(message, 16), 5);
  EXPECT_EQ(Bytes(message.begin() + 20, message.end()), (Bytes{0x8E, 'o', 'f', 'i', 'e'}));  // Windows-1250
  EXPECT_EQ(Statuses(), (std::vector<Status>{{StatusSentFlag | tsRequest, 1234}}));
}

TEST_F(SessionOnTheWire, KindsThatAreNeverSentLeaveNothingAndReportNothing) {
  for (const std::uint32_t kind : {std::uint32_t{tsNetData}, std::uint32_t{tsDone}, 16u, 0x100u, 0xFFFFFFFFu}) {
    session.SendNetMsg(kind, 1);
  }
  EXPECT_TRUE(Statuses().empty());
  EXPECT_TRUE(peer->Silent(100ms));
}

TEST_F(SessionOnTheWire, TargetsAndDataByKind) {
  const struct {
    std::uint32_t kind;
    std::int32_t target;
  } cases[] = {
      {tsAck, -1},           {tsNetSent, -1},   {tsReset, -1},  {tsData, -1},     {tsHwError, -1},
      {tsRunning, -1},       {tsUserAbort, -1}, {tsNoPort, -1}, {tsNetError, -1}, {tsNetSync, -1},
      {tsNetSyncAnswer, -1}, {tsHwBusy, 0},  // to the last refused requester: none yet
      {tsHwHolder, -1},                      // with the holder's name: none yet
  };
  for (const auto& c : cases) {
    session.SendNetMsg(c.kind, 77);
    const Bytes message = NextMessage();
    ASSERT_EQ(message.size(), 20u) << c.kind;
    EXPECT_EQ(Int32At(message, 0), static_cast<std::int32_t>(c.kind));
    EXPECT_EQ(Int32At(message, 4), 5);
    EXPECT_EQ(Int32At(message, 8), c.target) << c.kind;  // to Peer, none at the start
    EXPECT_EQ(Int32At(message, 12), 77);
    EXPECT_EQ(Int32At(message, 16), 0);
    EXPECT_EQ(Statuses(), (std::vector<Status>{{StatusSentFlag | c.kind, 77}})) << c.kind;
  }
}

TEST_F(SessionOnTheWire, SentMessagesAreReportedBeforeTheyLeaveAndHooksSeeThem) {
  std::vector<std::uint32_t> hooked;
  session.OnSendMsg = [&](net::TNetMsg& msg) {
    hooked.push_back(msg.Kind);
    msg.Value = 999;  // the report still uses the message as it was
  };
  session.Transmit(
      net::BuildNetMsg({.Kind = tsNetData, .Sender = 5, .Target = 0, .Value = 3, .Data = Bytes{1, 2, 3}}, 1020));
  const Bytes message = NextMessage();
  EXPECT_EQ(message.size(), 1020u);  // a data packet keeps its full size
  EXPECT_EQ(Int32At(message, 16), 3);
  EXPECT_EQ(hooked, std::vector<std::uint32_t>{tsNetData});
  EXPECT_EQ(Statuses(), (std::vector<Status>{{StatusSentFlag | tsNetData, 3}}));
}

TEST(SessionMessages, DataChecksum) {
  EXPECT_EQ(net::DataChecksum(Bytes{0x61, 0x62, 0x63}), 297);
  EXPECT_EQ(net::DataChecksum(Bytes{}), 0);
  EXPECT_EQ(net::DataChecksum(Bytes(256, 0)), 32640);
  // The largest image: the sum passes 32 bits and wraps.
  const std::uint64_t n = 131087;
  EXPECT_EQ(net::DataChecksum(Bytes(n, 0xFF)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(n * 255 + n * (n - 1) / 2)));
}

TEST(SessionMessages, WhatAStationTakesFromAPayload) {
  const Bytes request = testsupport::MessageBytes(tsRequest, 3, -1, 100, {'a', 'b'});
  Bytes lying = request;
  lying[16] = 3;  // DataLen past the payload
  Bytes negative = request;
  negative[19] = 0x80;  // DataLen below zero
  const Bytes padded = testsupport::MessageBytes(tsNetData, 3, 0, 1, {'x'}, 1020);
  const struct {
    const char* name;
    Bytes payload;
    bool asServer;
    std::int32_t connId;
    std::optional<std::size_t> dataLen;  // none: dropped
  } cases[] = {
      {"19 bytes: no message", Bytes(19, 0), false, 0, std::nullopt},
      {"20 bytes: a message without data", Bytes(20, 0), false, 0, 0},
      {"a request", request, true, 3, 2},
      {"a forged sender at the server", request, true, 4, std::nullopt},
      {"any sender at a client", request, false, 9, 2},
      {"DataLen past the payload", lying, false, 0, std::nullopt},
      {"DataLen below zero", negative, false, 0, std::nullopt},
      {"a packet padded to its size", padded, true, 3, 1},
  };
  for (const auto& c : cases) {
    const auto msg = net::ReceivedMessage(c.asServer, c.payload, c.connId);
    ASSERT_EQ(msg.has_value(), c.dataLen.has_value()) << c.name;
    if (msg) {
      EXPECT_EQ(msg->Data.size(), *c.dataLen) << c.name;
    }
  }
  const auto msg = net::ReceivedMessage(true, request, 3);
  EXPECT_EQ(msg->Kind, tsRequest);
  EXPECT_EQ(msg->Sender, 3);
  EXPECT_EQ(msg->Target, -1);
  EXPECT_EQ(msg->Value, 100);
}

}  // namespace

namespace {

// Windows whose handed-over work waits until the test runs it, as work
// posted to the user-interface thread waits for its event loop; `onShow`
// sees each notice as it is shown.
class DeferredWindows final : public net::SessionWindows {
 public:
  void ShowInfo(std::uint32_t, const std::string& Text) override {
    if (onShow) onShow(Text);
  }
  void HideInfo() override {}
  void RunOnUiThread(std::function<void()> Work) override {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(Work));
  }
  void RunHandedOver() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& item : work) item();
  }

  std::function<void(const std::string&)> onShow;

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> work_;
};

// A client whose server went away reconnects before its old keep-alive
// time-out has run out. That time-out belonged to the connection that is
// gone: running out while the new connection's notices stand, it must not
// close the session just opened.
TEST(SessionReconnect, TheKeepAliveOfAConnectionThatIsGoneLeavesTheNewOneOpen) {
  net::InitSessionUnit();
  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::RawListener listener(port);
  auto owned = std::make_unique<DeferredWindows>();
  DeferredWindows& windows = *owned;
  net::TMyDxPlay session(std::move(owned), false);
  const TNetSettings settings{.PortTCPIP = port,
                              .NetOutTime = 1000,
                              .TestTime = 5000,
                              .SyncTime = 1000,
                              .SyncOutTime = 600,
                              .PackSize = 1000,
                              .HostName = "127.0.0.1"};
  // The server side: accepts one connection and gives it `id`.
  auto connect = [&](std::int32_t id) {
    std::optional<testsupport::RawPeer> peer;
    std::thread serverSide([&] {
      peer = listener.Accept(3s);
      if (peer) peer->Send(testsupport::FrameBytes(id, 2, {}));
    });
    session.Connect(false, settings);
    serverSide.join();
    return peer;
  };

  std::optional<testsupport::RawPeer> first = connect(1);
  ASSERT_TRUE(session.IsActive());
  ASSERT_EQ(session.Timer().PendingTicks(2), 6);
  for (int tick = 0; tick < 4; ++tick) session.Timer().Tick();  // armed from off: 3 ticks of 6 counted
  first->Close();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !session.IsActive(); }, testsupport::kHangBound));

  // The timer thread goes on ticking while the new connection's notice stands.
  windows.onShow = [&](const std::string& text) {
    if (text.rfind("připojeno", 0) != 0) return;
    for (int tick = 0; tick < 3; ++tick) session.Timer().Tick();
  };
  std::optional<testsupport::RawPeer> second = connect(2);
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(session.IsActive());
  windows.RunHandedOver();  // the user-interface thread takes up what was handed to it
  EXPECT_TRUE(session.IsActive());
  EXPECT_EQ(session.Current().GetId(), 2);
  EXPECT_TRUE(second->Silent(200ms));             // open, and nothing closing on it
  EXPECT_EQ(session.Timer().PendingTicks(2), 6);  // the new connection's own keep-alive
}

}  // namespace
