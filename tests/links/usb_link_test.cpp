// The USB link over the D2XX stand-in: the calls the library gets.
#include "links/usb_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/d2xx_standin.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using links::TFlowControl;
namespace d2xx = links::d2xx;
using links::TUSBPortDriver;
using Strings = std::vector<std::string>;

// SetUp adds this device for every test, and the cases below look it up by these two values.
const std::string kSerialNumber = "TRIVOK01";
const std::string kDescription = "USB <-> Serial";

// The calls whose text begins with `prefix`.
Strings CallsOf(const Strings& calls, const std::string& prefix) {
  Strings found;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
               [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  return found;
}

class UsbLink : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture needs the logging D2XX library so it can read and script calls; with any other
    // library, or none, every test stops here.
    ASSERT_TRUE(standin.IsStandin()) << "LD_LIBRARY_PATH must lead to the D2XX stand-in";
    standin.Reset();
    standin.AddDevice(kSerialNumber, kDescription);
  }

  testsupport::D2xxStandin standin;
};

TEST_F(UsbLink, FindsTheAdapterBySerialNumberFirstThenByDescription) {
  const std::string fortyNine(49, 'S');
  struct Case {
    std::string serialNumber;
    std::string description;
    bool opens;
    Strings openCalls;
  };
  // The second FT_OpenEx argument is 1 for a lookup by serial number and 2 for one by description.
  // A failed serial lookup falls back to the description, and an empty field is never tried.
  const Case cases[] = {
      {kSerialNumber, kDescription, true, {"FT_OpenEx(\"TRIVOK01\", 1) = 0 handle=h1"}},
      {"NOSUCH",
       kDescription,
       true,
       {"FT_OpenEx(\"NOSUCH\", 1) = 2", "FT_OpenEx(\"USB <-> Serial\", 2) = 0 handle=h1"}},
      {"", kDescription, true, {"FT_OpenEx(\"USB <-> Serial\", 2) = 0 handle=h1"}},
      {"NOSUCH", "", false, {"FT_OpenEx(\"NOSUCH\", 1) = 2"}},
      {"", "", false, {}},
      {fortyNine + "0123456789", "", true, {"FT_OpenEx(\"" + fortyNine + "\", 1) = 0 handle=h2"}},
      {"", fortyNine + "0123456789", true, {"FT_OpenEx(\"" + fortyNine + "\", 2) = 0 handle=h3"}},
      // A character that would not fit whole is left out, not cut in half.
      {"", fortyNine.substr(1) + "\xC3\xA9x", false, {"FT_OpenEx(\"" + fortyNine.substr(1) + "\", 2) = 2"}},
  };
  // These two devices answer the 59-character cases: the link passes only the first 49 characters,
  // so the 49 letters match and open as h2 and h3. In the last case the character after 48 letters
  // would not fit whole into 49, so only the 48 letters go out, and they match no device.
  standin.AddDevice(fortyNine, "");
  standin.AddDevice("", fortyNine);
  // Each case builds a new link, so nothing carries over from the previous case's open.
  for (const auto& c : cases) {
    TUSBPortDriver link;
    link.SerialNumber = c.serialNumber;
    link.Description = c.description;
    // Only the calls this case made are compared, counted from the log length taken before Open.
    const auto before = standin.Calls().size();
    EXPECT_EQ(link.Open(), c.opens) << '"' << c.serialNumber << "\" \"" << c.description << '"';
    EXPECT_EQ(link.IsOpen(), c.opens);
    // A successful Open also starts polling, and a failed one leaves both flags false.
    EXPECT_EQ(link.IsPolling(), c.opens);
    const auto all = standin.Calls();
    const Strings calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(CallsOf(calls, "FT_OpenEx"), c.openCalls);
  }
}

