// The adapter line protocol on real lines. The transfer thread sends
// toolchain-made images through the serial link to the adapter simulator (a
// pseudo-terminal timed at the line's speed, tools/adapter-sim) and through
// the USB link to the D2XX stand-in with line timing; the far end's record is
// then held against the protocol: the framing, the wake-up pattern, the
// purge, the silences, the exact header (with the RunFlags and SpeedSPI the
// settings give) and payload, the pacing pauses and every other silence on
// the line. Wire timing: lower bounds are strict (0.9 of the nominal time),
// upper bounds loose.
//
// Runs with the modem-line shim preloaded (DSR comes from the file the
// simulator writes), the output-queue shim preloaded (it acts only where a
// test asks for it) and the D2XX stand-in on LD_LIBRARY_PATH.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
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

// The 23 bytes ahead of the program: the image's trailer, "AVR01", RunFlags,
// SpeedSPI, the image's 13 header bytes.
Bytes DeviceHeader(const Bytes& image, std::uint8_t runFlags, std::uint8_t speedSpi) {
  Bytes header(image.end() - 3, image.end());
  header.insert(header.end(), {'A', 'V', 'R', '0', '1', runFlags, speedSpi});
  header.insert(header.end(), image.begin(), image.begin() + 13);
  return header;
}

Bytes Program(const Bytes& image) { return {image.begin() + 13, image.end() - 3}; }

class AdapterLine : public testing::Test {
 protected:
  void SetUp() override { sandbox.SetEnv("MODEM_SHIM_LINES", (sandbox.root() / "modem-lines").string()); }

  LineRun SendOverSerialLink(const Bytes& image, const LineSetUp& setUp) {
    return Checked(testsupport::SendThroughSimulator(sandbox.root() / ("run" + std::to_string(++runs)), image, setUp));
  }

  LineRun SendOverUsbLink(const Bytes& image, const LineSetUp& setUp) {
    return Checked(testsupport::SendThroughStandin(image, setUp));
  }

  static LineRun Checked(LineRun run) {
    EXPECT_EQ(run.trouble, "");
    return run;
  }

  testsupport::PortSandbox sandbox;
  int runs = 0;
};

double Ms(std::int64_t ns) { return static_cast<double>(ns) / kMsNs; }

LineSetUp SetUpAt(std::uint8_t baudIndex, bool dsrHigh = true) {
  LineSetUp setUp;
  setUp.baudIndex = baudIndex;
  setUp.dsrHigh = dsrHigh;
  setUp.settings = kSettings;
  return setUp;
}

// Where the thread reported pacing points: how many in the header (a
// repeated tsReset names no offset), and the payload offsets.
struct PacingPoints {
  std::size_t inHeader = 0;
  std::vector<std::size_t> inPayload;
};

// The statuses of a run that went through: the header, the program with its
// pacing points, the end.
PacingPoints ExpectStatusesOfACompleteRun(const std::vector<ThreadStatus>& statuses, std::int32_t payloadLen) {
  PacingPoints points;
  std::vector<std::size_t>& pacing = points.inPayload;
  EXPECT_GE(statuses.size(), 5u);
  if (statuses.size() < 5) return points;
  EXPECT_EQ(statuses.front().code, tsReset);
  EXPECT_EQ(statuses.front().value, payloadLen);
  const auto end = statuses.end() - 3;
  EXPECT_EQ(end[0].code, tsData);
  EXPECT_EQ(end[0].value, payloadLen);
  EXPECT_EQ(end[1].code, tsRunning);
  EXPECT_EQ(end[2].code, tsDone);
  const auto data = std::find_if(statuses.begin(), end, [](const ThreadStatus& s) { return s.code == tsData; });
  EXPECT_TRUE(data != end && data->value == 0) << "tsData 0 opens the program block";
  for (auto s = statuses.begin() + 1; s < data; ++s) {
    EXPECT_EQ(s->code, tsReset);
    EXPECT_EQ(s->value, payloadLen) << "a pacing point in the header repeats the program length";
    ++points.inHeader;
  }
  for (auto s = data + 1; s < end; ++s) {
    EXPECT_EQ(s->code, tsData);
    // A pacing point reports the bytes written so far plus one; one after
    // the last chunk has no bytes behind it on the line.
    if (s->value - 1 < payloadLen) pacing.push_back(static_cast<std::size_t>(s->value - 1));
  }
  if (payloadLen > 1000) {
    EXPECT_FALSE(pacing.empty()) << "a long program is paced";
  }
  return points;
}

