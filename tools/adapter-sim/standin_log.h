#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_decoder.h"
#include "run_report.h"

namespace adaptersim {

// The runs that went through the D2XX stand-in (tools/d2xx-standin), read
// from its call log and the bytes it took: each FT_Write with line timing
// says when its bytes were on the line ("line=<start>-<end>"), FT_Purge
// calls are the purges, FT_SetBaudRate and FT_SetDataCharacteristics the
// speed and framing. Log lines may carry the log file's leading time stamp;
// a purge is then placed at its own time, otherwise at the end of the write
// before it. A run also ends where the line was silent for `quietNs`.
std::vector<RunReport> DecodeStandinLog(const std::vector<std::string>& log, const std::vector<std::uint8_t>& written,
                                        RunDecoder::Options options, std::int64_t quietNs);

}  // namespace adaptersim
