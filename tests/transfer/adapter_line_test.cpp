// The adapter line protocol on real lines. The transfer thread sends
// toolchain-made images through the serial link to the adapter simulator (a
// pseudo-terminal timed at the line's speed, tools/adapter-sim) and through
// the USB link to the D2XX stand-in with line timing; the far end's record is
// then held against the protocol: the framing, the wake-up pattern, the
// purge, the exact header (with the RunFlags and SpeedSPI the settings give)
// and payload, and the pauses the program makes. On real time only what a
// busy machine cannot change is judged: a pause lasts at least its length,
// and a chunk goes out in one piece. How busy the program keeps the line is
// a figure of bench/transfer_pacing.sh.
//
// The serial link's real-port path runs on fake time, which moves only when
// the program waits: there the line's timing is exactly what the program
// chose, and is judged exactly.
//
// Runs with the modem-line shim preloaded (DSR comes from the file the
// simulator writes), the output-queue shim preloaded (it acts only where a
// test asks for it) and the D2XX stand-in on LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "adapter_line_runs.h"
#include "support/port_sandbox.h"
#include "support/same_bytes.h"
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
// The thread's own pauses: after the purge that ends the wake-up pattern,
// and after the header block.
constexpr std::int64_t kAfterPurgeNs = 10 * kMsNs;
constexpr std::int64_t kAfterHeaderNs = 20 * kMsNs;
constexpr std::int64_t kWakeUpNs = 150 * kMsNs;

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
    return Checked(testsupport::SendThroughSimulator(NextWork(), image, setUp));
  }

  LineRun SendOverUsbLink(const Bytes& image, const LineSetUp& setUp) {
    return Checked(testsupport::SendThroughStandin(image, setUp));
  }

  LineRun SendOnTheRealPortPathOnFakeTime(const Bytes& image, const LineSetUp& setUp) {
    return Checked(testsupport::SendOnFakeTime(NextWork(), image, setUp));
  }

  static LineRun Checked(LineRun run) {
    EXPECT_EQ(run.trouble, "");
    return run;
  }

  std::filesystem::path NextWork() { return sandbox.root() / ("run" + std::to_string(++runs)); }

  testsupport::PortSandbox sandbox;
  int runs = 0;
};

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
  EXPECT_TRUE(testsupport::SameBytes(run.payload, Program(image)));
  EXPECT_TRUE(line.Valid()) << line.Problem();
  for (const auto* stretch : {&line.header, &line.payload}) {
    for (const auto& gap : stretch->gaps) {
      EXPECT_EQ(gap.offset % kSettings.BufferLen, 0u) << "a silence inside a chunk, before byte " << gap.offset;
    }
  }
  return pacing;
}

// The payload's silence at each pacing point.
std::vector<adaptersim::Gap> PacingGaps(const RunReport& line, const PacingPoints& pacing) {
  std::vector<adaptersim::Gap> gaps;
  for (const std::size_t offset : pacing.inPayload) {
    const auto gap = std::find_if(line.payload.gaps.begin(), line.payload.gaps.end(),
                                  [&](const adaptersim::Gap& g) { return g.offset == offset; });
    EXPECT_TRUE(gap != line.payload.gaps.end()) << "no pause on the line at the pacing point before byte " << offset;
    if (gap != line.payload.gaps.end()) gaps.push_back(*gap);
  }
  return gaps;
}

// What the program's pauses leave on the USB stand-in's line, which times
// the bytes from the program's own calls: a write returns once its last byte
// is in the chip's transmit buffer, so each pause lasts at least its length
// less what that buffer holds. A busy machine only makes the pauses longer.
// (On the pseudo-terminal the simulator times bytes as it reads them, so a
// late read of those before a pause shortens it on its record; there the
// lengths of the pauses are judged on fake time, and the record shows which
// pauses the pacing made.)
void ExpectThePausesAtLeast(const RunReport& line, const PacingPoints& pacing, std::uint8_t baudIndex,
                            std::uint32_t baud) {
  const std::int64_t characterNs = std::int64_t{line.bitsPerByte} * 1'000'000'000 / baud;
  const std::int64_t bufferedNs = testsupport::TransmitBufferBytes(baudIndex) * characterNs;
  EXPECT_GE(line.header.silenceBeforeNs, kAfterPurgeNs - bufferedNs) << "the pause after the purge";
  EXPECT_GE(line.payload.silenceBeforeNs, kAfterHeaderNs - bufferedNs) << "the pause after the header";
  for (const adaptersim::Gap& gap : PacingGaps(line, pacing)) {
    EXPECT_GE(gap.ns, kSettings.SleepTime * kMsNs - bufferedNs) << "the pacing pause before byte " << gap.offset;
  }
}

