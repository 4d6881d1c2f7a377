// The client's side of the transfer flow: its packets and reports against a
// server that the test plays byte by byte, and a whole run between a real
// client and a real server session on loopback. Timers are ticked by the test.
#include <gtest/gtest.h>

#include <thread>

#include "flow_stations.h"

namespace {

using namespace flowtest;
using namespace transfer;

constexpr std::int32_t kClientId = 5;

// A client session connected to a server that the test plays.
class ClientFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartSessionUnit(); }

  void Connect(std::int32_t packSize = 1000) {
    std::thread serverSide([&] {
      peer = listener.Accept(3s);
      if (peer) peer->Send(testsupport::FrameBytes(kClientId, 2, {}));
    });
    client.session.Connect(false, FlowSettings(port, packSize));
    serverSide.join();
    ASSERT_TRUE(client.session.IsActive());
    ASSERT_TRUE(peer.has_value());
    client.Take();
  }

  // The server's message to the client.
  void Send(std::uint32_t kind, std::int32_t target, std::int32_t value = 0, const Bytes& data = {},
            std::int32_t sender = 0) {
    ASSERT_TRUE(peer->Send(testsupport::FrameBytes(
        kClientId, 2, testsupport::MessageBytes(static_cast<std::int32_t>(kind), sender, target, value, data))));
  }
  // The client's next message.
  RawMessage Next() {
    const auto frame = peer->ReadFrame(testsupport::kHangBound);
    EXPECT_TRUE(frame.has_value());
    if (!frame) return {};
    EXPECT_EQ(frame->ConnId, kClientId);
    return ParseMessage(frame->Payload);
  }
  RawMessage Expect(std::uint32_t kind) {
    const RawMessage message = Next();
    EXPECT_EQ(message.kind, static_cast<std::int32_t>(kind));
    EXPECT_EQ(message.sender, kClientId);
    return message;
  }
  bool Quiet(std::chrono::milliseconds within = 150ms) { return peer->Silent(within); }

  const std::uint16_t port = testsupport::FreeTcpPort();
  testsupport::RawListener listener{port};
  std::optional<testsupport::RawPeer> peer;
  Station client;
};

// Stop and wait: k packets of PackSize + 20 bytes for k x PackSize bytes,
// each after the previous one's ack, then tsNetSent with the checksum.
TEST_F(ClientFlow, AnImageTravelsInPacketsOfPackSize) {
  const struct {
    std::int32_t packSize;
    std::size_t imageSize;
    std::vector<std::int32_t> dataLens;
  } cases[] = {
      {1000, 1, {1}},     {1000, 3000, {1000, 1000, 1000}}, {100, 301, {100, 100, 100, 1}}, {7, 21, {7, 7, 7}},
      {1000, 999, {999}},
  };
  Connect();
  for (const auto& c : cases) {
    client.session.SetParams(FlowSettings(port, c.packSize));
    const Bytes image = Image(c.imageSize);
    client.session.SendImage(image);
    const RawMessage request = Expect(tsRequest);
    EXPECT_EQ(request.value, static_cast<std::int32_t>(c.imageSize));
    EXPECT_EQ(request.target, -1);
    Bytes received;
    Send(tsAck, kClientId);
    for (std::size_t i = 0; i < c.dataLens.size(); ++i) {
      const RawMessage packet = Expect(tsNetData);
      EXPECT_EQ(packet.payload.size(), static_cast<std::size_t>(c.packSize + 20)) << c.imageSize;
      EXPECT_EQ(packet.dataLen, c.dataLens[i]);
      EXPECT_EQ(packet.target, 0);  // the server, from the ack's sender
      received.insert(received.end(), packet.payload.begin() + 20, packet.payload.begin() + 20 + packet.dataLen);
      EXPECT_EQ(packet.value, static_cast<std::int32_t>(received.size()));
      EXPECT_TRUE(std::all_of(packet.payload.begin() + 20 + packet.dataLen, packet.payload.end(),
                              [](std::uint8_t byte) { return byte == 0; }));
      EXPECT_TRUE(Quiet(30ms)) << "only one packet outstanding";
      Send(tsAck, kClientId);
    }
    const RawMessage sent = Expect(tsNetSent);
    EXPECT_EQ(sent.value, net::DataChecksum(image));
    EXPECT_EQ(sent.payload.size(), 20u);
    EXPECT_EQ(received, image);
    // A late ack finds no copy left: nothing is sent or reported.
    client.Take();
    Send(tsAck, kClientId);
    EXPECT_TRUE(Quiet());
    EXPECT_TRUE(client.Take().empty());
    Send(tsRunning, kClientId, 1);  // the run ends; the client is free again
    ASSERT_TRUE(client.WaitFor({tsRunning, 1}));
  }
}

