// How close a transfer comes to what its line and its pacing allow: the time
// from the first header byte to the last payload byte of a 32 KB image, as
// the far end saw it, against the ideal that line time and the thread's
// pacing give. Over the serial link to the adapter simulator (a
// pseudo-terminal, which the link times itself), over the serial link on its
// real-port path (the same pseudo-terminal given a draining output queue by
// tools/modem-shim's outq shim: the link waits for the queue as on a real
// port) and over the USB link to the D2XX stand-in; default settings
// (BufferLen 10, ReplyTime 50, SleepTime 20). For each run also how busy the
// program kept the line: the share of the time outside the pauses (silences
// of 10 ms or more) that the header and payload bytes fill, the longest other
// silence, and the wake-up pattern's bytes, its silences longer than two
// character times and the share of its time its bytes fill. These are
// figures of the machine as much as of the program, which is why they are
// measured here and not asserted by a test (the tests judge the real-port
// path on fake time). The transfer thread runs at real-time priority when
// allowed, and the simulator times bytes from when the program handed them
// over (the shim's write log), so that a busy machine's scheduling shows as
// little as it can.
//
// The ideal: every write takes exactly its bytes' line time (11 bits a byte:
// start bit, 8 data bits, 2 stop bits) and returns as its last byte leaves;
// a pause lasts exactly its length and nothing else takes time. The thread's
// pacing rule then decides where pauses fall: in a block, after each chunk
// that began more than ReplyTime after the block's start or the end of the
// last pause, a pause of SleepTime. The span is the header block (with a
// pause after its last chunk if that was a pacing point), the 20 ms pause
// after it, and the program block up to its last byte. Times are continuous
// here where the thread reads a millisecond counter; at these speeds no chunk
// begins within a millisecond of ReplyTime, so that changes no pacing point.
//
// Usage: bench_transfer_pacing [--size BYTES] [--speeds 9600,57600] [--paths serial,queue,usb]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bpr/bpr_image.h"
#include "support/child_process.h"
#include "support/port_sandbox.h"
#include "transfer/adapter_line_runs.h"

namespace {

using testsupport::Bytes;

struct BlockTime {
  double lastByteMs = 0;  // until the block's last byte has left the line
  double endMs = 0;       // until the block ends, a pause after its last chunk included
  int pacingPoints = 0;   // pacing points with bytes after them
};

BlockTime IdealBlock(std::size_t count, const transfer::SendThreadSettings& settings, double byteMs) {
  BlockTime block;
  double t = 0;
  double t0 = 0;
  for (std::size_t offset = 0; offset < count;) {
    const double now = t;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(settings.BufferLen), count - offset);
    t += static_cast<double>(n) * byteMs;
    offset += n;
    block.lastByteMs = t;
    if (now - t0 > settings.ReplyTime) {
      t += settings.SleepTime;
      t0 = t;
      if (offset < count) ++block.pacingPoints;
    }
  }
  block.endMs = t;
  return block;
}

struct Ideal {
  double spanMs = 0;
  double lineMs = 0;  // the bytes' line time alone
  int pacingPoints = 0;
};

Ideal IdealSpan(std::size_t payload, const transfer::SendThreadSettings& settings, std::uint32_t baud) {
  constexpr double kAfterBlockMs = 20;
  const double byteMs = 11 * 1000.0 / baud;
  const BlockTime header = IdealBlock(23, settings, byteMs);
  const BlockTime program = IdealBlock(payload, settings, byteMs);
  return {header.endMs + kAfterBlockMs + program.lastByteMs, static_cast<double>(23 + payload) * byteMs,
          program.pacingPoints};
}

// Silences of 10 ms or more are taken for the program's pauses (a stalled
// writer adds some).
constexpr std::int64_t kPauseNs = 10'000'000;

// The payload's pacing pauses.
std::size_t PacingPauses(const adaptersim::RunReport& line) {
  return static_cast<std::size_t>(std::count_if(line.payload.gaps.begin(), line.payload.gaps.end(),
                                                [](const adaptersim::Gap& gap) { return gap.ns >= kPauseNs; }));
}

// How busy the program kept the line from the first header byte to the last
// payload byte: the share of the time outside its pauses that bytes fill,
// and the longest silence that is no pause.
struct Busy {
  double share = 0;
  double longestOtherSilenceMs = 0;
};

Busy BusyOf(const adaptersim::RunReport& line, std::int64_t spanNs) {
  const double characterNs = 1e9 * line.bitsPerByte / line.baud;
  std::int64_t pausesNs = line.payload.silenceBeforeNs;
  Busy busy;
  for (const auto* stretch : {&line.header, &line.payload}) {
    for (const adaptersim::Gap& gap : stretch->gaps) {
      if (gap.ns >= kPauseNs) {
        pausesNs += gap.ns;
      } else {
        busy.longestOtherSilenceMs = std::max(busy.longestOtherSilenceMs, static_cast<double>(gap.ns) / 1e6);
      }
    }
  }
  const double bytes = static_cast<double>(line.header.count + line.payload.count);
  busy.share = bytes * characterNs / static_cast<double>(std::max<std::int64_t>(spanNs - pausesNs, 1));
  return busy;
}

