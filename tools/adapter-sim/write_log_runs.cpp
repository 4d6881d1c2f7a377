/*
 * Replays a whole write log through a LineClock into one RunDecoder. Writes are queued on the
 * clock. Before each flush, the bytes settled by then are decoded, so the flush only touches bytes
 * not yet begun.
 */
#include "write_log_runs.h"

#include <limits>
#include <utility>

#include "line_clock.h"

namespace adaptersim {

std::vector<RunReport> DecodeWriteLog(const std::vector<WriteLog::Record>& records, const LineFormat& format,
                                      std::int64_t characterNs, RunDecoder::Options options) {
  RunDecoder decoder(std::move(options));
  LineClock line;
  std::vector<RunReport> runs;
  const auto settleBefore = [&](std::int64_t beforeNs) {
    for (const TimedByte& byte : line.Settle(beforeNs)) {
      decoder.OnByte(byte, format);
      if (decoder.Complete()) runs.push_back(decoder.Finish(RunEnd::Complete));
    }
  };
  for (const WriteLog::Record& record : records) {
    if (record.look) continue;
    if (!record.flush) {
      line.Take(record.bytes, record.atNs, characterNs);
      continue;
    }
    settleBefore(record.atNs);
    const std::size_t cut = (record.flags & kFlushWrite) != 0 ? line.Flush(record.atNs) : 0;
    decoder.OnPurge(record.atNs, record.flags, cut);
  }
  // Settling up to the largest time drains every byte left on the clock.
  settleBefore(std::numeric_limits<std::int64_t>::max());
  if (decoder.InRun()) runs.push_back(decoder.Finish(RunEnd::Quiet));
  return runs;
}

}  // namespace adaptersim