TEST_F(ClientFlow, WhatAClientReportsAlongATransfer) {
  Connect();
  const Bytes image = Image(1500);
  client.session.SendImage(image);
  Expect(tsRequest);
  Send(tsAck, kClientId);
  Expect(tsNetData);
  Send(tsAck, kClientId);
  Expect(tsNetData);
  Send(tsAck, kClientId);
  Expect(tsNetSent);
  Send(tsReset, kClientId, 1484);
  Send(tsData, kClientId, 1484);
  Send(tsRunning, kClientId, 1484);
  Send(tsHwHolder, -1, 0, Bytes{0x8E, 'o', 'f', 'i', 'e'});
  ASSERT_TRUE(client.WaitFor({tsHwHolder, 0}));
  const std::vector<Status> expected = {
      {Sent(tsRequest), 1500},
      {tsAck, 0},
      {Sent(tsNetData), 1000},
      {tsAck, 0},
      {Sent(tsNetData), 1500},
      {tsAck, 0},
      {Sent(tsNetSent), net::DataChecksum(image)},
      {tsReset, 1484},
      {tsData, 1484},
      {tsDone, 0},
      {tsRunning, 1484},  // the final code after tsDone
      {tsHwHolder, 0},
  };
  EXPECT_EQ(client.Take(), expected);
  EXPECT_EQ(client.session.PeerName(), "Žofie");
  EXPECT_FALSE(client.session.Sending());
  EXPECT_EQ(client.session.Timer().PendingTicks(0), 0);
}

// Each code that ends a transfer: stop timer 0, tsDone, then the code.
TEST_F(ClientFlow, EveryEndOfATransferReportsDoneBeforeItsCode) {
  Connect();
  for (const std::uint32_t code : {tsHwError, tsRunning, tsNoPort, tsNetError, tsHwBusy}) {
    client.session.SendImage(Image(100));
    Expect(tsRequest);
    if (code != tsHwBusy) {
      Send(tsAck, kClientId);
      Expect(tsNetData);
    }
    client.Take();
    Send(code, kClientId, 9);
    ASSERT_TRUE(client.WaitFor({code, 9})) << code;
    EXPECT_EQ(client.Take(), (std::vector<Status>{{tsDone, 0}, {code, 9}})) << code;
    EXPECT_FALSE(client.session.Sending());
    EXPECT_FALSE(client.session.RequestPending());
    EXPECT_EQ(client.session.Timer().PendingTicks(0), 0);
  }
}

TEST_F(ClientFlow, MessagesForOtherStationsAreIgnoredButKeepAlivesAndHolders) {
  Connect();
  client.session.SendImage(Image(100));
  Expect(tsRequest);
  client.Take();
  // Pending: nothing for another station moves it, nor a code before the ack.
  const struct {
    const char* name;
    std::uint32_t kind;
    std::int32_t target;
  } ignored[] = {
      {"an ack to another", tsAck, 6},
      {"busy to another", tsHwBusy, 6},
      {"a run before the ack", tsRunning, kClientId},
      {"the server's cancel", tsUserAbort, kClientId},
      {"a request", tsRequest, kClientId},
      {"done", tsDone, kClientId},
      {"a keep-alive answer", tsNetSyncAnswer, kClientId},
      {"a kind above 15", 16, kClientId},
  };
  for (const auto& c : ignored) {
    Send(c.kind, c.target, 1);
    EXPECT_TRUE(Quiet(80ms)) << c.name;
    EXPECT_TRUE(client.Take().empty()) << c.name;
    EXPECT_TRUE(client.session.RequestPending()) << c.name;
  }
  // Whatever their target: the keep-alive is answered, the holder taken.
  Send(tsNetSync, 6);
  const RawMessage answer = Expect(tsNetSyncAnswer);
  EXPECT_EQ(answer.target, -1);
  EXPECT_EQ(client.session.Timer().PendingTicks(2), 6);
  Send(tsHwHolder, 6, 0, Bytes{'b', 'o', 'b'});
  ASSERT_TRUE(client.WaitFor({tsHwHolder, 0}));
  EXPECT_EQ(client.session.PeerName(), "bob");
  client.Take();

  // Sending: statuses from another sender or to another station are ignored.
  Send(tsAck, kClientId);
  Expect(tsNetData);
  client.Take();
  Send(tsData, kClientId, 1, {}, 3);
  Send(tsRunning, 6, 1);
  Send(tsUserAbort, kClientId);
  EXPECT_TRUE(Quiet());
  EXPECT_TRUE(client.Take().empty());
  EXPECT_TRUE(client.session.Sending());
}