// The share of the wake-up pattern's time that its bytes fill.
double PatternBusy(const adaptersim::RunReport& line) {
  const double characterNs = 1e9 * line.bitsPerByte / line.baud;
  const auto ns = std::max<std::int64_t>(line.pattern.endNs - line.pattern.startNs, 1);
  return characterNs * static_cast<double>(line.pattern.count) / static_cast<double>(ns);
}

std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
  return items;
}

std::uint8_t BaudIndexOf(std::uint32_t baud) {
  switch (baud) {
    case 9600:
      return 6;
    case 19200:
      return 8;
    case 38400:
      return 9;
    default:
      return 11;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program loads the D2XX library by its bare name: the stand-in's.
  if (!testsupport::RunWithLibraryFolderFirst(D2XX_STANDIN_DIR, argv)) {
    std::perror("execv");
    return 1;
  }
  std::size_t size = 32768;
  std::vector<std::string> speeds = {"9600", "57600"};
  std::vector<std::string> paths = {"serial", "queue", "usb"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) size = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--speeds") == 0) speeds = List(argv[i + 1]);
    if (std::strcmp(argv[i], "--paths") == 0) paths = List(argv[i + 1]);
  }
  // The outq shim gives a pseudo-terminal opened while OUTQ_SHIM=1 its
  // output queue, and logs when the program hands its bytes over, from
  // which the simulator times them.
  if (!testsupport::RunWithLoaderEntryFirst("LD_PRELOAD", OUTQ_SHIM_LIBRARY, argv)) {
    std::perror("execv");
    return 1;
  }
  if (size < bpr::kBprFrameSize || size > bpr::kMaxBprImageSize) {
    std::fprintf(stderr, "--size must be 16 to %zu\n", bpr::kMaxBprImageSize);
    return 2;
  }

  testsupport::PortSandbox sandbox;
  const transfer::SendThreadSettings settings;  // BufferLen 10, ReplyTime 50, SleepTime 20
  const Bytes image = testsupport::PackedImage(size - bpr::kBprFrameSize);
  const std::size_t payload = size - bpr::kBprFrameSize;
  std::printf("%zu-byte image (%zu program bytes), BufferLen %d, ReplyTime %d ms, SleepTime %d ms, 11 bits a byte\n",
              size, payload, settings.BufferLen, settings.ReplyTime, settings.SleepTime);
  std::printf("first header byte to last payload byte, as the far end saw it, against the ideal\n\n");
  std::printf("%-7s %6s %10s %10s %10s %7s %14s  %-12s %7s %9s  %s\n", "path", "baud", "measured", "ideal", "line only",
              "ratio", "pauses seen/ideal", "verdict", "busy", "silence", "pattern bytes/gaps/busy");
  bool allRan = true;
  int run = 0;
  for (const auto& speed : speeds) {
    const auto baud = static_cast<std::uint32_t>(std::strtoul(speed.c_str(), nullptr, 10));
    const Ideal ideal = IdealSpan(payload, settings, baud);
    for (const auto& via : paths) {
      const testsupport::LineSetUp setUp{BaudIndexOf(baud), true, settings};
      if (via == "queue") sandbox.SetEnv("OUTQ_SHIM", "1");
      const auto result = via == "usb" ? testsupport::SendThroughStandin(image, setUp)
                                       : testsupport::SendThroughSimulator(
                                             sandbox.root() / ("run" + std::to_string(++run)), image, setUp);
      sandbox.UnsetEnv("OUTQ_SHIM");
      const auto span = result.line ? result.line->SpanNs() : std::nullopt;
      if (!result.trouble.empty() || !span || !result.line->Valid()) {
        std::printf("%-7s %6u  failed: %s%s\n", via.c_str(), baud, result.trouble.c_str(),
                    result.line ? result.line->Problem().c_str() : "");
        allRan = false;
        continue;
      }
      const double measuredMs = static_cast<double>(*span) / 1e6;
      const double ratio = measuredMs / ideal.spanMs;
      const adaptersim::Stretch& pattern = result.line->pattern;
      const Busy busy = BusyOf(*result.line, *span);
      std::printf("%-7s %6u %8.3f s %8.3f s %8.3f s %7.4f %8zu/%-5d  %-12s %7.4f %6.3f ms  %zu/%zu/%.4f\n", via.c_str(),
                  baud, measuredMs / 1000, ideal.spanMs / 1000, ideal.lineMs / 1000, ratio, PacingPauses(*result.line),
                  ideal.pacingPoints,
                  ratio <= 1.02   ? "within 1.02"
                  : ratio <= 1.05 ? "within 1.05"
                                  : "OVER 1.05",
                  busy.share, busy.longestOtherSilenceMs, pattern.count, pattern.gaps.size(),
                  PatternBusy(*result.line));
      std::fflush(stdout);
    }
  }
  std::printf(
      "\nideal: each write takes its bytes' line time and returns as they leave, pauses last exactly\n"
      "SleepTime (20 ms after the header), the pacing rule places them; 'pauses seen' counts silences\n"
      "of 10 ms or more in the payload (a stalled writer adds some); busy: the share of the span outside\n"
      "those pauses that the bytes fill; silence: the longest other silence over two character times;\n"
      "pattern: its bytes in 150 ms, its silences over two character times, the share of its time its\n"
      "bytes fill.\n");
  return allRan ? 0 : 1;
}
