// The adapter line protocol on real lines. The transfer thread sends
// toolchain-made images through the serial link to the adapter simulator (a
// pseudo-terminal timed at the line's speed, tools/adapter-sim) and through
// the USB link to the D2XX stand-in with line timing; the far end's record is
// then held against the protocol: the wake-up pattern, the purge, the
// silences, the exact header and payload, and the pacing gaps. Wire timing:
// lower bounds are strict (0.9 of the nominal time), upper bounds loose.
//
// Runs with the modem-line shim preloaded (DSR comes from the file the
// simulator writes) and the D2XX stand-in on LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "adapter_line_runs.h"
#include "support/port_sandbox.h"
#include "transfer/transfer_status.h"

namespace {

using namespace transfer;
using adaptersim::RunReport;
using testsupport::Bytes;
using testsupport::LineRun;
using testsupport::LineSetUp;
using testsupport::ThreadStatus;

constexpr std::int64_t kMsNs = 1'000'000;
constexpr std::uint8_t kBaudIndex9600 = 6;
constexpr std::uint8_t kBaudIndex57600 = 11;
// The thread's settings as the INI keys default them: 10-byte chunks, a
// pacing point after ReplyTime 50 ms, SleepTime 20 ms, write time-out 300 ms.
const SendThreadSettings kSettings;

Bytes Fixture(const std::string& name) {
  const auto text = testsupport::ReadFileBytes(testsupport::TestDataDir() / "hex" / "expected" / name);
  return {text.begin(), text.end()};
}

// The 23 bytes ahead of the program: the image's trailer, "AVR01", RunFlags
// (bit 7 and RunAfterSend 0), SpeedSPI 0, the image's 13 header bytes.
Bytes DeviceHeader(const Bytes& image) {
  Bytes header(image.end() - 3, image.end());
  header.insert(header.end(), {'A', 'V', 'R', '0', '1', 0x80, 0x00});
  header.insert(header.end(), image.begin(), image.begin() + 13);
  return header;
}

Bytes Program(const Bytes& image) { return {image.begin() + 13, image.end() - 3}; }

class AdapterLine : public testing::Test {
 protected:
  void SetUp() override { sandbox.SetEnv("MODEM_SHIM_LINES", (sandbox.root() / "modem-lines").string()); }

  LineRun SendOverSerialLink(const Bytes& image, std::uint8_t baudIndex, bool dsrHigh) {
    return Checked(testsupport::SendThroughSimulator(sandbox.root() / ("run" + std::to_string(++runs)), image,
                                                     {baudIndex, dsrHigh, kSettings}));
  }

  LineRun SendOverUsbLink(const Bytes& image, std::uint8_t baudIndex, bool dsrHigh) {
    return Checked(testsupport::SendThroughStandin(image, {baudIndex, dsrHigh, kSettings}));
  }

  static LineRun Checked(LineRun run) {
    EXPECT_EQ(run.trouble, "");
    return run;
  }