TEST_F(UsbLink, OpenPushesTheStoredSettingsOnceAndAnOpenLinkIsLeftAlone) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  // Baud index 11 becomes 57600 in the FT_SetBaudRate push expected below.
  link.SetBaudIndex(11);
  link.SetWriteTimeout(500);
  link.SetFlowControl(TFlowControl::fcDtrDsr);
  // While the link is closed, the setters only store their values; Open sends them all in one
  // sequence after FT_OpenEx.
  EXPECT_TRUE(standin.Calls().empty()) << "a closed link only stores";

  ASSERT_TRUE(link.Open());
  EXPECT_EQ(standin.Calls(),
            (Strings{"FT_OpenEx(\"TRIVOK01\", 1) = 0 handle=h1", "FT_SetBaudRate(h1, 57600) = 0",
                     "FT_SetDataCharacteristics(h1, 8, 2, 0) = 0", "FT_SetFlowControl(h1, 0x0200, 0x11, 0x13) = 0",
                     "FT_SetTimeouts(h1, 100, 500) = 0"}))
      << "eight data bits, two stop bits, no parity; nothing purged";

  // Open on an open link returns true without making any call, and setting the same baud index
  // again sends nothing.
  const auto before = standin.Calls().size();
  EXPECT_TRUE(link.Open());
  link.SetBaudIndex(11);
  EXPECT_EQ(standin.Calls().size(), before) << "neither Open again nor an unchanged value pushes";
}

TEST_F(UsbLink, EachHandshakeHasItsFlowCode) {
  const std::pair<TFlowControl, const char*> cases[] = {{TFlowControl::fcRtsCts, "0x0100"},
                                                        {TFlowControl::fcXonXoff, "0x0400"},
                                                        {TFlowControl::fcDtrDsr, "0x0200"},
                                                        {TFlowControl::fcNone, "0x0000"}};
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  // On an open link each SetFlowControl pushes at once, so the newest FT_SetFlowControl call
  // carries the code for the handshake just set.
  for (const auto& [flow, code] : cases) {
    link.SetFlowControl(flow);
    EXPECT_EQ(CallsOf(standin.Calls(), "FT_SetFlowControl").back(),
              std::string("FT_SetFlowControl(h1, ") + code + ", 0x11, 0x13) = 0");
  }
}

TEST_F(UsbLink, ReadAsksOnlyForWhatIsQueued) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  std::vector<std::uint8_t> buffer(2048);

  // With nothing queued, Read returns 0 after checking the queue and never calls FT_Read.
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_TRUE(CallsOf(standin.Calls(), "FT_Read").empty()) << "no read call when nothing is queued";
  EXPECT_FALSE(link.TakeError());

  standin.QueueRx({1, 2, 3, 4, 5});
  EXPECT_EQ(link.Read(buffer), 5u);
  EXPECT_EQ(CallsOf(standin.Calls(), "FT_Read"), (Strings{"FT_Read(h1, 5) = 0 got=5"}));
  EXPECT_FALSE(link.TakeError());

  // The queue check fails once, so Read returns 0 and raises the error flag that TakeError
  // reports.
  standin.FailCall("FT_GetQueueStatus", 1, 4);
  EXPECT_EQ(link.Read(buffer), 0u);
  EXPECT_TRUE(link.TakeError());
}

TEST_F(UsbLink, ReadOfALargeQueueAsksForTheBufferSize) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  standin.QueueRx(std::vector<std::uint8_t>(5000, 0x21));
  std::vector<std::uint8_t> buffer(2048);
  // 5000 bytes are queued but the buffer holds 2048, so FT_Read asks for the smaller of the two.
  EXPECT_EQ(link.Read(buffer), 2048u);
  EXPECT_EQ(CallsOf(standin.Calls(), "FT_Read"), (Strings{"FT_Read(h1, 2048) = 0 got=2048"}));
}

TEST_F(UsbLink, AFailedOrShortWriteSetsTheErrorFlag) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  const std::vector<std::uint8_t> bytes(10, 0x5A);

  EXPECT_EQ(link.WriteBuffer(bytes), 10u);
  EXPECT_FALSE(link.TakeError());
  // Written holds what the library received, so a full write reaches it byte for byte.
  EXPECT_EQ(standin.Written(), bytes);

  standin.FailCall("FT_Write", 1, 4);
  EXPECT_EQ(link.WriteBuffer(bytes), 0u);
  EXPECT_TRUE(link.TakeError());

  // 1000 bytes at 9600 baud need 1.15 s on the line: the 300 ms time-out cuts
  // them to what the line takes in it (fewer when a busy machine stalls the
  // write between its start and its bytes; not half as many).
  standin.SetLineTiming(true, 0);
  const auto start = std::chrono::steady_clock::now();
  const auto written = link.WriteBuffer(std::vector<std::uint8_t>(1000, 0x33));
  // In integer steps, 300 × 9600 / 11 / 1000 = 261, so at most 262 bytes get through within the
  // 300 ms time-out and at least 130.
  EXPECT_LE(written, 300 * 9600 / 11 / 1000 + 1);
  EXPECT_GE(written, 300 * 9600 / 11 / 1000 / 2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 295ms);
  EXPECT_TRUE(link.TakeError());

  // Under the DTR/DSR handshake an adapter that holds DSR off takes nothing.
  link.SetFlowControl(TFlowControl::fcDtrDsr);
  // CTS alone leaves DSR off, and under fcDtrDsr no byte goes out within the time-out.
  standin.SetModemStatus(d2xx::FT_MODEM_STATUS_CTS);
  EXPECT_EQ(link.WriteBuffer(bytes), 0u);
  EXPECT_TRUE(link.TakeError());
}

