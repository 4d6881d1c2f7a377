#include "standin_log.h"

#include <cstdlib>
#include <optional>

namespace adaptersim {

namespace {

// The call without the log file's time stamp, and the stamp if there was one.
std::pair<std::string, std::optional<std::int64_t>> Unstamped(const std::string& line) {
  const auto space = line.find(' ');
  // A stamp is only a leading run of digits ending at the first space, so "12 FT_Open(0) = 0"
  // gives {"FT_Open(0) = 0", 12}, while a line starting with a space or a letter comes back whole.
  if (space == std::string::npos || space == 0 || line.find_first_not_of("0123456789") != space) return {line, {}};
  return {line.substr(space + 1), std::strtoll(line.c_str(), nullptr, 10)};
}

bool Calls(const std::string& call, const char* name) { return call.rfind(name, 0) == 0; }

// The numbers of "name(h1, a, b, c) = status ...": the arguments after the handle.
std::vector<std::int64_t> Arguments(const std::string& call) {
  std::vector<std::int64_t> numbers;
  const auto open = call.find('(');
  const auto close = call.find(')');
  if (open == std::string::npos || close == std::string::npos) return numbers;
  // Starts at the first comma after "(", so the handle is skipped, and base 0 also reads "0x" hex:
  // "FT_SetBaudRate(h1, 9600) = 0" gives {9600}.
  std::size_t at = call.find(',', open);
  while (at != std::string::npos && at < close) {
    numbers.push_back(std::strtoll(call.c_str() + at + 1, nullptr, 0));
    at = call.find(',', at + 1);
  }
  return numbers;
}

std::int64_t Field(const std::string& call, const std::string& key, std::int64_t absent) {
  const auto at = call.find(" " + key + "=");
  if (at == std::string::npos) return absent;
  return std::strtoll(call.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

std::vector<RunReport> DecodeStandinLog(const std::vector<std::string>& log, const std::vector<std::uint8_t>& written,
                                        RunDecoder::Options options, std::int64_t quietNs) {
  RunDecoder decoder(std::move(options));
  std::vector<RunReport> runs;
  // What an FTDI device starts with: 9600 baud, 8 data bits, no parity, 1 stop bit.
  LineFormat format{9600, 8, 'N', 1};
  std::size_t used = 0;
  std::int64_t lastEndNs = 0;
  for (const std::string& line : log) {
    const auto [call, stampNs] = Unstamped(line);
    const auto arguments = Arguments(call);
    if (Calls(call, "FT_SetBaudRate(") && arguments.size() == 1) {
      format.baud = static_cast<std::uint32_t>(arguments[0]);
    } else if (Calls(call, "FT_SetDataCharacteristics(") && arguments.size() == 3) {
      // Word length, stop bits (0: one, 2: two), parity (0 none, 1 odd, 2 even, 3 mark, 4 space).
      static constexpr char kParityLetters[] = "NOEMS";
      format.dataBits = static_cast<int>(arguments[0]);
      format.stopBits = arguments[1] == 2 ? 2 : 1;
      format.parity = arguments[2] >= 0 && arguments[2] <= 4 ? kParityLetters[arguments[2]] : '?';
    } else if (Calls(call, "FT_Purge(") && arguments.size() == 1 && call.find(") = 0") != std::string::npos) {
      const std::uint8_t flags = (arguments[0] & 1 ? kFlushRead : 0) | (arguments[0] & 2 ? kFlushWrite : 0);
      // Only purges that returned 0 count. A purge sits at its stamp or at the end of the previous
      // write, whichever is later, so it never lands among bytes already fed.
      decoder.OnPurge(stampNs ? std::max(*stampNs, lastEndNs) : lastEndNs, flags, 0);
    } else if (Calls(call, "FT_Write(")) {
      const std::int64_t count = Field(call, "written", 0);
      const auto line = call.find(" line=");
      if (count <= 0 || line == std::string::npos) continue;
      char* dash = nullptr;
      const std::int64_t start = std::strtoll(call.c_str() + line + 6, &dash, 10);
      const std::int64_t end = std::strtoll(dash + 1, nullptr, 10);
      // Integer division spreads the line time evenly: start 1000, end 4000 and count 3 give bytes
      // at 1000-2000, 2000-3000 and 3000-4000.
      const std::int64_t each = (end - start) / count;
      for (std::int64_t k = 0; k < count && used < written.size(); ++k) {
        const TimedByte byte{written[used++], start + k * each, start + (k + 1) * each};
        // A gap longer than `quietNs` since the decoder's last activity closes the open run as
        // Quiet before this byte is fed.
        if (decoder.InRun() && byte.startNs - decoder.LastActivityNs() > quietNs) runs.push_back(decoder.Finish(RunEnd::Quiet));
        decoder.OnByte(byte, format);
        if (decoder.Complete()) runs.push_back(decoder.Finish(RunEnd::Complete));
      }
      lastEndNs = end;
    }
  }
  if (decoder.InRun()) runs.push_back(decoder.Finish(RunEnd::Quiet));
  return runs;
}

}  // namespace adaptersim