TEST_F(ClientFlow, SendImageAndCancelWhileARequestIsPendingDoNothing) {
  Connect();
  const Bytes first = Image(50);
  client.session.SendImage(first);
  Expect(tsRequest);
  client.session.SendImage(Image(80));
  client.session.CancelSend();
  EXPECT_TRUE(Quiet());
  EXPECT_TRUE(client.session.RequestPending());
  // The server accepts later: the first image's packets go out.
  Send(tsAck, kClientId);
  const RawMessage packet = Expect(tsNetData);
  EXPECT_EQ(Bytes(packet.payload.begin() + 20, packet.payload.begin() + 20 + packet.dataLen), first);
  client.session.SendImage(Image(80));  // sending: dropped as well
  EXPECT_TRUE(Quiet());

  // A cancel while sending goes to the server, and the transfer is reset.
  client.Take();
  client.session.CancelSend();
  const RawMessage abort = Expect(tsUserAbort);
  EXPECT_EQ(abort.target, 0);
  EXPECT_EQ(client.Take(), (std::vector<Status>{{Sent(tsUserAbort), 0}, {tsDone, 0}}));
  EXPECT_FALSE(client.session.Sending());
}

// Closing the session while sending cancels the transfer at the server
// first: the cancel goes to it before the connection closes. With no
// transfer under way, or a request still unanswered, it closes without a
// word.
TEST_F(ClientFlow, ClosingTheSessionWhileSendingCancelsAtTheServerFirst) {
  const struct {
    const char* state;
    bool requested;
    bool accepted;
  } cases[] = {{"idle", false, false}, {"a request unanswered", true, false}, {"sending", true, true}};
  for (const auto& c : cases) {
    Connect();
    if (c.requested) {
      client.session.SendImage(Image(100));
      Expect(tsRequest);
    }
    if (c.accepted) {
      Send(tsAck, kClientId);
      Expect(tsNetData);
      client.AfterTheStep();
    }
    client.Take();
    client.session.CloseSession();
    EXPECT_FALSE(client.session.IsActive()) << c.state;
    if (c.accepted) {
      const RawMessage cancel = Expect(tsUserAbort);
      EXPECT_EQ(cancel.target, 0);
      EXPECT_EQ(client.Take(), (std::vector<Status>{{Sent(tsUserAbort), 0}}));
    } else {
      EXPECT_FALSE(peer->ReadFrame(3s).has_value()) << c.state << ": closed with nothing before";
      EXPECT_TRUE(client.Take().empty()) << c.state;
    }
    EXPECT_TRUE(peer->ClosedByPeer(3s)) << c.state;
    // What is left of the transfer ends by its time-out before the next case.
    ASSERT_TRUE(client.TickUntil([&] { return !client.session.RequestPending() && !client.session.Sending(); }));
  }
}

TEST_F(ClientFlow, AnEmptyImageIsCopiedButNotRequested) {
  Connect();
  client.session.SendImage({});
  EXPECT_TRUE(Quiet());
  EXPECT_FALSE(client.session.RequestPending());
  EXPECT_TRUE(client.Take().empty());
}