TEST_F(UsbLink, OneWriteTimeOutBoundsTheWaitForDsrAndTheBytes) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  link.SetFlowControl(TFlowControl::fcDtrDsr);
  ASSERT_TRUE(link.Open());
  standin.SetLineTiming(true, 0);
  // DSR starts off, and the thread below raises it 200 ms into the write.
  standin.SetModemStatus(d2xx::FT_MODEM_STATUS_CTS);
  std::thread raise([&] {
    std::this_thread::sleep_for(200ms);
    standin.SetModemStatus(d2xx::FT_MODEM_STATUS_CTS | d2xx::FT_MODEM_STATUS_DSR);
  });
  const auto start = std::chrono::steady_clock::now();
  // 1000 bytes need 1.15 s at 9600 baud; DSR comes after 200 of the 300 ms.
  const auto written = link.WriteBuffer(std::vector<std::uint8_t>(1000, 0x33));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  raise.join();
  EXPECT_GE(elapsed, 295ms);
  // The time-out is not started again once DSR has come: some 100 ms of
  // bytes (fewer when DSR comes late), not 300.
  EXPECT_LT(written, 200u);
  EXPECT_TRUE(link.TakeError());
}

TEST_F(UsbLink, PurgeAndTheLinesMakeTheirCallsUnlessTheHandshakeHoldsTheLine) {
  struct Case {
    TFlowControl flow;
    std::function<void(TUSBPortDriver&)> call;
    Strings expected;
  };
  // Under fcDtrDsr the link leaves DTR to the handshake, and under fcRtsCts it leaves RTS, so
  // those calls reach no entry while the other line still does. Purge(true, true) makes one
  // FT_Purge call for each direction.
  const Case cases[] = {
      {TFlowControl::fcNone, [](auto& l) { l.Purge(true, true); }, {"FT_Purge(h1, 1) = 0", "FT_Purge(h1, 2) = 0"}},
      {TFlowControl::fcNone, [](auto& l) { l.Purge(false, true); }, {"FT_Purge(h1, 2) = 0"}},
      {TFlowControl::fcNone,
       [](auto& l) { l.SetDTR(true), l.SetDTR(false); },
       {"FT_SetDtr(h1) = 0", "FT_ClrDtr(h1) = 0"}},
      {TFlowControl::fcNone,
       [](auto& l) { l.SetRTS(true), l.SetRTS(false); },
       {"FT_SetRts(h1) = 0", "FT_ClrRts(h1) = 0"}},
      {TFlowControl::fcDtrDsr, [](auto& l) { l.SetDTR(true), l.SetDTR(false); }, {}},
      {TFlowControl::fcDtrDsr, [](auto& l) { l.SetRTS(true); }, {"FT_SetRts(h1) = 0"}},
      {TFlowControl::fcRtsCts, [](auto& l) { l.SetRTS(true), l.SetRTS(false); }, {}},
      {TFlowControl::fcRtsCts, [](auto& l) { l.SetDTR(true); }, {"FT_SetDtr(h1) = 0"}},
  };
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  for (const auto& c : cases) {
    // The change of flow control pushes its own FT_SetFlowControl before `before` is taken, so
    // only the case's own calls are compared.
    link.SetFlowControl(c.flow);
    const auto before = standin.Calls().size();
    c.call(link);
    const auto calls = standin.Calls();
    EXPECT_EQ(Strings(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.expected) << int(c.flow);
  }
  // Every purge call fails, yet Purge leaves the error flag clear.
  standin.FailCall("FT_Purge", 0, 4);
  link.Purge(true, true);
  EXPECT_FALSE(link.TakeError()) << "purge results are not used";
}

TEST_F(UsbLink, CloseLetsGoOfTheDeviceAlsoWhenNeverOpened) {
  {
    TUSBPortDriver link;
    // Close on a link that was never opened still calls FT_Close, with handle 0, and the library
    // refuses it.
    link.Close();
    EXPECT_EQ(standin.Calls(), Strings{"FT_Close(0) = 1"});
    EXPECT_FALSE(link.IsOpen());

    link.SerialNumber = kSerialNumber;
    ASSERT_TRUE(link.Open());
    link.Close();
    EXPECT_EQ(standin.Calls().back(), "FT_Close(h1) = 0");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.IsPolling());
    // Opening again succeeds only because Close released the device.
    ASSERT_TRUE(link.Open()) << "the device was released";
  }
  // Leaving the block destroys the link while it is open, and its destructor makes this final
  // FT_Close.
  EXPECT_EQ(standin.Calls().back(), "FT_Close(h1) = 0") << "destruction closes the device";
}

