/*
 * Turns a RunReport into two text forms and reads one of them back. WriteReadable prints a summary
 * for a person, with times in milliseconds and header bytes in spaced hex. WriteLines prints one
 * "name key=value ..." record per line, with times rounded to microseconds and "-" for absent
 * values. ReadLines parses such a stream: each "run" record starts a new report, and every later
 * record fills in the most recent one. Problem checks the run in a fixed order and names the first
 * failure; Valid and both writers rely on it. Times pass through microseconds, so reading them
 * back loses anything finer.
 */
#include "run_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

namespace adaptersim {

namespace {

// At most this many gaps are listed for a stretch in the readable report; past that, only the
// range of all gap lengths is added.
constexpr std::size_t kGapsShown = 6;

// Gives the names written after "end=" and in the readable line; an enum value outside the four
// cases falls back to "quiet".
const char* EndName(RunEnd end) {
  switch (end) {
    case RunEnd::Complete: return "complete";
    case RunEnd::Quiet: return "quiet";
    case RunEnd::Signal: return "signal";
    case RunEnd::TimeLimit: return "time_limit";
  }
  return "quiet";
}

// Inverse of EndName; any unknown name, including the empty one passed when the key is missing,
// reads as Quiet.
RunEnd EndOf(const std::string& name) {
  for (const RunEnd end : {RunEnd::Complete, RunEnd::Quiet, RunEnd::Signal, RunEnd::TimeLimit}) {
    if (name == EndName(end)) return end;
  }
  return RunEnd::Quiet;
}

// Two decimals, e.g. 1'234'567 ns gives "1.23 ms".
std::string Ms(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", static_cast<double>(ns) / 1e6);
  return text;
}

// Rounds to the nearest microsecond, e.g. 1'499 ns gives "1" and 1'500 ns gives "2"; negative
// values mark "none" and print as "-", which Time reads back as -1.
std::string Us(std::int64_t ns) {
  if (ns < 0) return "-";
  return std::to_string((ns + 500) / 1000);
}

// Two uppercase digits per byte with no separator: the form Bytes parses back.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

// Bytes from `from` up to `to`, clipped to the vector's size, with one space between bytes; the
// buffer holds the space, two digits and the terminator.
std::string Spaced(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  std::string text;
  char digits[4];
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%s%02X", text.empty() ? "" : " ", bytes[i]);
    text += digits;
  }
  return text;
}

std::string Flag(bool on) { return on ? "1" : "0"; }

std::string Optional(const std::optional<bool>& value) { return value ? Flag(*value) : "-"; }

// E.g. flags 0x03 gives "receive and transmit", and flags with neither bit set give "other".
std::string FlushText(std::uint8_t flags) {
  std::string text;
  if (flags & kFlushRead) text = "receive";
  if (flags & kFlushWrite) text += text.empty() ? "transmit" : " and transmit";
  return text.empty() ? "other" : text;
}

// Appends to the current readable line and adds nothing when there are no gaps.
void WriteGaps(std::ostream& out, const Stretch& stretch) {
  if (stretch.gaps.empty()) return;
  out << ", " << stretch.gaps.size() << (stretch.gaps.size() == 1 ? " gap:" : " gaps:");
  for (std::size_t i = 0; i < stretch.gaps.size() && i < kGapsShown; ++i) {
    out << ' ' << Ms(stretch.gaps[i].ns) << " before byte " << stretch.gaps[i].offset;
    // Puts a comma after each listed gap except the last one shown.
    if (i + 1 < stretch.gaps.size() && i + 1 < kGapsShown) out << ',';
  }
  // The shortest and longest are taken over all gaps, not just the ones listed: with 8 gaps, six
  // are listed and then "... (a to b)".
  if (stretch.gaps.size() > kGapsShown) {
    const auto [shortest, longest] = std::minmax_element(stretch.gaps.begin(), stretch.gaps.end(),
                                                         [](const Gap& a, const Gap& b) { return a.ns < b.ns; });
    out << " ... (" << Ms(shortest->ns) << " to " << Ms(longest->ns) << ")";
  }
}

// Splits "name key=value key=value" into the name and its pairs.
std::pair<std::string, std::map<std::string, std::string>> Record(const std::string& line) {
  // Words are split on whitespace. A word without '=' is ignored, a repeated key keeps its last
  // value, and the value runs from the first '=' on.
  std::istringstream words(line);
  std::string name;
  words >> name;
  std::map<std::string, std::string> pairs;
  for (std::string word; words >> word;) {
    const auto equals = word.find('=');
    if (equals != std::string::npos) pairs[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return {name, pairs};
}

// Base 0 lets "0x1A", as WriteLines writes purge flags, read as hex. A missing key, "-" or an
// empty value gives `absent`.
std::int64_t Number(const std::map<std::string, std::string>& pairs, const std::string& key, std::int64_t absent = 0) {
  const auto found = pairs.find(key);
  if (found == pairs.end() || found->second == "-" || found->second.empty()) return absent;
  return std::strtoll(found->second.c_str(), nullptr, 0);
}

// A microsecond field as nanoseconds; missing or "-" gives -1, matching what Us writes for
// negative values.
std::int64_t Time(const std::map<std::string, std::string>& pairs, const std::string& key) {
  const std::int64_t us = Number(pairs, key, -1);
  return us < 0 ? -1 : us * 1000;
}

// Missing or "-" gives no value; "1" gives true and any other text false.
std::optional<bool> OptionalFlag(const std::map<std::string, std::string>& pairs, const std::string& key) {
  const auto found = pairs.find(key);
  if (found == pairs.end() || found->second == "-") return std::nullopt;
  return found->second == "1";
}

// Reads two hex digits per byte; a trailing odd digit is dropped, and an empty string gives no
// bytes.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// Leaves the line open so callers can append "hex=" or "expected=" before the newline; the
// payload's bytes are never written.
void WriteStretch(std::ostream& out, const char* name, const Stretch& stretch) {
  out << name << " bytes=" << stretch.count << " start_us=" << Us(stretch.startNs) << " end_us=" << Us(stretch.endNs)
      << " silence_before_us=" << Us(stretch.silenceBeforeNs) << " longest_silence_us=" << Us(stretch.longestSilenceNs);
}

// Writes every gap, not just the kGapsShown ones, tagged with its block so ReadLines can put it
// back in the right stretch.
void WriteGapLines(std::ostream& out, const char* block, const Stretch& stretch) {
  for (const Gap& gap : stretch.gaps) {
    out << "gap block=" << block << " offset=" << gap.offset << " at_us=" << Us(gap.atNs) << " us=" << Us(gap.ns)
        << "\n";
  }
}

// Gaps and header bytes come from their own records; missing keys leave the count 0 and the times
// -1.
void ReadStretch(Stretch& stretch, const std::map<std::string, std::string>& pairs) {
  stretch.count = static_cast<std::size_t>(Number(pairs, "bytes"));
  stretch.startNs = Time(pairs, "start_us");
  stretch.endNs = Time(pairs, "end_us");
  stretch.silenceBeforeNs = Time(pairs, "silence_before_us");
  stretch.longestSilenceNs = Time(pairs, "longest_silence_us");
}

}  // namespace

// E.g. 8 data bits, parity 'N' and 2 stop bits give "8N2".
std::string LineFormat::Framing() const {
  return std::to_string(dataBits) + parity + std::to_string(stopBits);
}

bool RunReport::Valid() const { return Problem() == "none"; }

// Returns the first failure in this order. An empty framing skips the framing check. Optional
// checks pass while unset (no image or expected byte), because `== false` holds only for a stored
// false.
std::string RunReport::Problem() const {
  const ImageChecks& c = checks;
  if (!framing.empty() && framing != kAdapterFraming) return "line framing " + framing + ", not 8N2";
  if (patternAfterPurge > 0) return "pattern bytes after the purge";
  if (header.count == 0) return "no device header";
  if (!c.headerComplete) return "device header cut short";
  if (!c.trailer) return "header does not begin with the trailer 00 00 03";
  if (!c.signature) return "no \"AVR01\" in the header";
  if (!c.runFlags) return "RunFlags out of form";
  if (c.runFlagsAsExpected == false) return "RunFlags not as expected";
  if (c.speedSpiAsExpected == false) return "SpeedSPI not as expected";
  if (!c.headerSum) return "wrong header sum";
  if (c.headerMatchesImage == false) return "header differs from the image";
  if (c.payloadMatchesImage == false) return "payload differs from the image";
  if (!c.length) return "payload length does not fit WordCount";
  if (!c.dataSum) return "wrong DataSum";
  return "none";
}

std::optional<std::int64_t> RunReport::PurgeToHeaderNs() const {
  // Only when a header came and the first purge was at or before its first byte.
  if (header.count == 0 || purges.empty() || purges.front().atNs > header.startNs) return std::nullopt;
  return header.startNs - purges.front().atNs;
}

// Only when both the header and the payload have bytes.
std::optional<std::int64_t> RunReport::SpanNs() const {
  if (header.count == 0 || payload.count == 0) return std::nullopt;
  return payload.endNs - header.startNs;
}

void WriteReadable(std::ostream& out, const RunReport& run) {
  char line[160];
  // Per-byte time is bits × 1000 / baud ms: 11 bits at 9600 baud give 1.146 ms; a baud of 0 prints
  // 0 instead of dividing.
  std::snprintf(line, sizeof line, "run %d: %" PRIu32 " baud, %s, %d bits a byte (%.3f ms each)%s; ended: %s\n",
                run.number, run.baud, run.framing.c_str(), run.bitsPerByte,
                run.baud ? run.bitsPerByte * 1000.0 / run.baud : 0.0,
                run.speedChanged ? ", speed changed during the run" : "", EndName(run.end));
  out << line;
  if (run.pattern.count > 0) {
    out << "  wake-up pattern  " << run.pattern.count << " bytes"
        << " 5A FF alternating over "
        << Ms(run.pattern.endNs - run.pattern.startNs) << ", longest silence " << Ms(run.pattern.longestSilenceNs);
    if (!run.pattern.gaps.empty()) out << ", " << run.pattern.gaps.size() << " gaps";
    out << "\n";
  } else {
    out << "  wake-up pattern  none\n";
  }
  if (!run.purges.empty()) {
    out << "  purges           ";
    for (std::size_t i = 0; i < run.purges.size(); ++i) {
      const Purge& purge = run.purges[i];
      out << (i ? "; " : "") << "at " << Ms(purge.atNs) << " (" << FlushText(purge.flags);
      if (purge.cut > 0) out << ", " << purge.cut << " pattern bytes cut";
      // A lateNs of -1 means no pattern byte came after the purge, so nothing is added.
      if (purge.lateNs >= 0) out << ", the last reported " << Ms(purge.lateNs) << " after it";
      out << ")";
    }
    out << "\n";
  }
  if (run.patternAfterPurge > 0) {
    out << "  " << run.patternAfterPurge << " pattern bytes came after the purge's turn-around\n";
  }
  if (run.header.count > 0) {
    out << "  silence          " << Ms(run.header.silenceBeforeNs);
    if (const auto afterPurge = run.PurgeToHeaderNs()) out << " (" << Ms(*afterPurge) << " after the purge)";
    // The header is split after its tenth byte; bytes past kDeviceHeaderSize are not shown.
    out << "\n  device header    " << run.header.count << " bytes at " << Ms(run.header.startNs) << ": "
        << Spaced(run.header.bytes, 0, 10) << " | " << Spaced(run.header.bytes, 10, kDeviceHeaderSize);
    WriteGaps(out, run.header);
    out << "\n";
  }
  if (run.payload.count > 0) {
    out << "  silence          " << Ms(run.payload.silenceBeforeNs) << "\n";
    out << "  payload          " << run.payload.count << " bytes over " << Ms(run.payload.endNs - run.payload.startNs);
    if (run.expectedPayload) out << " (" << *run.expectedPayload << " expected)";
    WriteGaps(out, run.payload);
    out << "\n";
  }
  if (const auto span = run.SpanNs()) out << "  header start to payload end  " << Ms(*span) << "\n";
  // WordCount and the sums are printed only once the whole header has arrived.
  if (run.header.count > 0 && run.checks.headerComplete) {
    out << "  WordCount " << run.checks.wordCount << ", header sum " << (run.checks.headerSum ? "ok" : "wrong")
        << ", DataSum " << (run.checks.dataSum ? "ok" : "wrong");
    if (run.checks.payloadMatchesImage) {
      out << ", payload " << (*run.checks.payloadMatchesImage ? "matches" : "differs from") << " the image";
    }
    out << "\n";
  }
  out << "  => " << (run.Valid() ? "a valid image" : "not a valid image: " + run.Problem()) << "\n";
  out.flush();
}

// Records come in a fixed order: run, pattern, its gaps, purges, pattern_after_purge, header, its
// gaps, payload, its gaps, check, result. ReadLines takes no "result" record, since Problem can be
// recomputed from the rest.
void WriteLines(std::ostream& out, const RunReport& run) {
  out << "run number=" << run.number << " baud=" << run.baud << " bits=" << run.bitsPerByte
      << " framing=" << (run.framing.empty() ? "-" : run.framing) << " speed_changed=" << Flag(run.speedChanged)
      << " origin_ns=" << run.originNs << " end=" << EndName(run.end) << "\n";
  WriteStretch(out, "pattern", run.pattern);
  out << "\n";
  WriteGapLines(out, "pattern", run.pattern);
  for (const Purge& purge : run.purges) {
    // Flags are written as "0x.." so Number's base 0 reads them back as hex.
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02X", purge.flags);
    out << "purge at_us=" << Us(purge.atNs) << " flags=" << flags << " cut=" << purge.cut
        << " late_us=" << Us(purge.lateNs) << "\n";
  }
  out << "pattern_after_purge bytes=" << run.patternAfterPurge << "\n";
  WriteStretch(out, "header", run.header);
  out << " hex=" << Hex(run.header.bytes) << "\n";
  WriteGapLines(out, "header", run.header);
  WriteStretch(out, "payload", run.payload);
  out << " expected=" << (run.expectedPayload ? std::to_string(*run.expectedPayload) : "-") << "\n";
  WriteGapLines(out, "payload", run.payload);
  const ImageChecks& c = run.checks;
  out << "check header_complete=" << Flag(c.headerComplete) << " trailer=" << Flag(c.trailer)
      << " signature=" << Flag(c.signature) << " run_flags=" << Flag(c.runFlags)
      << " run_flags_expected=" << Optional(c.runFlagsAsExpected)
      << " speed_spi_expected=" << Optional(c.speedSpiAsExpected) << " header_sum=" << Flag(c.headerSum)
      << " word_count=" << c.wordCount << " length=" << Flag(c.length) << " data_sum=" << Flag(c.dataSum)
      << " header_image=" << Optional(c.headerMatchesImage) << " payload_image=" << Optional(c.payloadMatchesImage)
      << " first_mismatch=" << c.firstMismatch << "\n";
  const auto span = run.SpanNs();
  std::string problem = run.Problem();
  // Spaces become underscores so the problem stays one word when Record splits the line.
  std::replace(problem.begin(), problem.end(), ' ', '_');
  out << "result valid=" << Flag(run.Valid()) << " span_us=" << (span ? Us(*span) : "-") << " problem=" << problem
      << "\n";
  out.flush();
}

// Each record's keys are optional; Number, Time and OptionalFlag supply defaults, so a short line
// still yields a report.
std::vector<RunReport> ReadLines(std::istream& in) {
  std::vector<RunReport> runs;
  for (std::string line; std::getline(in, line);) {
    const auto [name, pairs] = Record(line);
    if (name == "run") {
      RunReport run;
      run.number = static_cast<int>(Number(pairs, "number"));
      run.baud = static_cast<std::uint32_t>(Number(pairs, "baud"));
      run.bitsPerByte = static_cast<int>(Number(pairs, "bits"));
      // "-" stands for an empty framing, which Problem does not check.
      if (pairs.count("framing") && pairs.at("framing") != "-") run.framing = pairs.at("framing");
      run.speedChanged = Number(pairs, "speed_changed") != 0;
      run.originNs = Number(pairs, "origin_ns");
      run.end = EndOf(pairs.count("end") ? pairs.at("end") : "");
      runs.push_back(run);
      continue;
    }
    // Records that come before the first "run" are dropped.
    if (runs.empty()) continue;
    RunReport& run = runs.back();
    if (name == "pattern") {
      ReadStretch(run.pattern, pairs);
    } else if (name == "purge") {
      // Fields in Purge's order: atNs, flags, cut, lateNs.
      run.purges.push_back({Time(pairs, "at_us"), static_cast<std::uint8_t>(Number(pairs, "flags")),
                            static_cast<std::size_t>(Number(pairs, "cut")), Time(pairs, "late_us")});
    } else if (name == "pattern_after_purge") {
      run.patternAfterPurge = static_cast<std::size_t>(Number(pairs, "bytes"));
    } else if (name == "header") {
      ReadStretch(run.header, pairs);
      run.header.bytes = Bytes(pairs.count("hex") ? pairs.at("hex") : "");
    } else if (name == "payload") {
      ReadStretch(run.payload, pairs);
      // -1 marks "expected=-", which leaves expectedPayload unset.
      if (const auto expected = Number(pairs, "expected", -1); expected >= 0) run.expectedPayload = expected;
    } else if (name == "gap") {
      const std::string block = pairs.count("block") ? pairs.at("block") : "";
      // A block other than "pattern" or "header", or a missing one, goes to the payload.
      Stretch& stretch = block == "pattern" ? run.pattern : block == "header" ? run.header : run.payload;
      stretch.gaps.push_back({static_cast<std::size_t>(Number(pairs, "offset")), Time(pairs, "at_us"), Time(pairs, "us")});
    } else if (name == "check") {
      ImageChecks& c = run.checks;
      c.headerComplete = Number(pairs, "header_complete") != 0;
      c.trailer = Number(pairs, "trailer") != 0;
      c.signature = Number(pairs, "signature") != 0;
      c.runFlags = Number(pairs, "run_flags") != 0;
      c.runFlagsAsExpected = OptionalFlag(pairs, "run_flags_expected");
      c.speedSpiAsExpected = OptionalFlag(pairs, "speed_spi_expected");
      c.headerSum = Number(pairs, "header_sum") != 0;
      c.wordCount = static_cast<std::uint16_t>(Number(pairs, "word_count"));
      c.length = Number(pairs, "length") != 0;
      c.dataSum = Number(pairs, "data_sum") != 0;
      c.headerMatchesImage = OptionalFlag(pairs, "header_image");
      c.payloadMatchesImage = OptionalFlag(pairs, "payload_image");
      c.firstMismatch = Number(pairs, "first_mismatch", -1);
    }
  }
  return runs;
}

}  // namespace adaptersim