// The far end's record against the protocol, for either link: the speed and
// framing, the order of things and the exact bytes. Returns the pacing points.
PacingPoints ExpectTheProtocolOnTheLine(const LineRun& run, const Bytes& image, const LineSetUp& setUp,
                                        std::uint32_t baud) {
  const auto pacing = ExpectStatusesOfACompleteRun(run.statuses, static_cast<std::int32_t>(image.size() - 16));
  if (!run.line) {
    ADD_FAILURE() << "nothing came over the line";
    return pacing;
  }
  const RunReport& line = *run.line;
  EXPECT_EQ(line.baud, baud);
  EXPECT_EQ(line.framing, "8N2") << "8 data bits, no parity, 2 stop bits";
  EXPECT_EQ(line.bitsPerByte, 11);
  EXPECT_GT(line.pattern.count, 0u) << "a wake-up pattern, 5A FF 5A FF ...";
  // The purge of both sides between the pattern and the header.
  const std::int64_t characterNs = std::int64_t{line.bitsPerByte} * 1'000'000'000 / baud;
  EXPECT_FALSE(line.purges.empty());
  EXPECT_TRUE(line.purges.empty() || line.purges.front().atNs > line.pattern.endNs - characterNs)
      << "the purge comes after the pattern's last byte began";
  EXPECT_TRUE(std::any_of(line.purges.begin(), line.purges.end(), [&](const adaptersim::Purge& purge) {
    return (purge.flags & adaptersim::kFlushWrite) != 0 && purge.atNs <= line.header.startNs;
  })) << "the transmit side is purged before the header";
  EXPECT_EQ(line.header.bytes, DeviceHeader(image, setUp.runFlags, setUp.speedSpi));
  EXPECT_EQ(line.checks.runFlagsAsExpected, true);
  EXPECT_EQ(line.checks.speedSpiAsExpected, true);
  EXPECT_EQ(run.payload, Program(image));
  EXPECT_TRUE(line.Valid()) << line.Problem();
  for (const auto* stretch : {&line.header, &line.payload}) {
    for (const auto& gap : stretch->gaps) {
      EXPECT_EQ(gap.offset % kSettings.BufferLen, 0u) << "a silence inside a chunk, before byte " << gap.offset;
    }
  }
  return pacing;
}

// Every silence on the line inside the header or the payload longer than two
// character times, and whether a pacing point of the thread explains it.
struct JudgedGap {
  const char* block;
  adaptersim::Gap gap;
  bool explained;
};

std::vector<JudgedGap> JudgeGaps(const RunReport& line, const PacingPoints& pacing) {
  std::vector<JudgedGap> judged;
  for (const auto& gap : line.header.gaps) {
    // A pacing point in the header does not say after which chunk it came.
    judged.push_back({"header", gap, pacing.inHeader > 0});
  }
  for (const auto& gap : line.payload.gaps) {
    const bool paced = std::find(pacing.inPayload.begin(), pacing.inPayload.end(), gap.offset) !=
                       pacing.inPayload.end();
    judged.push_back({"payload", gap, paced});
  }
  return judged;
}

std::string Listed(const std::vector<JudgedGap>& gaps) {
  std::string text;
  for (const auto& judged : gaps) {
    text += std::string("  ") + judged.block + " gap before byte " + std::to_string(judged.gap.offset) + ": " +
            std::to_string(Ms(judged.gap.ns)) + " ms, " + (judged.explained ? "a pacing point" : "UNEXPLAINED") + "\n";
  }
  return text;
}

// What the wire timing of a run is judged on besides the wake-up pattern and
// the silences around the header.
struct TimingJudged {
  // Every pacing point shows as a SleepTime pause on the line, after at
  // least ReplyTime of writing since the pause before.
  bool pauses = true;
  // No silence that no pacing point explains lasts more than 1 ms: the line
  // is kept busy.
  bool everySilence = true;
  // The wake-up pattern's one-byte writes keep the line busy for at least
  // three quarters of the pattern's time, and at most one in fifty of them
  // comes after a silence longer than two character times.
  bool busyPattern = false;
};