// A time-out that ends a transfer is shown as an error after its tsDone.
TEST_F(ClientFlow, AStepTimeOutEndsTheTransferWithAnError) {
  Connect();
  client.session.SendImage(Image(100));
  Expect(tsRequest);
  client.Take();
  const auto ticks = client.TickUntil([&] { return !client.session.RequestPending(); });
  ASSERT_TRUE(ticks.has_value());
  EXPECT_EQ(*ticks, 4);
  EXPECT_EQ(client.Take(), (std::vector<Status>{{tsDone, 0}, {tsNetError, 0}}));
  EXPECT_TRUE(Quiet());  // the server is not told
  EXPECT_TRUE(client.session.IsActive());
}

// Every answer of the server restarts the step time-out: the ack of each
// packet and each relayed tsReset and tsData of the run. Answers that each
// come within NetOutTime keep the transfer going however long it takes in
// all; once they stop, it ends NetOutTime later, with an error.
TEST_F(ClientFlow, EveryAnswerOfTheServerRestartsTheStepTimeOut) {
  Connect();
  client.session.EnableTimer(2, false);  // no keep-alive time-out among these ticks
  net::TTimerThread& timer = client.session.Timer();
  // Two of the three ticks of NetOutTime; then the transfer must still go.
  auto nearlyOut = [&](const std::string& since) {
    timer.Tick();
    timer.Tick();
    ASSERT_TRUE(client.session.RequestPending() || client.session.Sending()) << "ended two ticks after " << since;
  };
  const Bytes image = Image(2500);
  client.session.SendImage(image);
  Expect(tsRequest);
  timer.Tick();  // armed from off: the first tick takes the period over
  const struct {
    std::uint32_t kind;   // the server's answer
    std::uint32_t reply;  // what the client sends on it (tsDone: nothing)
  } answers[] = {{tsAck, tsNetData}, {tsAck, tsNetData}, {tsAck, tsNetData}, {tsAck, tsNetSent},
                 {tsReset, tsDone},  {tsData, tsDone},   {tsData, tsDone}};
  std::string since = "the request";
  std::int32_t value = 0;  // each answer's own, so that its report is told from the others'
  for (const auto& answer : answers) {
    ASSERT_NO_FATAL_FAILURE(nearlyOut(since));
    Send(answer.kind, kClientId, ++value);
    if (answer.reply != tsDone) {
      Expect(answer.reply);
    } else {
      ASSERT_TRUE(client.WaitFor({answer.kind, value}));
    }
    client.AfterTheStep();
    since = "an answer of kind " + std::to_string(answer.kind);
  }
  client.Take();
  EXPECT_EQ(client.TickUntil([&] { return !client.session.Sending(); }), 3);
  EXPECT_EQ(client.Take(), (std::vector<Status>{{tsDone, 0}, {tsNetError, 0}}));
}

TEST_F(ClientFlow, LosingTheKeepAliveClosesTheSession) {
  Connect();
  transfer::TNetSettings settings = FlowSettings(port);
  settings.NetOutTime = 2000;  // the step time-out would come first otherwise
  client.session.SetParams(settings);
  client.session.SendImage(Image(100));
  Expect(tsRequest);
  Send(tsAck, kClientId);
  Expect(tsNetData);
  client.Take();
  ASSERT_TRUE(client.TickUntil([&] { return !client.session.IsActive(); }).has_value());
  EXPECT_EQ(client.Take(), (std::vector<Status>{{tsDone, 0}, {tsNetError, 0}}));
  EXPECT_TRUE(peer->ClosedByPeer(testsupport::kHangBound));
  for (int timer = 0; timer < 3; ++timer) EXPECT_EQ(client.session.Timer().PendingTicks(timer), 0);
}

TEST_F(ClientFlow, AKeepAliveRestartsTheCount) {
  Connect();
  for (int round = 0; round < 4; ++round) {
    for (int tick = 0; tick < 4; ++tick) client.session.Timer().Tick();
    Send(tsNetSync, -1);
    Expect(tsNetSyncAnswer);
  }
  EXPECT_TRUE(client.session.IsActive());
  EXPECT_TRUE(client.Take() == (std::vector<Status>(4, {Sent(tsNetSyncAnswer), 0})));
}

