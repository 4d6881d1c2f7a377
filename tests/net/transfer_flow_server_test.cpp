// The server's side of the transfer flow on loopback: requests accepted and
// refused in every state, the image received and checked, the engine's run
// relayed, the hardware hold, the own user's claim, what is ignored, and
// what a lying client gets. Clients are raw stations; the server's timer is
// ticked by the test.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "flow_stations.h"
#include "platform/windows1250.h"

namespace {

using namespace flowtest;
using namespace transfer;

class ServerFlow : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartSessionUnit(); }

  void SetUp() override {
    ASSERT_TRUE(server.session.IsActive());
    ASSERT_TRUE(a.Connected());
    ASSERT_TRUE(b.Connected());
    // The keep-alives would be heard among the flow's messages: off, but
    // where a test looks at them.
    server.session.EnableTimer(2, false);
  }

  // Client `c` has its request of `image` accepted and uploads it whole.
  void RunUpTo(const RawClient& c, const Bytes& image, std::size_t images = 1) {
    c.Request(static_cast<std::int32_t>(image.size()));
    c.Expect(tsAck, c.Id());
    c.Upload(image, 1000);
    ASSERT_TRUE(server.WaitForImages(images));
  }
  // The engine's run ends in success: relayed, then the hold for its client.
  void SucceedRun(const RawClient& c) {
    server.session.RelayStatus(tsRunning, 42);
    server.session.RelayStatus(tsDone, 0);
    c.Expect(tsRunning, c.Id());
    c.Expect(tsHwHolder, -1);
  }
  // b is told busy and nothing else happens to the server's state.
  void ExpectRefused(const RawClient& c, std::int32_t size = 100) {
    const bool receiving = server.session.Receiving();
    const std::int32_t peer = server.session.Peer();
    server.Take();
    c.Drain();
    c.Request(size, "bob");
    const RawMessage busy = c.Expect(tsHwBusy, c.Id());
    EXPECT_EQ(busy.sender, 0);
    EXPECT_TRUE(server.WaitFor({Sent(tsHwBusy), 0}));
    EXPECT_EQ(server.Take(), (std::vector<Status>{{Sent(tsHwBusy), 0}}));  // a refusal is not reported
    EXPECT_EQ(server.session.Receiving(), receiving);
    EXPECT_EQ(server.session.Peer(), peer);
  }

  ServerStation server;
  RawClient a{server.port};
  RawClient b{server.port};
};

TEST_F(ServerFlow, AnAcceptedImageIsCheckedHandedOverAndItsRunRelayed) {
  const Bytes image = Image(2500);
  server.Take();
  a.Request(2500);
  const RawMessage ack = a.Expect(tsAck, a.Id());
  EXPECT_EQ(ack.payload.size(), 20u);
  EXPECT_EQ(ack.sender, 0);
  EXPECT_EQ(server.session.PeerName(), "alice");
  EXPECT_EQ(server.Take(), (std::vector<Status>{{tsRequest, 2500}, {Sent(tsAck), 0}}));
  a.Upload(image, 1000);
  ASSERT_TRUE(server.WaitForImages(1));
  EXPECT_EQ(server.Images()[0], image);
  EXPECT_EQ(server.session.LastStation(), a.Id());
  EXPECT_TRUE(server.session.Receiving());  // until the run ends

  // The thread's statuses go to a alone, with their values.
  const struct {
    std::uint32_t code;
    std::int32_t value;
  } run[] = {{tsReset, 2484}, {tsData, 1001}, {tsData, 2484}};
  for (const auto& s : run) {
    server.session.RelayStatus(s.code, s.value);
    const RawMessage relayed = a.Expect(s.code, a.Id());
    EXPECT_EQ(relayed.value, s.value);
  }
  server.Take();
  SucceedRun(a);
  EXPECT_TRUE(b.Next().has_value());  // b heard the holder's name too (after a's relay)
  EXPECT_TRUE(server.WaitFor({Sent(tsHwHolder), 0}));
  // As sent: the final code, the reset's tsDone, the holder; the run's own
  // tsDone is not sent.
  EXPECT_EQ(server.Take(), (std::vector<Status>{{Sent(tsRunning), 42}, {tsDone, 0}, {Sent(tsHwHolder), 0}}));
  EXPECT_TRUE(server.session.HwHold());
  EXPECT_FALSE(server.session.Receiving());
}

