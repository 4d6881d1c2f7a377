#pragma once

#include <cstdint>
#include <vector>

#include "run_decoder.h"
#include "run_report.h"
#include "write_log.h"

namespace adaptersim {

// The runs that the program's write log shows, read all at once: each
// written byte on a line of `format` (`characterNs` a character), from when
// it was written or the byte before it ended; a flush of the transmit side
// takes back the bytes that had not begun. Looks at the queue are not the
// line's. For a log written on a clock of a test's own, whose times no far
// end could have seen.
std::vector<RunReport> DecodeWriteLog(const std::vector<WriteLog::Record>& records, const LineFormat& format,
                                      std::int64_t characterNs, RunDecoder::Options options);

}  // namespace adaptersim
