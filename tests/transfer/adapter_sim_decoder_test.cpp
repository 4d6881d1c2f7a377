// The adapter simulator's reading of a line (tools/adapter-sim): the
// receiver's line clock, the split of a run into pattern, purge, header and
// payload with their checks, the report lines it writes for programs, and the
// same reading of the D2XX stand-in's log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "line_clock.h"
#include "run_decoder.h"
#include "run_report.h"
#include "standin_log.h"
#include "support/temp_dir.h"
#include "write_log.h"

namespace {

using adaptersim::LineClock;
using adaptersim::LineFormat;
using adaptersim::RunDecoder;
using adaptersim::RunEnd;
using adaptersim::RunReport;
using adaptersim::TimedByte;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kChar = 1'000'000;  // one character on the line, ns
constexpr std::int64_t kMs = 1'000'000;
// The adapter's line: 9600 baud, 8 data bits, no parity, 2 stop bits (11 bits
// a byte, 1.146 ms; the bytes fed below are spaced kChar apart all the same).
const LineFormat k8N2{9600, 8, 'N', 2};
constexpr std::int64_t kLineChar = 11 * 1'000'000'000LL / 9600;

// The five program bytes 0C 94 34 00 11 packed (WordCount 2, DataSum D4,
// HeaderSum D6; the odd fifth byte is counted in neither).
const Bytes kImage = {0xD6, 0x00, 0x00, 0x00, 0x02, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x0C, 0x94, 0x34, 0x00, 0x11, 0x00, 0x00, 0x03};
const Bytes kProgram(kImage.begin() + 13, kImage.end() - 3);
// Its device header: the trailer, "AVR01", RunFlags 0x80, SpeedSPI 0, the
// image's first 13 bytes.
const Bytes kHeader = {0x00, 0x00, 0x03, 'A',  'V',  'R',  '0',  '1',  0x80, 0x00, 0xD6, 0x00,
                       0x00, 0x00, 0x02, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

std::vector<std::int64_t> Starts(const std::vector<TimedByte>& bytes) {
  std::vector<std::int64_t> starts;
  for (const auto& byte : bytes) starts.push_back(byte.startNs);
  return starts;
}

TEST(AdapterSimLineClock, TimesBytesAtLineSpeedAndAFlushTakesOnlyThoseNotBegun) {
  LineClock clock;
  const Bytes three = {1, 2, 3};
  clock.Take(three, 0, kChar);             // seen at once: one after another
  clock.Take(Bytes{4}, kChar / 2, kChar);  // seen while the line is busy: waits its turn
  EXPECT_EQ(Starts(clock.Settle(kChar)), (std::vector<std::int64_t>{0}));  // only what began before
  EXPECT_EQ(clock.Flush(2 * kChar + 1), 1u) << "the fourth byte had not begun";
  clock.Take(Bytes{5}, 2 * kChar + 2, kChar);  // after the flush: once the byte in progress has ended
  clock.Take(Bytes{6}, 10 * kChar, kChar);     // after a silence: when seen
  EXPECT_EQ(Starts(clock.Settle(100 * kChar)), (std::vector<std::int64_t>{kChar, 2 * kChar, 3 * kChar, 10 * kChar}));
  EXPECT_FALSE(clock.LastPendingStart());
}

// Feeds a run to a decoder: `silence` before each group of bytes.
class Line {
 public:
  explicit Line(RunDecoder& decoder, LineFormat format = k8N2) : decoder_(decoder), format_(format) {}
  Line& Send(const Bytes& bytes, std::int64_t silence = 0) {
    t_ += silence;
    for (const std::uint8_t value : bytes) {
      decoder_.OnByte({value, t_, t_ + kChar}, format_);
      t_ += kChar;
    }
    return *this;
  }
  Line& Purge(std::size_t cut = 0) {
    decoder_.OnPurge(t_, adaptersim::kFlushRead | adaptersim::kFlushWrite, cut);
    return *this;
  }
  Line& Pattern(int pairs) {
    for (int i = 0; i < pairs; ++i) Send({0x5A, 0xFF});
    return *this;
  }

 private:
  RunDecoder& decoder_;
  LineFormat format_;
  std::int64_t t_ = 1'000 * kMs;
};

TEST(AdapterSimDecoder, SplitsARunAndTimesItsParts) {
  RunDecoder decoder({kImage, 5 * kMs});
  Line line(decoder);
  line.Pattern(10).Purge().Send(kHeader, 10 * kMs).Send({0x0C, 0x94}, 20 * kMs);
  EXPECT_FALSE(decoder.Complete());
  line.Send({0x34, 0x00, 0x11}, 20 * kMs);
  ASSERT_TRUE(decoder.Complete()) << "all five program bytes came";
  const RunReport run = decoder.Finish(RunEnd::Complete);
  EXPECT_EQ(run.pattern.count, 20u);
  EXPECT_EQ(run.pattern.endNs - run.pattern.startNs, 20 * kChar);
  ASSERT_EQ(run.purges.size(), 1u);
  EXPECT_EQ(run.purges[0].atNs, 20 * kChar);
  EXPECT_EQ(run.header.silenceBeforeNs, 10 * kMs);
  EXPECT_EQ(run.PurgeToHeaderNs(), 10 * kMs);
  EXPECT_EQ(run.header.bytes, kHeader);
  EXPECT_EQ(run.payload.silenceBeforeNs, 20 * kMs);
  EXPECT_EQ(run.payload.bytes, kProgram);
  ASSERT_EQ(run.payload.gaps.size(), 1u);
  EXPECT_EQ(run.payload.gaps[0].offset, 2u);
  EXPECT_EQ(run.payload.gaps[0].ns, 20 * kMs);
  EXPECT_EQ(run.SpanNs(), 23 * kChar + 20 * kMs + 5 * kChar + 20 * kMs);
  EXPECT_TRUE(run.Valid()) << run.Problem();
  EXPECT_FALSE(decoder.InRun()) << "the next byte begins the next run";
}

// Pattern bytes reported after the purge were written before it and
// overtaken by its report: counted with it, and the silence before the
// header counts from the last of them. They come within the purge's
// turn-around (two character times and the kernel's hand-over); one that
// comes later was written after the purge and fails the run.
TEST(AdapterSimDecoder, PatternBytesAfterThePurgeCountAndMustComeWithinItsTurnAround) {
  const std::int64_t turnAround = 2 * kLineChar + RunDecoder::kHandOverNs;
  struct Case {
    const char* what;
    std::int64_t after;  // from the purge to the first late byte
    std::int64_t lateNs;
    std::size_t afterTurnAround;
    const char* problem;
  } cases[] = {
      {"at once", 0, kChar, 0, "none"},
      {"2 ms later", 2 * kMs, 2 * kMs + kChar, 0, "none"},
      {"the second just within the turn-around", turnAround - kChar, turnAround, 0, "none"},
      {"the second after the turn-around", turnAround - kChar + 1, turnAround + 1, 1, "pattern bytes after the purge"},
      {"10 ms later", 10 * kMs, 10 * kMs + kChar, 2, "pattern bytes after the purge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunDecoder decoder({kImage, 5 * kMs});
    Line line(decoder);
    line.Pattern(4).Purge(1).Send({0x5A, 0xFF}, c.after).Send(kHeader, 10 * kMs).Send(kProgram, 20 * kMs);
    const RunReport run = decoder.Finish(RunEnd::Complete);
    EXPECT_EQ(run.pattern.count, 8u) << "the late bytes are not the pattern's";
    EXPECT_EQ(run.purges[0].cut, 3u) << "one discarded, two overtaken";
    EXPECT_EQ(run.purges[0].lateNs, c.lateNs);
    EXPECT_EQ(run.header.silenceBeforeNs, 10 * kMs) << "from the last byte of any kind";
    EXPECT_EQ(run.PurgeToHeaderNs(), c.after + 2 * kChar + 10 * kMs);
    EXPECT_EQ(run.patternAfterPurge, c.afterTurnAround);
    EXPECT_EQ(run.header.bytes, kHeader);
    EXPECT_EQ(run.Problem(), c.problem);
  }
}

TEST(AdapterSimDecoder, LatePatternBytesCountFromThePurgeThatEndedThePattern) {
  // A second purge (the one a change of handshake brings) makes bytes that
  // come after it no earlier.
  RunDecoder decoder({kImage, 5 * kMs});
  Line line(decoder);
  line.Pattern(4).Purge().Send({}, 10 * kMs).Purge().Send({0x5A}).Send(kHeader, 10 * kMs).Send(kProgram, 20 * kMs);
  const RunReport run = decoder.Finish(RunEnd::Complete);
  EXPECT_EQ(run.purges[0].lateNs, 10 * kMs);
  EXPECT_EQ(run.Problem(), "pattern bytes after the purge");
}

TEST(AdapterSimDecoder, APurgeThatDroppedPatternBytesBreaksNoHeader) {
  // The purge took the 5A between two FF bytes that were still on their way:
  // the late bytes no longer alternate, and they are still no header.
  RunDecoder decoder({kImage, 5 * kMs});
  Line line(decoder);
  line.Pattern(4).Purge(1).Send({0xFF, 0xFF, 0x5A}, 1 * kMs).Send(kHeader, 10 * kMs).Send(kProgram, 20 * kMs);
  const RunReport run = decoder.Finish(RunEnd::Complete);
  EXPECT_EQ(run.purges[0].cut, 4u);
  EXPECT_EQ(run.header.bytes, kHeader);
  EXPECT_TRUE(run.Valid()) << run.Problem();
}

TEST(AdapterSimDecoder, ChecksTheImageAgainstItselfOrAgainstTheImageGiven) {
  struct Case {
    const char* what;
    bool withImage;
    std::function<void(Bytes& header, Bytes& payload)> spoil;
    const char* problem;
    std::int64_t firstMismatch = -1;
    // The RunFlags and SpeedSPI the run was to carry, when told.
    std::optional<std::uint8_t> runFlags = std::nullopt;
    std::optional<std::uint8_t> speedSpi = std::nullopt;
  };
  const auto settingsBytes = [](std::uint8_t runFlags, std::uint8_t speedSpi) {
    return [=](Bytes& h, Bytes&) { h[8] = runFlags, h[9] = speedSpi; };
  };
  const Case cases[] = {
      {"as sent, checked against itself", false, [](Bytes&, Bytes&) {}, "none"},
      {"as sent, checked against the image", true, [](Bytes&, Bytes&) {}, "none"},
      {"without the odd last byte WordCount leaves out", false, [](Bytes&, Bytes& p) { p.pop_back(); }, "none"},
      {"one byte short", false, [](Bytes&, Bytes& p) { p.resize(3); }, "payload length does not fit WordCount"},
      {"a program byte changed", false, [](Bytes&, Bytes& p) { p[1] ^= 1; }, "wrong DataSum"},
      {"a program byte changed, image given", true, [](Bytes&, Bytes& p) { p[1] ^= 1; },
       "payload differs from the image", 1},
      {"the odd byte changed, image given", true, [](Bytes&, Bytes& p) { p[4] ^= 1; }, "payload differs from the image",
       4},
      {"header sum", false, [](Bytes& h, Bytes&) { h[10] ^= 1; }, "wrong header sum"},
      {"signature", false, [](Bytes& h, Bytes&) { h[7] = '2'; }, "no \"AVR01\" in the header"},
      {"trailer", false, [](Bytes& h, Bytes&) { h[2] = 0x04; }, "header does not begin with the trailer 00 00 03"},
      {"RunFlags bit 2", false, [](Bytes& h, Bytes&) { h[8] = 0x84; }, "RunFlags out of form"},
      {"RunFlags without bit 7", false, [](Bytes& h, Bytes&) { h[8] = 0x03; }, "RunFlags out of form"},
      {"a fuse byte differs from the image", true, [](Bytes& h, Bytes&) { h[18] ^= 1, h[10] ^= 1; },
       "header differs from the image"},
      {"header cut short", false, [](Bytes& h, Bytes& p) { h.resize(20), p.clear(); }, "device header cut short"},
      // RunAfterSend 2 and SpeedSPI 0x1A5: 0x82 and 0xA5.
      {"RunFlags and SpeedSPI as expected", false, settingsBytes(0x82, 0xA5), "none", -1, 0x82, 0xA5},
      {"the defaults as expected", true, [](Bytes&, Bytes&) {}, "none", -1, 0x80, 0x00},
      {"other RunAfterSend bits", false, settingsBytes(0x83, 0xA5), "RunFlags not as expected", -1, 0x82, 0xA5},
      {"another SpeedSPI", false, settingsBytes(0x82, 0xA4), "SpeedSPI not as expected", -1, 0x82, 0xA5},
      {"the two settings swapped", false, settingsBytes(0x81, 0x02), "RunFlags not as expected", -1, 0x82, 0xA5},
      {"only SpeedSPI told", false, settingsBytes(0x83, 0x00), "SpeedSPI not as expected", -1, std::nullopt, 0xA5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes header = kHeader;
    Bytes payload = kProgram;
    c.spoil(header, payload);
    RunDecoder decoder({c.withImage ? std::optional(kImage) : std::nullopt, 5 * kMs, c.runFlags, c.speedSpi});
    Line(decoder).Pattern(2).Purge().Send(header, 10 * kMs).Send(payload, 20 * kMs);
    const RunReport run = decoder.Finish(RunEnd::Quiet);
    EXPECT_EQ(run.Problem(), c.problem);
    EXPECT_EQ(run.checks.firstMismatch, c.firstMismatch);
  }
}

// 8N2, 8E1 and 8O1 all take 11 bits a byte: only the framing tells them apart.
TEST(AdapterSimDecoder, OnlyTheAdaptersFramingCarriesAValidRun) {
  const std::pair<LineFormat, const char*> cases[] = {
      {{9600, 8, 'N', 2}, "none"},
      {{57600, 8, 'N', 2}, "none"},
      {{9600, 8, 'E', 1}, "line framing 8E1, not 8N2"},
      {{9600, 8, 'O', 1}, "line framing 8O1, not 8N2"},
      {{9600, 8, 'N', 1}, "line framing 8N1, not 8N2"},
      {{9600, 7, 'E', 2}, "line framing 7E2, not 8N2"},
  };
  for (const auto& [format, problem] : cases) {
    SCOPED_TRACE(format.Framing());
    RunDecoder decoder({kImage});
    Line(decoder, format).Pattern(2).Purge().Send(kHeader, 10 * kMs).Send(kProgram, 20 * kMs);
    const RunReport run = decoder.Finish(RunEnd::Complete);
    EXPECT_EQ(run.framing, format.Framing());
    EXPECT_EQ(run.bitsPerByte, format.BitsPerByte());
    EXPECT_EQ(run.Problem(), problem);
  }
}

// Without a threshold given, a silence inside a block longer than two
// character times of the run's line is a gap.
TEST(AdapterSimDecoder, GapsAreSilencesOfMoreThanTwoCharacterTimes) {
  for (const std::uint32_t baud : {9600u, 57600u}) {
    SCOPED_TRACE(baud);
    const std::int64_t twoChars = 2 * 11 * 1'000'000'000LL / baud;
    RunDecoder decoder({kImage});
    Line(decoder, {baud, 8, 'N', 2})
        .Pattern(2)
        .Purge()
        .Send(kHeader, 10 * kMs)
        .Send({0x0C}, 20 * kMs)
        .Send({0x94}, twoChars)
        .Send({0x34}, twoChars + 1)
        .Send({0x00, 0x11});
    const RunReport run = decoder.Finish(RunEnd::Complete);
    ASSERT_EQ(run.payload.gaps.size(), 1u);
    EXPECT_EQ(run.payload.gaps[0].offset, 2u);
    EXPECT_EQ(run.payload.gaps[0].ns, twoChars + 1);
  }
}

TEST(AdapterSimReport, LinesReadBackAsTheRunTheyDescribe) {
  RunDecoder decoder({kImage, 5 * kMs, 0x82, 0x00});
  Line(decoder, {9600, 8, 'E', 1})
      .Pattern(2)
      .Send({0x5A, 0xFF}, 6 * kMs)
      .Purge(2)
      .Send({0x5A}, 10 * kMs)
      .Purge()
      .Send(kHeader, 10 * kMs)
      .Send({0x0C}, 20 * kMs)
      .Send({0x94}, 7 * kMs);
  const RunReport run = decoder.Finish(RunEnd::Quiet);
  std::stringstream lines;
  lines << "ready port=COM1 device=/dev/pts/9\n";
  adaptersim::WriteLines(lines, run);
  const auto read = adaptersim::ReadLines(lines);
  ASSERT_EQ(read.size(), 1u);
  const RunReport& back = read[0];
  EXPECT_EQ(back.number, run.number);
  EXPECT_EQ(back.baud, 9600u);
  EXPECT_EQ(back.bitsPerByte, 11);
  EXPECT_EQ(back.framing, "8E1");
  EXPECT_EQ(back.end, RunEnd::Quiet);
  EXPECT_EQ(back.pattern.count, 6u);
  EXPECT_EQ(back.pattern.endNs, run.pattern.endNs);
  ASSERT_EQ(back.pattern.gaps.size(), 1u);
  EXPECT_EQ(back.pattern.gaps, run.pattern.gaps);
  ASSERT_EQ(back.purges.size(), 2u);
  EXPECT_EQ(back.purges[0].cut, 3u);
  EXPECT_EQ(back.purges[0].lateNs, 10 * kMs);
  EXPECT_EQ(back.purges[1].lateNs, -1);
  EXPECT_EQ(back.patternAfterPurge, 1u);
  EXPECT_EQ(back.purges[1].flags, adaptersim::kFlushRead | adaptersim::kFlushWrite);
  EXPECT_EQ(back.header.bytes, kHeader);
  EXPECT_EQ(back.header.silenceBeforeNs, run.header.silenceBeforeNs);
  EXPECT_EQ(back.payload.count, 2u);
  EXPECT_EQ(back.expectedPayload, 5u);
  EXPECT_EQ(back.payload.gaps, run.payload.gaps);
  EXPECT_EQ(back.checks.payloadMatchesImage, false);
  EXPECT_EQ(back.checks.runFlagsAsExpected, false);
  EXPECT_EQ(back.checks.speedSpiAsExpected, true);
  EXPECT_EQ(back.Problem(), run.Problem());
  EXPECT_EQ(back.SpanNs(), run.SpanNs());
}

// The stand-in's log of one run, with `characteristics` (an
// FT_SetDataCharacteristics call, or none) after the speed.
struct StandinRun {
  std::vector<std::string> log;
  Bytes written;
};

StandinRun StandinLogOfARun(const std::string& characteristics) {
  const std::int64_t c = 11 * 1'000'000'000LL / 9600;
  StandinRun run;
  run.log = {"FT_OpenEx(\"TRIVOK01\", 1) = 0 handle=h1", "FT_SetBaudRate(h1, 9600) = 0"};
  if (!characteristics.empty()) run.log.push_back(characteristics);
  std::int64_t t = 5'000 * kMs;
  const auto write = [&](const Bytes& bytes, std::int64_t silence) {
    t += silence;
    const std::int64_t end = t + c * static_cast<std::int64_t>(bytes.size());
    run.log.push_back("FT_Write(h1, " + std::to_string(bytes.size()) + ") = 0 written=" + std::to_string(bytes.size()) +
                      " line=" + std::to_string(t) + "-" + std::to_string(end));
    run.written.insert(run.written.end(), bytes.begin(), bytes.end());
    t = end;
  };
  for (int i = 0; i < 4; ++i) write({static_cast<std::uint8_t>(i % 2 ? 0xFF : 0x5A)}, 0);
  run.log.insert(run.log.end(),
                 {"FT_Purge(h1, 1) = 0", "FT_Purge(h1, 2) = 0", "FT_SetFlowControl(h1, 0x0200, 0x11, 0x13) = 0"});
  const Bytes header = kHeader;
  write(Bytes(header.begin(), header.begin() + 10), 10 * kMs);
  write(Bytes(header.begin() + 10, header.end()), 0);
  write(kProgram, 20 * kMs);
  run.log.push_back("FT_Write(h1, 10) = 0 written=0");  // a write that took nothing
  return run;
}

TEST(AdapterSimStandinLog, ReadsTheStandinsWritesAsALine) {
  const std::int64_t c = 11 * 1'000'000'000LL / 9600;
  const StandinRun standin = StandinLogOfARun("FT_SetDataCharacteristics(h1, 8, 2, 0) = 0");
  const auto runs = adaptersim::DecodeStandinLog(standin.log, standin.written, {kImage, 5 * kMs}, 500 * kMs);
  ASSERT_EQ(runs.size(), 1u);
  const RunReport& run = runs[0];
  EXPECT_EQ(run.baud, 9600u);
  EXPECT_EQ(run.bitsPerByte, 11);
  EXPECT_EQ(run.framing, "8N2");
  EXPECT_EQ(run.end, RunEnd::Complete);
  EXPECT_EQ(run.pattern.count, 4u);
  ASSERT_EQ(run.purges.size(), 2u);
  EXPECT_EQ(run.purges[0].flags, adaptersim::kFlushRead);
  EXPECT_EQ(run.purges[1].flags, adaptersim::kFlushWrite);
  EXPECT_EQ(run.purges[0].atNs, 4 * c) << "at the end of the write before it";
  EXPECT_EQ(run.header.silenceBeforeNs, 10 * kMs);
  EXPECT_EQ(run.payload.silenceBeforeNs, 20 * kMs);
  EXPECT_TRUE(run.Valid()) << run.Problem();
}

TEST(AdapterSimStandinLog, TellsTheFramingFromTheDataCharacteristics) {
  const std::pair<const char*, const char*> cases[] = {
      {"FT_SetDataCharacteristics(h1, 8, 2, 0) = 0", "8N2"},
      {"FT_SetDataCharacteristics(h1, 8, 0, 2) = 0", "8E1"},
      {"FT_SetDataCharacteristics(h1, 8, 0, 1) = 0", "8O1"},
      {"", "8N1"},  // what the device starts with
  };
  for (const auto& [characteristics, framing] : cases) {
    SCOPED_TRACE(framing);
    const StandinRun standin = StandinLogOfARun(characteristics);
    const auto runs = adaptersim::DecodeStandinLog(standin.log, standin.written, {kImage}, 500 * kMs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].framing, framing);
    EXPECT_EQ(runs[0].Valid(), std::string(framing) == "8N2") << runs[0].Problem();
  }
}

// The program's write log (the output-queue shim's OUTQ_SHIM_WRITES): a
// write's bytes in hexadecimal, a flush's flags, a look's count of queued
// characters, each with its time; lines not yet complete wait, lines out of
// form are passed over.
TEST(AdapterSimWriteLog, ReadsWritesAndFlushesAsTheyAreAppended) {
  using adaptersim::WriteLog;
  const testsupport::TempDir folder;
  const auto file = folder / "writes";
  std::ofstream out(file, std::ios::binary);
  WriteLog log(file);
  log.Refresh();
  EXPECT_FALSE(log.Next()) << "an empty log";
  out << "1000 w 5AFF\n2000 f 3\n3000 w 00000341" << std::flush;
  log.Refresh();
  auto record = log.Next();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->atNs, 1000);
  EXPECT_FALSE(record->flush);
  EXPECT_EQ(record->bytes, (Bytes{0x5A, 0xFF}));
  record = log.Next();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->flush);
  EXPECT_EQ(record->flags, adaptersim::kFlushRead | adaptersim::kFlushWrite);
  EXPECT_FALSE(log.Next()) << "the third line is not complete yet";
  out << "56\nnonsense\n4000 f 2\n5000 q 17\n" << std::flush;
  log.Refresh();
  record = log.Next();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bytes, (Bytes{0x00, 0x00, 0x03, 0x41, 0x56}));
  record = log.Next();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->atNs, 4000);
  EXPECT_EQ(record->flags, adaptersim::kFlushWrite);
  record = log.Next();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->atNs, 5000);
  EXPECT_TRUE(record->look);
  EXPECT_FALSE(record->flush);
  EXPECT_EQ(record->queued, 17u);
  EXPECT_FALSE(log.Next());
}

TEST(AdapterSimWriteLog, LinesOutOfFormAreNoRecords) {
  for (const char* line : {"", "12", "12 w", "12 w ", "12 w 5", "12 w 5G", "12 x 5A", "12 f 4", "12 f 12", "w 5A",
                           "-x w 5A", "12 q", "12 q x", "12 q -1", "12 q 7x"}) {
    EXPECT_FALSE(adaptersim::WriteLog::Parse(line)) << line;
  }
  EXPECT_TRUE(adaptersim::WriteLog::Parse("12 w 5a"));
  EXPECT_TRUE(adaptersim::WriteLog::Parse("12 f 1"));
  EXPECT_TRUE(adaptersim::WriteLog::Parse("12 q 0"));
}

}  // namespace