struct LineCase {
  const char* what;
  const char* fixture;       // a toolchain-made image, or
  std::size_t programBytes;  // a packed image of pseudo-random program bytes
  std::uint8_t baudIndex;
  std::uint32_t baud;
  int runAfterSend;
  int speedSpi;
  // The header bytes these settings give.
  std::uint8_t runFlagsByte;
  std::uint8_t speedSpiByte;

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
    {"m8_blink.bpr at 9600", "m8_blink.bpr", 0, kBaudIndex9600, 9600, 0, 0, 0x80, 0x00},
    {"m328p_table_rec255.bpr at 57600", "m328p_table_rec255.bpr", 0, kBaudIndex57600, 57600, 2, 0x1A5, 0x82, 0xA5},
    {"400 program bytes at 57600", nullptr, 400, kBaudIndex57600, 57600, 2, 0x1A5, 0x82, 0xA5},
};

TEST_F(AdapterLine, ImagesCrossTheSerialLineAsTheProtocolSays) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.Image();
    const LineSetUp setUp = c.SetUp();
    const LineRun run = SendOverSerialLink(image, setUp);
    const PacingPoints pacing = ExpectTheProtocolOnTheLine(run, image, setUp, c.baud);
    if (run.line) (void)PacingGaps(*run.line, pacing);  // a silence at each pacing point
  }
}

TEST_F(AdapterLine, ImagesCrossTheUsbLinkAsTheProtocolSays) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.Image();
    const LineSetUp setUp = c.SetUp();
    const LineRun run = SendOverUsbLink(image, setUp);
    const auto lineCalls = std::count_if(run.calls.begin(), run.calls.end(), [](const std::string& call) {
      return call.rfind("FT_SetDtr", 0) == 0 || call.rfind("FT_ClrDtr", 0) == 0 || call.rfind("FT_SetRts", 0) == 0 ||
             call.rfind("FT_ClrRts", 0) == 0;
    });
    EXPECT_EQ(lineCalls, 0) << "the USB link's lines are left alone";
    const PacingPoints pacing = ExpectTheProtocolOnTheLine(run, image, setUp, c.baud);
    if (run.line) ExpectThePausesAtLeast(*run.line, pacing, c.baudIndex, c.baud);
  }
}

// The link waits after each write for the output queue, as on a real port,
// and each look at the queue that found characters queued is followed by a
// sleep of exactly their line time: the next look comes then, and finds the
// queue empty.
void ExpectEachLookToSleepTheQueuedLineTime(const std::vector<adaptersim::WriteLog::Record>& log,
                                            std::int64_t characterNs) {
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& record) { return record.look; }));
  for (auto record = log.begin(); record != log.end(); ++record) {
    const auto next = record + 1;
    const std::string where = "record " + std::to_string(record - log.begin());
    if (!record->look && !record->flush && (next == log.end() || !next->look)) {
      ADD_FAILURE() << where << ", a write, was not followed by a look at the output queue";
      return;
    }
    if (!record->look || record->queued == 0) continue;
    if (next == log.end() || !next->look || next->atNs - record->atNs != record->queued * characterNs ||
        next->queued != 0) {
      ADD_FAILURE() << where << ", a look, found " << record->queued << " characters queued (their line time is "
                    << record->queued * characterNs << " ns); the next record came "
                    << (next == log.end() ? -1 : next->atNs - record->atNs) << " ns later"
                    << (next != log.end() && next->look ? " and found " + std::to_string(next->queued) : "");
      return;
    }
  }
}