TEST_F(UsbLink, ACloseOnAnotherThreadWaitsForTheWriteInProgressUpToItsTimeOut) {
  using Clock = std::chrono::steady_clock;
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  // The 5 s write time-out is far below the 11.5 s that 10000 bytes need at 9600 baud.
  link.SetWriteTimeout(5000);
  ASSERT_TRUE(link.Open());
  standin.SetLineTiming(true, 0);
  std::uint32_t written = 0;
  std::thread writer([&] { written = link.WriteBuffer(std::vector<std::uint8_t>(10000, 0x44)); });  // 11.5 s at 9600
  // The wait for the writer's first FT_Write is bounded by kHangBound, so a writer that never
  // starts cannot hang the test.
  const auto deadline = Clock::now() + testsupport::kHangBound;
  while (CallsOf(standin.Calls(), "FT_Write").empty() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // The write has begun and blocks until its time-out, 5 s after it began
  // (half of that is left for a busy machine to come to the close).
  const auto closing = Clock::now();
  link.Close();
  const auto closeTook = Clock::now() - closing;
  writer.join();
  // Close blocks until the write ends at its time-out. The 2500 ms bound is half of 5 s, leaving
  // room for scheduling.
  EXPECT_GE(closeTook, 2500ms) << "the handle was not closed under the write";
  EXPECT_LT(written, 10000u) << "the write's time-out bounds the wait";
  EXPECT_EQ(standin.Calls().back(), "FT_Close(h1) = 0");
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(UsbLink, TheStandinKeepsTheLatestCallsOnly) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  // Each IsOpen on an open link logs one FT_GetQueueStatus query, as the expected first log entry
  // shows.
  for (int query = 0; query < 20000; ++query) link.IsOpen();
  link.SetDTR(true);
  const auto log = standin.Log();
  // The log keeps only the latest 20000 calls: 19999 queries and the SetDtr. The open, its pushes
  // and the first query are all dropped.
  EXPECT_EQ(log.size(), 20000u);
  EXPECT_EQ(log.back(), "FT_SetDtr(h1) = 0");
  EXPECT_EQ(log.front(), "FT_GetQueueStatus(h1) = 0 queued=0") << "the open and the pushes are gone";
}

TEST_F(UsbLink, OpenAfterTheAdapterWentAwayClosesTheHandleLeftBehind) {
  TUSBPortDriver link;
  link.SerialNumber = kSerialNumber;
  ASSERT_TRUE(link.Open());
  // The adapter is unplugged and plugged in again: the handle fails once.
  standin.FailCall("FT_GetQueueStatus", 1, 4);
  const auto before = standin.Calls().size();
  // Open does not trust the old handle: it sees the failure, closes h1 first, and then opens the
  // device again.
  EXPECT_TRUE(link.Open());
  const auto all = standin.Calls();
  const Strings calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "FT_Close(h1) = 0");
  EXPECT_EQ(calls[1], "FT_OpenEx(\"TRIVOK01\", 1) = 0 handle=h1");
  EXPECT_TRUE(link.IsOpen());
}

}  // namespace