// Wire timing against the protocol; each fault as a text. Lower bounds are
// 0.9 of the nominal time, upper bounds loose.
std::vector<std::string> WireTimingFaults(const RunReport& line, const PacingPoints& pacing, TimingJudged judged) {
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
  if (judged.busyPattern) {
    const double characterNs = 1e9 * line.bitsPerByte / line.baud;
    const double busy = characterNs * static_cast<double>(line.pattern.count) /
                        static_cast<double>(std::max<std::int64_t>(line.pattern.endNs - line.pattern.startNs, 1));
    if (busy < 0.75) faults.push_back("the wake-up pattern kept the line busy " + std::to_string(busy) + " of its time");
    if (50 * line.pattern.gaps.size() > line.pattern.count) {
      faults.push_back(std::to_string(line.pattern.gaps.size()) + " silences in the wake-up pattern of " +
                       std::to_string(line.pattern.count) + " bytes");
    }
  }
  const auto gaps = JudgeGaps(line, pacing);
  for (const auto& gap : gaps) {
    if (judged.everySilence && !gap.explained && gap.gap.ns > kMsNs) {
      faults.push_back(std::string("an unexplained silence in the ") + gap.block + " before byte " +
                       std::to_string(gap.gap.offset) + ": " + std::to_string(Ms(gap.gap.ns)) + " ms");
    }
  }
  const double chunkMs = 1000.0 * line.bitsPerByte * kSettings.BufferLen / line.baud;
  std::int64_t writingFrom = line.payload.startNs;
  for (const std::size_t offset : judged.pauses ? pacing.inPayload : std::vector<std::size_t>{}) {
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
  if (!faults.empty()) faults.push_back("the silences on the line:\n" + Listed(gaps));
  return faults;
}

// Wire timing is judged on up to five runs, the pause between them doubling
// from half a second. A machine that stalls a process now and then, or for a
// while, spoils the timing of one run, not of five spread over eight
// seconds; a fault in the timing shows in every run. The bytes and the order
// of things are checked in every run.
template <typename Send>
void ExpectTheProtocolWithSoundTiming(Send send, const Bytes& image, const LineSetUp& setUp, std::uint32_t baud,
                                      TimingJudged judged) {
  constexpr int kRuns = 5;
  std::string faults;
  for (int attempt = 1; attempt <= kRuns; ++attempt) {
    const LineRun run = send();
    const auto pacing = ExpectTheProtocolOnTheLine(run, image, setUp, baud);
    if (testing::Test::HasFailure() || !run.line) return;
    const auto found = WireTimingFaults(*run.line, pacing, judged);
    if (found.empty()) return;
    std::string missed;
    for (const auto& fault : found) missed += "run " + std::to_string(attempt) + ": " + fault + "\n";
    std::cout << "wire timing missed, " << (attempt < kRuns ? "trying again" : "giving up") << ":\n" << missed;
    faults += missed;
    if (attempt < kRuns) std::this_thread::sleep_for(std::chrono::milliseconds(500) * (1 << (attempt - 1)));
  }
  ADD_FAILURE() << "the wire timing failed in " << kRuns << " runs:\n" << faults;
}

// A machine shared with other work now and then stalls even a real-time
// thread for more than a millisecond (here about one sleep in three hundred;
// one in fifty at an ordinary priority): in a run of thousands of chunks that
// always happens. So every silence is judged on runs of few chunks; the long
// toolchain image is judged on its pattern, the silences around its header
// and its pacing pauses (a pause on the line is never shorter than the
// thread's, and the simulator times bytes from the program's write log).
struct LineCase {
  const char* what;
  const char* fixture;        // a toolchain-made image, or
  std::size_t programBytes;   // a packed image of pseudo-random program bytes
  std::uint8_t baudIndex;
  std::uint32_t baud;
  int runAfterSend;
  int speedSpi;
  // The header bytes these settings give.
  std::uint8_t runFlagsByte;
  std::uint8_t speedSpiByte;
  TimingJudged serial;
  TimingJudged usb;

  Bytes Image() const { return fixture != nullptr ? Fixture(fixture) : testsupport::PackedImage(programBytes); }

  LineSetUp SetUp() const {
    LineSetUp setUp = SetUpAt(baudIndex);
    setUp.settings.RunAfterSend = runAfterSend;
    setUp.settings.SpeedSPI = speedSpi;
    setUp.runFlags = runFlagsByte;
    setUp.speedSpi = speedSpiByte;
    return setUp;
  }
};

// RunAfterSend 2 and SpeedSPI 0x1A5 give the header bytes 0x82 and 0xA5. At
// 57600 baud 400 program bytes reach a pacing point after some 27 chunks.
const LineCase kLineCases[] = {
    {"m8_blink.bpr at 9600", "m8_blink.bpr", 0, kBaudIndex9600, 9600, 0, 0, 0x80, 0x00, {}, {}},
    {"m328p_table_rec255.bpr at 57600", "m328p_table_rec255.bpr", 0, kBaudIndex57600, 57600, 2, 0x1A5, 0x82, 0xA5,
     {true, false}, {true, false}},
    {"400 program bytes at 57600", nullptr, 400, kBaudIndex57600, 57600, 2, 0x1A5, 0x82, 0xA5, {}, {}},
};

TEST_F(AdapterLine, ImagesCrossTheSerialLineAsTheProtocolSays) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.Image();
    const LineSetUp setUp = c.SetUp();
    ExpectTheProtocolWithSoundTiming([&] { return SendOverSerialLink(image, setUp); }, image, setUp, c.baud,
                                     c.serial);
  }
}