// A real client and a real server session.
class WholeFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartSessionUnit(); }

  void Join(transfer::TNetSettings settings) {
    client.session.Connect(false, settings);
    ASSERT_TRUE(client.session.IsActive());
    client.Take();
    server.Take();
  }

  ServerStation server;
  Station client;
};

TEST_F(WholeFlow, ARunFromSendToHold) {
  Join(FlowSettings(server.port));
  const Bytes image = Image(2100);
  client.session.SendImage(image);
  ASSERT_TRUE(server.WaitForImages(1));
  EXPECT_EQ(server.Images()[0], image);
  EXPECT_EQ(server.session.PeerName(), net::TMyDxPlay::GetLocalUserName());
  server.session.RelayStatus(tsReset, 2084);
  server.session.RelayStatus(tsData, 2084);
  server.session.RelayStatus(tsRunning, 2084);
  server.session.RelayStatus(tsDone, 0);
  ASSERT_TRUE(client.WaitFor({tsHwHolder, 0}));
  const std::int32_t sum = net::DataChecksum(image);
  EXPECT_EQ(client.Take(), (std::vector<Status>{{Sent(tsRequest), 2100},
                                                {tsAck, 0},
                                                {Sent(tsNetData), 1000},
                                                {tsAck, 0},
                                                {Sent(tsNetData), 2000},
                                                {tsAck, 0},
                                                {Sent(tsNetData), 2100},
                                                {tsAck, 0},
                                                {Sent(tsNetSent), sum},
                                                {tsReset, 2084},
                                                {tsData, 2084},
                                                {tsDone, 0},
                                                {tsRunning, 2084},
                                                {tsHwHolder, 0}}));
  EXPECT_EQ(server.Take(), (std::vector<Status>{{tsRequest, 2100},
                                                {Sent(tsAck), 0},
                                                {tsNetData, 1000},
                                                {Sent(tsAck), 0},
                                                {tsNetData, 2000},
                                                {Sent(tsAck), 0},
                                                {tsNetData, 2100},
                                                {Sent(tsAck), 0},
                                                {tsNetSent, sum},
                                                {Sent(tsReset), 2084},
                                                {Sent(tsData), 2084},
                                                {Sent(tsRunning), 2084},
                                                {tsDone, 0},
                                                {Sent(tsHwHolder), 0}}));
  EXPECT_EQ(client.session.PeerName(), net::TMyDxPlay::GetLocalUserName());
  EXPECT_TRUE(server.session.HwHold());
  EXPECT_EQ(server.session.LastStation(), client.session.Current().GetId());
  // The holder's next send is accepted at once.
  client.session.SendImage(image);
  ASSERT_TRUE(server.WaitForImages(2));
  EXPECT_FALSE(server.session.HwHold());
}

TEST_F(WholeFlow, ACancelReachesTheServerWhichReportsIt) {
  Join(FlowSettings(server.port, 16));  // many small packets
  client.session.SendImage(Image(50000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return client.session.Sending(); }, testsupport::kHangBound, 1ms));
  client.session.CancelSend();
  EXPECT_TRUE(server.WaitFor({tsUserAbort, 0}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !server.session.Receiving(); }, testsupport::kHangBound));
  EXPECT_TRUE(server.Images().empty());
}

// Under 100 ms the keep-alive period is no tick at all: the server sends
// none, and its clients close their sessions after SyncOutTime.
TEST_F(WholeFlow, AServerWithSyncTimeUnder100MsLetsItsClientsGo) {
  transfer::TNetSettings settings = FlowSettings(server.port);
  settings.SyncTime = 50;
  server.session.Connect(true, settings);  // takes the settings again
  EXPECT_EQ(server.session.Timer().PendingTicks(2), 0);
  Join(FlowSettings(server.port));
  int ticks = 0;
  while (client.session.IsActive() && ticks < 20) {
    server.session.Timer().Tick();
    client.session.Timer().Tick();
    ++ticks;
    testsupport::WaitFor([&] { return !client.session.IsActive(); }, 20ms, 1ms);
  }
  EXPECT_FALSE(client.session.IsActive());
  EXPECT_EQ(ticks, 7);                                               // SyncOutTime: 6 ticks after the first
  EXPECT_TRUE(client.Take() == (std::vector<Status>{{tsDone, 0}}));  // no transfer: no error either
}

}  // namespace
