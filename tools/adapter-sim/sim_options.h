#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace adaptersim {

enum class DsrLevel : std::uint8_t { High, Low };

// What the command line asks for (see README.md).
struct SimOptions {
  int port = 1;                                        // COM<port>
  std::optional<std::filesystem::path> portsFolder;    // default: the program's own ports folder
  std::optional<std::filesystem::path> image;          // BPR image every run should carry
  std::optional<int> runs;                             // end after this many runs
  std::optional<double> timeLimitSeconds;              // end after this long
  int quietMs = 1000;                                  // a run ends after this much silence
  std::optional<double> gapMs;                         // silences inside a block above this are gaps
                                                       // (default: two character times)
  std::optional<std::uint8_t> runFlags;                // the RunFlags byte every run must carry
  std::optional<std::uint8_t> speedSpi;                // the SpeedSPI byte every run must carry
  std::optional<DsrLevel> dsr;                         // hold DSR through the modem shim's lines file
  std::optional<std::filesystem::path> modemLines;     // that file (default $MODEM_SHIM_LINES)
  std::optional<std::filesystem::path> report;         // machine-readable lines; "-" = standard output
  std::optional<std::filesystem::path> ready;          // created once the port link exists
  std::optional<std::filesystem::path> saveFolder;     // run<N>.header and run<N>.payload
  std::optional<std::filesystem::path> writeLog;       // the program's writes, as the outq shim logs them
  std::optional<std::filesystem::path> standinLog;     // decode the D2XX stand-in's log instead
  std::optional<std::filesystem::path> standinWritten; // and the bytes it took
  bool realtime = true;                                // ask for real-time scheduling
  bool help = false;
};

struct ParsedOptions {
  SimOptions options;
  std::string error;  // empty when the command line was understood
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

const char* Usage();

}  // namespace adaptersim