// On fake time, where the program takes no time between its waits: the line
// is busy from the pattern's first byte to the purge, and from the header's
// first byte to the last payload byte but for the pacing pauses. Each of the
// program's pauses shows on the line as its length, less at most the byte
// that was still on the line when it began; between pacing pauses the
// program writes for ReplyTime, until the end of the chunk that began past
// it (ticks are whole milliseconds).
void ExpectTheLineBusyButForThePauses(const RunReport& line, const PacingPoints& pacing, std::int64_t characterNs) {
  EXPECT_TRUE(line.pattern.gaps.empty()) << line.pattern.gaps.size() << " silences in the wake-up pattern";
  EXPECT_EQ(line.pattern.endNs - line.pattern.startNs, static_cast<std::int64_t>(line.pattern.count) * characterNs);
  // Pairs for 150 ms, give or take the pair on the line as they end.
  EXPECT_GE(line.pattern.endNs - line.pattern.startNs, kWakeUpNs - 2 * characterNs);
  EXPECT_LE(line.pattern.endNs - line.pattern.startNs, kWakeUpNs + 2 * characterNs);
  EXPECT_GE(line.header.silenceBeforeNs, kAfterPurgeNs - characterNs);
  EXPECT_LE(line.header.silenceBeforeNs, kAfterPurgeNs);
  EXPECT_GE(line.payload.silenceBeforeNs, kAfterHeaderNs - characterNs);
  EXPECT_LE(line.payload.silenceBeforeNs, kAfterHeaderNs);
  EXPECT_EQ(line.header.gaps.size(), pacing.inHeader) << "the header's silences are its pacing pauses";
  EXPECT_EQ(line.payload.gaps.size(), pacing.inPayload.size()) << "the payload's silences are its pacing pauses";
  const std::int64_t sleepNs = kSettings.SleepTime * kMsNs;
  const std::int64_t chunkNs = kSettings.BufferLen * characterNs;
  std::int64_t writingFrom = line.payload.startNs;
  for (const adaptersim::Gap& gap : PacingGaps(line, pacing)) {
    EXPECT_GE(gap.ns, sleepNs - characterNs) << "the pacing pause before byte " << gap.offset;
    EXPECT_LE(gap.ns, sleepNs) << "the pacing pause before byte " << gap.offset;
    EXPECT_GE(gap.atNs - writingFrom, kSettings.ReplyTime * kMsNs) << "the writing before byte " << gap.offset;
    EXPECT_LE(gap.atNs - writingFrom, (kSettings.ReplyTime + 1) * kMsNs + 2 * chunkNs + characterNs)
        << "the writing before byte " << gap.offset;
    writingFrom = gap.atNs + gap.ns;
  }
}

// On a real serial port the link waits for the port's output queue to drain.
// The output-queue shim gives the pseudo-terminal such a queue (TIOCOUTQ
// falling at the line's speed) and makes it look like a serial port, so the
// link takes its real-port path; the run goes on fake time. A write looks at
// the queue again once the queued characters can have gone, and no later, so
// the line stays busy: the wake-up pattern's one-byte writes come out back to
// back, and the chunks follow each other without a silence.
TEST_F(AdapterLine, OnTheRealPortPathEachLookSleepsTheQueuedLineTimeAndTheLineStaysBusy) {
  for (const auto& c : kLineCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = c.Image();
    LineSetUp setUp = c.SetUp();
    setUp.gapThresholdMs = 0;  // every silence counts
    const LineRun run = SendOnTheRealPortPathOnFakeTime(image, setUp);
    const std::int64_t characterNs = 11 * 1'000'000'000LL / c.baud;
    ExpectEachLookToSleepTheQueuedLineTime(run.writeLog, characterNs);
    const PacingPoints pacing = ExpectTheProtocolOnTheLine(run, image, setUp, c.baud);
    if (run.line) ExpectTheLineBusyButForThePauses(*run.line, pacing, characterNs);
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
    const LineSetUp setUp = SetUpAt(kBaudIndex9600, false);
    const LineRun run = usb ? SendOverUsbLink(image, setUp) : SendOverSerialLink(image, setUp);
    ASSERT_EQ(run.statuses.size(), 3u);
    EXPECT_EQ(run.statuses[0].code, tsReset);
    EXPECT_EQ(run.statuses[0].value, payloadLen);
    EXPECT_EQ(run.statuses[1].code, tsHwError);
    EXPECT_EQ(run.statuses[1].value, kSettings.BufferLen + 1);
    EXPECT_EQ(run.statuses[2].code, tsDone);
    const double waited = std::chrono::duration<double, std::milli>(run.statuses[1].at - run.statuses[0].at).count();
    EXPECT_GE(waited, 0.9 * kSettings.HwTimeOut) << "the chunk waited for DSR until the write time-out";

    ASSERT_TRUE(run.line.has_value());
    EXPECT_GT(run.line->pattern.count, 0u) << "the wake-up goes out unchecked";
    EXPECT_FALSE(run.line->purges.empty());
    EXPECT_EQ(run.line->header.count, 0u);
    EXPECT_EQ(run.line->payload.count, 0u);
    EXPECT_EQ(run.line->Problem(), "no device header");
  }
}

}  // namespace