  testsupport::PortSandbox sandbox;
  int runs = 0;
};

double Ms(std::int64_t ns) { return static_cast<double>(ns) / kMsNs; }

// The statuses of a run that went through: the header, the program with its
// pacing points, the end. Returns the payload offsets of the pacing points.
std::vector<std::size_t> ExpectStatusesOfACompleteRun(const std::vector<ThreadStatus>& statuses, std::int32_t payloadLen) {
  std::vector<std::size_t> pacing;
  EXPECT_GE(statuses.size(), 5u);
  if (statuses.size() < 5) return pacing;
  EXPECT_EQ(statuses.front().code, tsReset);
  EXPECT_EQ(statuses.front().value, payloadLen);
  const auto end = statuses.end() - 3;
  EXPECT_EQ(end[0].code, tsData);
  EXPECT_EQ(end[0].value, payloadLen);
  EXPECT_EQ(end[1].code, tsRunning);
  EXPECT_EQ(end[2].code, tsDone);
  const auto data = std::find_if(statuses.begin(), end, [](const ThreadStatus& s) { return s.code == tsData; });
  EXPECT_TRUE(data != end && data->value == 0) << "tsData 0 opens the program block";
  for (auto s = data + 1; s < end; ++s) {
    EXPECT_EQ(s->code, tsData);
    // A pacing point reports the bytes written so far plus one; one after
    // the last chunk has no bytes behind it on the line.
    if (s->value - 1 < payloadLen) pacing.push_back(static_cast<std::size_t>(s->value - 1));
  }
  if (payloadLen > 1000) {
    EXPECT_FALSE(pacing.empty()) << "a long program is paced";
  }
  return pacing;
}

// The far end's record against the protocol, for either link: the speed,
// the order of things and the exact bytes. Returns the pacing points.
std::vector<std::size_t> ExpectTheProtocolOnTheLine(const LineRun& run, const Bytes& image, std::uint32_t baud) {
  const auto pacing = ExpectStatusesOfACompleteRun(run.statuses, static_cast<std::int32_t>(image.size() - 16));
  if (!run.line) {
    ADD_FAILURE() << "nothing came over the line";
    return pacing;
  }
  const RunReport& line = *run.line;
  EXPECT_EQ(line.baud, baud);
  EXPECT_EQ(line.bitsPerByte, 11) << "8 data bits, no parity, 2 stop bits";
  EXPECT_GT(line.pattern.count, 0u) << "a wake-up pattern, 5A FF 5A FF ...";
  // The purge of both sides between the pattern and the header.
  const std::int64_t characterNs = std::int64_t{line.bitsPerByte} * 1'000'000'000 / baud;
  EXPECT_FALSE(line.purges.empty());
  EXPECT_TRUE(line.purges.empty() || line.purges.front().atNs > line.pattern.endNs - characterNs)
      << "the purge comes after the pattern's last byte began";
  EXPECT_TRUE(std::any_of(line.purges.begin(), line.purges.end(), [&](const adaptersim::Purge& purge) {
    return (purge.flags & adaptersim::kFlushWrite) != 0 && purge.atNs <= line.header.startNs;
  })) << "the transmit side is purged before the header";
  EXPECT_EQ(line.header.bytes, DeviceHeader(image));
  EXPECT_TRUE(line.header.gaps.empty()) << "23 bytes take well under ReplyTime: no pacing point";
  EXPECT_EQ(run.payload, Program(image));
  EXPECT_TRUE(line.Valid()) << line.Problem();
  for (const auto& gap : line.payload.gaps) {
    EXPECT_EQ(gap.offset % kSettings.BufferLen, 0u) << "a silence inside a chunk, before byte " << gap.offset;
  }
  return pacing;
}

// Wire timing against the protocol; each fault as a text. Lower bounds are
// 0.9 of the nominal time, upper bounds loose. With `eachGap`, every pacing
// point must show as a SleepTime pause on the line, after at least ReplyTime
// of writing since the pause before.
std::vector<std::string> WireTimingFaults(const RunReport& line, const std::vector<std::size_t>& pacing, bool eachGap) {
  std::vector<std::string> faults;
  const auto within = [&](const std::string& what, std::int64_t ns, double low, double high) {
    if (Ms(ns) < low || Ms(ns) > high) {
      faults.push_back(what + " " + std::to_string(Ms(ns)) + " ms, not within " + std::to_string(low) + " to " +
                       std::to_string(high) + " ms");
    }
  };
  within("wake-up pattern", line.pattern.endNs - line.pattern.startNs, 140.0, 150.0 + 30.0);
  within("silence before the header", line.header.silenceBeforeNs, 0.9 * 10, 10.0 + 40.0);
  within("silence before the payload", line.payload.silenceBeforeNs, 0.9 * 20, 20.0 + 40.0);
  if (!eachGap) return faults;
  const double chunkMs = 1000.0 * line.bitsPerByte * kSettings.BufferLen / line.baud;
  std::int64_t writingFrom = line.payload.startNs;
  for (const std::size_t offset : pacing) {
    const auto gap = std::find_if(line.payload.gaps.begin(), line.payload.gaps.end(),
                                  [&](const adaptersim::Gap& g) { return g.offset == offset; });
    const std::string where = " before byte " + std::to_string(offset);
    if (gap == line.payload.gaps.end()) {
      faults.push_back("no pause on the line at the pacing point" + where);
      continue;
    }
    within("pacing pause" + where, gap->ns, 0.9 * kSettings.SleepTime, kSettings.SleepTime + 60.0);
    within("writing" + where, gap->atNs - writingFrom, 0.9 * kSettings.ReplyTime,
           kSettings.ReplyTime + 2 * chunkMs + 40.0);
    writingFrom = gap->atNs + gap->ns;
  }
  return faults;
}

// Wire timing is judged on up to three runs. A machine that stalls a process
// or the kernel's delivery to the far end now and then spoils the timing of
// one run, not of three in a row; a fault in the timing shows in every run.
// The bytes and the order of things are checked in every run.
template <typename Send>
void ExpectTheProtocolWithSoundTiming(Send send, const Bytes& image, std::uint32_t baud, bool eachGap) {
  constexpr int kRuns = 3;
  std::string faults;
  for (int attempt = 1; attempt <= kRuns; ++attempt) {
    const LineRun run = send();
    const auto pacing = ExpectTheProtocolOnTheLine(run, image, baud);
    if (testing::Test::HasFailure() || !run.line) return;
    const auto found = WireTimingFaults(*run.line, pacing, eachGap);
    if (found.empty()) return;
    std::string missed;
    for (const auto& fault : found) missed += "run " + std::to_string(attempt) + ": " + fault + "\n";
    std::cout << "wire timing missed, " << (attempt < kRuns ? "trying again" : "giving up") << ":\n" << missed;
    faults += missed;
  }
  ADD_FAILURE() << "the wire timing failed in " << kRuns << " runs:\n" << faults;
}

struct ImageCase {
  const char* image;
  std::uint8_t baudIndex;
  std::uint32_t baud;
  // Whether to time every pacing pause over the serial link. The simulator
  // takes bytes off a pseudo-terminal once the kernel has moved them across,
  // which on a busy or virtual machine now and then takes milliseconds; such
  // a delay of the bytes before a pause shortens the pause the simulator
  // sees. So the pauses are timed one by one where few are at stake, and
  // over the stand-in, whose clock is the line's, always.
  bool eachGapOnSerial;
};

const ImageCase kImages[] = {{"m8_blink.bpr", kBaudIndex9600, 9600, true},
                             {"m328p_table_rec255.bpr", kBaudIndex57600, 57600, false}};

TEST_F(AdapterLine, ToolchainImagesCrossTheSerialLineAsTheProtocolSays) {
  for (const auto& c : kImages) {
    SCOPED_TRACE(std::string(c.image) + " at " + std::to_string(c.baud));
    const Bytes image = Fixture(c.image);
    ExpectTheProtocolWithSoundTiming([&] { return SendOverSerialLink(image, c.baudIndex, true); }, image, c.baud,
                                     c.eachGapOnSerial);
  }
}

TEST_F(AdapterLine, ToolchainImagesCrossTheUsbLinkAsTheProtocolSays) {
  for (const auto& c : kImages) {
    SCOPED_TRACE(std::string(c.image) + " at " + std::to_string(c.baud));
    const Bytes image = Fixture(c.image);
    ExpectTheProtocolWithSoundTiming(
        [&] {
          LineRun run = SendOverUsbLink(image, c.baudIndex, true);
          const auto lineCalls = std::count_if(run.calls.begin(), run.calls.end(), [](const std::string& call) {
            return call.rfind("FT_SetDtr", 0) == 0 || call.rfind("FT_ClrDtr", 0) == 0 ||
                   call.rfind("FT_SetRts", 0) == 0 || call.rfind("FT_ClrRts", 0) == 0;
          });
          EXPECT_EQ(lineCalls, 0) << "the USB link's lines are left alone";
          return run;
        },
        image, c.baud, true);
  }
}

// Under the DTR/DSR handshake nothing goes out while the adapter holds DSR
// low: the first header chunk waits out the write time-out and comes back
// short, so the run ends with tsHwError (that chunk plus one) and tsDone.
TEST_F(AdapterLine, WithDsrHeldLowTheHeaderNeverLeavesAndTheRunEndsWithAHardwareError) {
  const Bytes image = Fixture("m8_blink.bpr");
  const auto payloadLen = static_cast<std::int32_t>(image.size() - 16);
  for (const bool usb : {false, true}) {
    SCOPED_TRACE(usb ? "USB link" : "serial link");
    const LineRun run = usb ? SendOverUsbLink(image, kBaudIndex9600, false)
                            : SendOverSerialLink(image, kBaudIndex9600, false);
    ASSERT_EQ(run.statuses.size(), 3u);
    EXPECT_EQ(run.statuses[0].code, tsReset);
    EXPECT_EQ(run.statuses[0].value, payloadLen);
    EXPECT_EQ(run.statuses[1].code, tsHwError);
    EXPECT_EQ(run.statuses[1].value, kSettings.BufferLen + 1);
    EXPECT_EQ(run.statuses[2].code, tsDone);
    const double waited = std::chrono::duration<double, std::milli>(run.statuses[1].at - run.statuses[0].at).count();
    EXPECT_GE(waited, 0.9 * kSettings.HwTimeOut);
    EXPECT_LE(waited, kSettings.HwTimeOut + 300.0);

    ASSERT_TRUE(run.line.has_value());
    EXPECT_GT(run.line->pattern.count, 0u);
    EXPECT_GE(Ms(run.line->pattern.endNs - run.line->pattern.startNs), 140.0) << "the wake-up goes out unchecked";
    EXPECT_FALSE(run.line->purges.empty());
    EXPECT_EQ(run.line->header.count, 0u);
    EXPECT_EQ(run.line->payload.count, 0u);
    EXPECT_EQ(run.line->Problem(), "no device header");
  }
}

}  // namespace