TEST_F(ServerFlow, TheHolderNameTravelsInWindows1250) {
  const Bytes image = Image(20);
  a.Send(tsRequest, -1, 20, Bytes{0x8E, 'o', 'f', 'i', 'e'});
  a.Expect(tsAck, a.Id());
  EXPECT_EQ(server.session.PeerName(), "Žofie");
  a.Upload(image, 1000);
  ASSERT_TRUE(server.WaitForImages(1));
  server.session.RelayStatus(tsRunning, 4);
  a.Expect(tsRunning, a.Id());
  const RawMessage holder = a.Expect(tsHwHolder, -1);
  EXPECT_EQ(holder.Data(), (Bytes{0x8E, 'o', 'f', 'i', 'e'}));
}

// A name longer than a station's name can be is cut to its 255 bytes, and
// goes on to the clients so.
TEST_F(ServerFlow, ALongNameIsCutTo255Bytes) {
  Bytes name(300, 'x');
  name[254] = 'y';
  a.Send(tsRequest, -1, 20, name);
  a.Expect(tsAck, a.Id());
  EXPECT_EQ(server.session.PeerName(), std::string(254, 'x') + "y");
  a.Upload(Image(20), 1000);
  ASSERT_TRUE(server.WaitForImages(1));
  server.session.RelayStatus(tsRunning, 4);
  a.Expect(tsRunning, a.Id());
  const RawMessage holder = a.Expect(tsHwHolder, -1);
  EXPECT_EQ(holder.Data(), Bytes(name.begin(), name.begin() + 255));
}

TEST_F(ServerFlow, ARequestIsRefusedInEveryBusyStateAndTheTransferGoesOn) {
  const Bytes image = Image(3000);
  // Receiving: a's first packet is in.
  a.Request(3000);
  a.Expect(tsAck, a.Id());
  a.Send(tsNetData, 0, 1000, Bytes(image.begin(), image.begin() + 1000), 1020);
  a.Expect(tsAck, a.Id());
  ExpectRefused(b);
  a.Expect(tsHwBusy, b.Id());                           // every client hears it, addressed to b alone
  EXPECT_FALSE(server.session.LocalStatus(tsRequest));  // the own user too
  EXPECT_EQ(server.session.PeerName(), "alice");
  // a goes on undisturbed.
  a.Upload(Bytes(image.begin() + 1000, image.end()), 1000, net::DataChecksum(image));
  ASSERT_TRUE(server.WaitForImages(1));
  EXPECT_EQ(server.Images()[0], image);

  // The remote run.
  ExpectRefused(b);
  a.Expect(tsHwBusy, b.Id());
  server.session.RelayStatus(tsData, 10);
  a.Expect(tsData, a.Id());
  server.session.RelayStatus(tsHwError, 11);  // ends without a hold
  a.Expect(tsHwError, a.Id());
  EXPECT_FALSE(server.session.HwHold());

  // The own user's run, and the engine's own send flag alone.
  ASSERT_TRUE(server.session.LocalStatus(tsRequest));
  ExpectRefused(b);
  server.session.LocalStatus(tsNoPort);
  server.session.SetLocalTransfer(true);
  ExpectRefused(b);
  server.session.SetLocalTransfer(false);

  // Free again.
  b.Request(100, "bob");
  b.Expect(tsAck, b.Id());
  EXPECT_EQ(server.session.Peer(), b.Id());
}

// Sizes that no image has are refused before anything is allocated.
TEST_F(ServerFlow, ARequestForASizeNoImageHasIsRefused) {
  for (const std::int32_t size : {-1, 0, 1, 15, 131088, INT_MAX, INT_MIN}) {
    ExpectRefused(b, size);
    EXPECT_FALSE(server.session.Receiving()) << size;
  }
  for (const std::int32_t size : {16, 131087}) {
    b.Request(size, "bob");
    b.Expect(tsAck, b.Id());
    b.Send(tsUserAbort, 0, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !server.session.Receiving(); }, testsupport::kHangBound));
  }
}