TEST_F(AdapterLine, ImagesCrossTheUsbLinkAsTheProtocolSays) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.Image();
    const LineSetUp setUp = c.SetUp();
    ExpectTheProtocolWithSoundTiming(
        [&] {
          LineRun run = SendOverUsbLink(image, setUp);
          const auto lineCalls = std::count_if(run.calls.begin(), run.calls.end(), [](const std::string& call) {
            return call.rfind("FT_SetDtr", 0) == 0 || call.rfind("FT_ClrDtr", 0) == 0 ||
                   call.rfind("FT_SetRts", 0) == 0 || call.rfind("FT_ClrRts", 0) == 0;
          });
          EXPECT_EQ(lineCalls, 0) << "the USB link's lines are left alone";
          return run;
        },
        image, setUp, c.baud, c.usb);
  }
}

// TIOCOUTQ requests the output-queue shim has answered in this process.
unsigned long OutputQueueLooks() {
  using Looks = unsigned long (*)();
  const auto looks = reinterpret_cast<Looks>(dlsym(RTLD_DEFAULT, "outq_shim_looks"));
  return looks != nullptr ? looks() : 0;
}

// On a real serial port the link waits for the port's output queue to drain.
// The output-queue shim gives the pseudo-terminal such a queue (TIOCOUTQ
// falling at the line's speed) and makes it look like a serial port, so the
// link takes its real-port path. A write looks at the queue again once the
// queued characters can have gone, so the line stays busy: the wake-up
// pattern's one-byte writes come out back to back and the chunks follow each
// other without a silence.
TEST_F(AdapterLine, OnTheRealPortPathTheLineStaysBusy) {
  sandbox.SetEnv("OUTQ_SHIM", "1");  // for the ports opened from now on
  const LineCase c = {"400 program bytes at 57600", nullptr, 400, kBaudIndex57600, 57600, 0, 0, 0x80, 0x00,
                      {true, true, true}, {}};
  const Bytes image = c.Image();
  const LineSetUp setUp = c.SetUp();
  const unsigned long looksBefore = OutputQueueLooks();
  ExpectTheProtocolWithSoundTiming([&] { return SendOverSerialLink(image, setUp); }, image, setUp, c.baud, c.serial);
  EXPECT_GT(OutputQueueLooks(), looksBefore) << "the link waited for the output queue, as on a real port";
}

// Under the DTR/DSR handshake nothing goes out while the adapter holds DSR
// low: the first header chunk waits out the write time-out and comes back
// short, so the run ends with tsHwError (that chunk plus one) and tsDone.
TEST_F(AdapterLine, WithDsrHeldLowTheHeaderNeverLeavesAndTheRunEndsWithAHardwareError) {
  const Bytes image = Fixture("m8_blink.bpr");
  const auto payloadLen = static_cast<std::int32_t>(image.size() - 16);
  for (const bool usb : {false, true}) {
    SCOPED_TRACE(usb ? "USB link" : "serial link");
    const LineSetUp setUp = SetUpAt(kBaudIndex9600, false);
    const LineRun run = usb ? SendOverUsbLink(image, setUp) : SendOverSerialLink(image, setUp);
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
