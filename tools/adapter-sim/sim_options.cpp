#include "sim_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace adaptersim {

namespace {

// The whole text must be consumed, so "12ms" fails. Floating types go through strtod and reject
// empty text; integers go through from_chars, which fails on empty text, a sign '+' or leading
// spaces.
template <typename Number>
bool Read(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  if constexpr (std::is_floating_point_v<Number>) {
    char* stop = nullptr;
    value = static_cast<Number>(std::strtod(text.c_str(), &stop));
    return !text.empty() && stop == end;
  } else {
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
  }
}

// A byte in any base that strtoul takes (0xA5, 165).
bool ReadByte(const std::string& text, std::optional<std::uint8_t>& value) {
  char* stop = nullptr;
  const unsigned long number = std::strtoul(text.c_str(), &stop, 0);
  // strtoul takes any base, e.g. "0xA5" or "165". A leading '-' is refused because strtoul would
  // wrap it to a large value, and anything above 0xFF is refused.
  if (text.empty() || text[0] == '-' || stop != text.data() + text.size() || number > 0xFF) return false;
  value = static_cast<std::uint8_t>(number);
  return true;
}

}  // namespace

// One literal made of adjacent strings, with static storage, so the caller owns nothing.
const char* Usage() {
  return "usage: adapter-sim [options]\n"
         "The programming adapter's side of a serial line, on a pseudo-terminal linked as COM<n>.\n"
         "  --port N             link the line as COM<N> (default 1)\n"
         "  --ports-folder DIR   folder of the COM links (default $XDG_CONFIG_HOME/Korvel/ports)\n"
         "  --image FILE         the BPR image every run should carry (default: check a run against\n"
         "                       its own WordCount and DataSum)\n"
         "  --runs N             end after N runs\n"
         "  --time-limit S       end after S seconds\n"
         "  --quiet MS           a run ends after MS ms of silence (default 1000)\n"
         "  --gap MS             silences above MS ms inside the pattern, header or payload are gaps\n"
         "                       (default: two character times)\n"
         "  --run-flags N        the RunFlags byte every header must carry (0x80 to 0x83)\n"
         "  --speed-spi N        the SpeedSPI byte every header must carry\n"
         "  --dsr high|low       hold DSR high or low through the modem shim's lines file\n"
         "  --modem-lines FILE   that file (default $MODEM_SHIM_LINES)\n"
         "  --report FILE        also write the report as machine-readable lines to FILE\n"
         "                       ('-': on standard output, instead of the readable report)\n"
         "  --ready FILE         create FILE, holding the device path, once the COM link exists\n"
         "  --save DIR           write each run's bytes to DIR/run<N>.header and DIR/run<N>.payload\n"
         "  --write-log FILE     time bytes from when the program handed them over, as the output-queue\n"
         "                       shim logs its writes (OUTQ_SHIM_WRITES)\n"
         "  --no-realtime        do not ask for real-time scheduling\n"

         "  --standin-log FILE --standin-written FILE\n"
         "                       no line: report the runs that went through the D2XX stand-in, from\n"
         "                       its FTSTANDIN_LOG and FTSTANDIN_WRITTEN files (line timing on)\n"
         "Exit status: 0 when every run was a valid image (and --runs came), 1 otherwise, 2 on a\n"
         "usage or set-up error.\n";
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  SimOptions& o = parsed.options;
  using Setter = std::function<bool(const std::string&)>;
  // Stores the path before checking it and refuses an empty value. The setter holds a reference
  // into `parsed`, so the map must not outlive this call.
  const auto path = [](std::optional<std::filesystem::path>& field) {
    return Setter([&field](const std::string& value) {
      field = value;
      return !value.empty();
    });
  };
  // The comma forms such as `(o.runs = n, true)` store only after the range check passes, so
  // "--runs 0" leaves o.runs unset. --port and --quiet read straight into their fields, so a bad
  // value is stored even though it is refused.
  const std::map<std::string, Setter> valued = {
      {"--port", [&](const std::string& v) { return Read(v, o.port) && o.port >= 1 && o.port <= 256; }},
      {"--ports-folder", path(o.portsFolder)},
      {"--image", path(o.image)},
      {"--runs", [&](const std::string& v) { int n = 0; return Read(v, n) && n >= 1 && (o.runs = n, true); }},
      {"--time-limit",
       [&](const std::string& v) { double s = 0; return Read(v, s) && s > 0 && (o.timeLimitSeconds = s, true); }},
      {"--quiet", [&](const std::string& v) { return Read(v, o.quietMs) && o.quietMs >= 1; }},
      {"--gap", [&](const std::string& v) { double ms = 0; return Read(v, ms) && ms >= 0 && (o.gapMs = ms, true); }},
      {"--run-flags", [&](const std::string& v) { return ReadByte(v, o.runFlags); }},
      {"--speed-spi", [&](const std::string& v) { return ReadByte(v, o.speedSpi); }},
      {"--dsr",
       [&](const std::string& v) {
         // Any other text leaves dsr as it was and fails.
         if (v == "high") o.dsr = DsrLevel::High;
         if (v == "low") o.dsr = DsrLevel::Low;
         return v == "high" || v == "low";
       }},
      {"--modem-lines", path(o.modemLines)},
      {"--report", path(o.report)},
      {"--ready", path(o.ready)},
      {"--save", path(o.saveFolder)},
      {"--write-log", path(o.writeLog)},
      {"--standin-log", path(o.standinLog)},
      {"--standin-written", path(o.standinWritten)},
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    // These are matched before the '=' split, so "--help=1" is reported as the unknown option
    // "--help".
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--no-realtime") {
      o.realtime = false;
      continue;
    }
    std::optional<std::string> value;
    // "--port=3" gives the name "--port" and the value "3"; "--port=" gives an empty value, which
    // each setter then refuses.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto setter = valued.find(name);
    if (setter == valued.end()) {
      parsed.error = "unknown option " + name;
      return parsed;
    }
    if (!value) {
      // The value is missing only when the option is the last argument.
      if (i + 1 == arguments.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      // The next argument is taken as the value even if it begins with "--".
      value = arguments[++i];
    }
    if (!setter->second(*value)) {
      parsed.error = "bad value for " + name + ": " + *value;
      return parsed;
    }
  }
  // Checked only after every argument was read; the options parsed so far are still returned.
  if (o.standinLog.has_value() != o.standinWritten.has_value()) {
    parsed.error = "--standin-log and --standin-written go together";
  }
  return parsed;
}

}  // namespace adaptersim