TEST_F(ServerFlow, TheAdapterIsHeldForTheStationThatProgrammedItLast) {
  RunUpTo(a, Image(100));
  SucceedRun(a);
  ASSERT_TRUE(server.session.HwHold());
  EXPECT_EQ(server.session.PeerName(), "alice");

  ExpectRefused(b);                                     // another station
  EXPECT_FALSE(server.session.LocalStatus(tsRequest));  // the own user, during a client's hold
  EXPECT_TRUE(server.session.HwHold());

  // The holder is accepted at once; its request ends the hold.
  a.Request(100);
  a.Expect(tsAck, a.Id());
  EXPECT_FALSE(server.session.HwHold());
  a.Upload(Image(100), 1000);
  ASSERT_TRUE(server.WaitForImages(2));
  SucceedRun(a);

  // After TestTime anyone is accepted.
  ASSERT_TRUE(server.TickUntil([&] { return !server.session.HwHold(); }));
  b.Drain();
  b.Request(100, "bob");
  b.Expect(tsAck, b.Id());
  b.Send(tsUserAbort, 0, 0);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !server.session.Receiving(); }, testsupport::kHangBound));

  // The own user's hold: others refused, the own user granted at once.
  ASSERT_TRUE(server.session.LocalStatus(tsRequest));
  EXPECT_EQ(server.session.PeerName(), server.session.Server().UserName());
  EXPECT_TRUE(server.session.LocalStatus(tsRunning));
  EXPECT_TRUE(server.session.HwHold());
  EXPECT_EQ(server.session.LastStation(), 0);
  ExpectRefused(b);
  EXPECT_TRUE(server.session.LocalStatus(tsRequest));
  EXPECT_FALSE(server.session.HwHold());
}

TEST_F(ServerFlow, TheOwnUsersRunReportsAndHoldsAsItGoes) {
  server.Take();
  ASSERT_TRUE(server.session.LocalStatus(tsRequest));
  EXPECT_EQ(server.session.Timer().PendingTicks(0), 3);
  EXPECT_TRUE(server.session.LocalStatus(tsData));
  EXPECT_FALSE(server.session.LocalStatus(tsReset));
  EXPECT_FALSE(server.session.LocalStatus(tsDone));
  EXPECT_TRUE(server.session.LocalStatus(tsRunning));
  const RawMessage holder = a.Expect(tsHwHolder, -1);
  const std::string name = server.session.Server().UserName();
  EXPECT_EQ(holder.dataLen, static_cast<std::int32_t>(platform::Windows1250FromUtf8(name, 255).size()));
  EXPECT_EQ(server.Take(), (std::vector<Status>{{tsDone, 0}, {Sent(tsHwHolder), 0}}));
  EXPECT_EQ(server.session.Timer().PendingTicks(0), 0);
  EXPECT_EQ(server.session.Timer().PendingTicks(1), 5);
  // A hardware error ends the own run with no hold.
  EXPECT_TRUE(server.session.LocalStatus(tsRequest));
  EXPECT_TRUE(server.session.LocalStatus(tsHwError));
  EXPECT_FALSE(server.session.HwHold());
  EXPECT_FALSE(server.session.Receiving());
  EXPECT_EQ(server.session.Timer().PendingTicks(1), 0);
}

TEST_F(ServerFlow, MessagesThatFailTheirChecksAreIgnored) {
  const Bytes packet(10, 0x55);
  // No transfer under way.
  a.Send(tsNetData, 0, 10, packet, 1020);
  a.Send(tsNetSent, 0, 0);
  a.Send(tsUserAbort, 0, 0);
  EXPECT_TRUE(a.Quiet());

  a.Request(100);
  a.Expect(tsAck, a.Id());
  server.Take();
  const struct {
    const char* name;
    const RawClient& from;
    std::uint32_t kind;
    std::int32_t target;
  } cases[] = {
      {"data to another station", a, tsNetData, 5},    {"data from another station", b, tsNetData, 0},
      {"sent to another station", a, tsNetSent, -1},   {"sent from another station", b, tsNetSent, 0},
      {"abort to another station", a, tsUserAbort, 7}, {"abort from another station", b, tsUserAbort, 0},
      {"a keep-alive answer", a, tsNetSyncAnswer, 0},  {"an ack", a, tsAck, 0},
      {"a relayed status", a, tsRunning, 0},           {"a kind above 15", a, 16, 0},
  };
  for (const auto& c : cases) {
    c.from.Send(c.kind, c.target, 10, c.kind == tsNetData ? packet : Bytes{}, c.kind == tsNetData ? 1020 : 0);
    EXPECT_TRUE(a.Quiet(100ms)) << c.name;
    EXPECT_TRUE(server.Take().empty()) << c.name;
    EXPECT_TRUE(server.session.Receiving()) << c.name;
  }
  // A message speaking for another station never reaches the flow.
  b.Send(tsUserAbort, 0, 0, {}, 0, a.Id());
  EXPECT_TRUE(a.Quiet(100ms));
  EXPECT_TRUE(server.session.Receiving());
  // The real ones still count.
  a.Send(tsUserAbort, 0, 0);
  EXPECT_TRUE(server.WaitFor({tsUserAbort, 0}));
  EXPECT_TRUE(server.WaitFor({tsDone, 0}));
  EXPECT_FALSE(server.session.Receiving());
}

TEST_F(ServerFlow, AChecksumMismatchEndsTheTransferWithoutAHold) {
  a.Request(20);
  a.Expect(tsAck, a.Id());
  server.Take();
  a.Upload(Image(20), 1000, net::DataChecksum(Image(20)) + 1);
  a.Expect(tsNetError, a.Id());
  EXPECT_TRUE(server.WaitFor({tsDone, 0}));
  EXPECT_TRUE(server.Images().empty());
  EXPECT_EQ(server.session.LastStation(), a.Id());
  EXPECT_FALSE(server.session.HwHold());
  EXPECT_FALSE(server.session.Receiving());
  const std::vector<Status> reported = server.Take();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), Status{tsNetSent, net::DataChecksum(Image(20)) + 1}), 0);
  EXPECT_EQ(reported.back(), (Status{tsDone, 0}));
}

// Packets past the announced size end the transfer: nothing is written past
// the buffer, and the client is told.
TEST_F(ServerFlow, PacketsPastTheAnnouncedSizeEndTheTransfer) {
  const struct {
    const char* name;
    std::vector<std::size_t> packets;
  } cases[] = {{"one packet too long", {101}}, {"the second packet runs over", {60, 60}}};
  for (const auto& c : cases) {
    a.Request(100);
    a.Expect(tsAck, a.Id());
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
      a.Send(tsNetData, 0, 0, Bytes(c.packets[i], 0x77), 1020);
      if (i + 1 < c.packets.size()) a.Expect(tsAck, a.Id());
    }
    a.Expect(tsNetError, a.Id());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !server.session.Receiving(); }, testsupport::kHangBound)) << c.name;
  }
  EXPECT_TRUE(server.Images().empty());
}

TEST_F(ServerFlow, AStepTimeOutResetsSilently) {
  a.Request(100);
  a.Expect(tsAck, a.Id());
  // The step timer is armed just after the ack has gone.
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return server.session.Timer().PendingTicks(0) == 3; }, testsupport::kHangBound));
  server.Take();
  const auto ticks = server.TickUntil([&] { return !server.session.Receiving(); });
  ASSERT_TRUE(ticks.has_value());
  EXPECT_EQ(*ticks, 4);  // armed from off: NetOutTime (3 ticks) after the first
  EXPECT_EQ(server.Take(), (std::vector<Status>{{tsDone, 0}}));
  EXPECT_TRUE(a.Quiet());  // nothing is sent to the other side
}

// Every step of a transfer restarts the step time-out: each packet of an
// upload, each relayed tsReset and tsData of the remote run, each tsData of
// the own user's run. Steps that each come within NetOutTime keep a
// transfer going however long it takes in all (a slow link's upload, a long
// own run); once they stop, it ends NetOutTime later.
TEST_F(ServerFlow, EveryStepOfATransferRestartsTheStepTimeOut) {
  net::TTimerThread& timer = server.session.Timer();
  // Two of the three ticks of NetOutTime; then the transfer must still go.
  auto nearlyOut = [&](const std::string& since) {
    timer.Tick();
    timer.Tick();
    ASSERT_TRUE(server.session.Receiving()) << "ended two ticks after " << since;
  };
  const Bytes image = Image(5000);
  a.Request(5000);
  a.Expect(tsAck, a.Id());
  server.AfterTheStep();
  timer.Tick();  // armed from off: the first tick takes the period over
  for (std::size_t pos = 0; pos < image.size(); pos += 1000) {
    ASSERT_NO_FATAL_FAILURE(nearlyOut("the step before the packet at " + std::to_string(pos)));
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(pos);
    a.Send(tsNetData, 0, static_cast<std::int32_t>(pos + 1000), Bytes(from, from + 1000), 1020);
    a.Expect(tsAck, a.Id());
    server.AfterTheStep();
  }
  ASSERT_NO_FATAL_FAILURE(nearlyOut("the last packet"));
  a.Send(tsNetSent, 0, net::DataChecksum(image));
  ASSERT_TRUE(server.WaitForImages(1));
  server.AfterTheStep();
  for (const std::uint32_t code : {tsReset, tsData, tsData, tsData}) {
    ASSERT_NO_FATAL_FAILURE(nearlyOut("the step before a relayed " + std::to_string(code)));
    server.session.RelayStatus(code, 4984);
  }
  EXPECT_EQ(server.TickUntil([&] { return !server.session.Receiving(); }), 3);

  ASSERT_TRUE(server.session.LocalStatus(tsRequest));
  timer.Tick();
  for (int run = 0; run < 4; ++run) {
    ASSERT_NO_FATAL_FAILURE(nearlyOut("the own run's step " + std::to_string(run)));
    EXPECT_TRUE(server.session.LocalStatus(tsData));
  }
  EXPECT_EQ(server.TickUntil([&] { return !server.session.Receiving(); }), 3);
}

// A run that outlives the step time-out keeps the adapter claimed until its
// tsDone: no request is accepted meanwhile, and its late statuses reach no one.
TEST_F(ServerFlow, ARunThatOutlivesTheStepTimeOutKeepsTheAdapter) {
  RunUpTo(a, Image(100));
  server.engineRunning = true;  // the thread took the image
  server.session.RelayStatus(tsReset, 84);
  a.Expect(tsReset, a.Id());
  ASSERT_TRUE(server.TickUntil([&] { return !server.session.Receiving(); }));
  ExpectRefused(b);
  EXPECT_FALSE(server.session.LocalStatus(tsRequest));
  server.session.RelayStatus(tsData, 85);
  server.session.RelayStatus(tsRunning, 85);
  EXPECT_TRUE(a.Quiet());
  EXPECT_FALSE(server.session.HwHold());
  server.engineRunning = false;  // the run has ended
  server.session.RelayStatus(tsDone, 0);
  b.Request(100, "bob");
  b.Expect(tsAck, b.Id());
}

TEST_F(ServerFlow, KeepAlivesGoToEveryClientEverySyncTime) {
  server.session.EnableTimer(2, true);
  EXPECT_EQ(server.session.Timer().PendingTicks(2), 2);
  for (int tick = 0; tick < 3; ++tick) server.session.Timer().Tick();  // armed from off: the third tick
  const RawMessage sync = a.Expect(tsNetSync, -1);
  EXPECT_EQ(sync.sender, 0);
  b.Expect(tsNetSync, -1);
}

// Closing the session during a transfer cancels it at the peer first: the
// cancel goes to the peer (every client hears it) before the connections
// close, and the server's own engine sees it as sent, which stops its run.
TEST_F(ServerFlow, ClosingTheSessionDuringATransferCancelsItAtThePeerFirst) {
  a.Request(100);
  a.Expect(tsAck, a.Id());
  server.AfterTheStep();
  b.Drain();
  server.Take();
  server.session.CloseSession();
  EXPECT_FALSE(server.session.IsActive());
  const RawMessage cancel = a.Expect(tsUserAbort, a.Id());
  EXPECT_EQ(cancel.sender, 0);
  b.Expect(tsUserAbort, a.Id());
  EXPECT_TRUE(a.Closed());
  EXPECT_TRUE(b.Closed());
  EXPECT_EQ(server.Take(), (std::vector<Status>{{Sent(tsUserAbort), 0}}));
}

}  // namespace
