#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace adaptersim {

// The device header: the BPR trailer, "AVR01", RunFlags, SpeedSPI and the
// BPR header.
inline constexpr std::size_t kDeviceHeaderSize = 23;

// How the line carries a byte: its speed and framing.
struct LineFormat {
  std::uint32_t baud = 0;
  int dataBits = 8;
  char parity = 'N';  // N(one), O(dd), E(ven), M(ark) or S(pace)
  int stopBits = 2;   // 1 or 2 (two with five data bits are one and a half; counted as 2)

  int BitsPerByte() const { return 1 + dataBits + (parity != 'N' ? 1 : 0) + stopBits; }
  // "8N2": data bits, parity, stop bits.
  std::string Framing() const;
  bool operator==(const LineFormat&) const = default;
};

// The framing of the adapter's line: 8 data bits, no parity, 2 stop bits.
inline constexpr const char* kAdapterFraming = "8N2";

// Purge flags as packet mode reports them: the far end flushed what it had
// received (read) or what it had not yet sent (write).
inline constexpr std::uint8_t kFlushRead = 0x01;
inline constexpr std::uint8_t kFlushWrite = 0x02;

// A silence inside a stretch: before the byte at `offset`, from `atNs` on
// (relative to the run's first byte), `ns` long.
struct Gap {
  std::size_t offset = 0;
  std::int64_t atNs = 0;
  std::int64_t ns = 0;
  bool operator==(const Gap&) const = default;
};

// Bytes that belong together on the line (the wake-up pattern, the header,
// the payload). Times are relative to the run's first byte.
struct Stretch {
  std::size_t count = 0;
  std::vector<std::uint8_t> bytes;   // the header's always; the payload's while decoding
  std::int64_t startNs = 0;          // start bit of the first byte
  std::int64_t endNs = 0;            // last stop bit of the last byte
  std::int64_t silenceBeforeNs = -1; // since the run's byte before it; -1: none
  std::int64_t longestSilenceNs = 0; // between two of its bytes
  std::vector<Gap> gaps;             // silences above the gap threshold
};

struct Purge {
  std::int64_t atNs = 0;  // relative to the run's first byte
  std::uint8_t flags = 0;
  // Pattern bytes written before the purge that the line did not carry
  // before it: discarded, or reported after it.
  std::size_t cut = 0;
  // How long after the purge the last pattern byte reported after it began;
  // -1: none came after it.
  std::int64_t lateNs = -1;
};

// What the header and payload say about themselves, and how they compare
// with the image the run should carry (when one was given).
struct ImageChecks {
  bool headerComplete = false;
  bool trailer = false;    // 00 00 03
  bool signature = false;  // "AVR01"
  bool runFlags = false;   // bit 7 set, bits 2-6 clear
  // RunFlags and SpeedSPI against the bytes the run was to carry, when given.
  std::optional<bool> runFlagsAsExpected;
  std::optional<bool> speedSpiAsExpected;
  bool headerSum = false;
  std::uint16_t wordCount = 0;
  bool length = false;     // 2 x WordCount payload bytes, or one more
  bool dataSum = false;
  std::optional<bool> headerMatchesImage;
  std::optional<bool> payloadMatchesImage;
  std::int64_t firstMismatch = -1;  // payload offset where it first differs from the image
};

enum class RunEnd : std::uint8_t {
  Complete,   // every byte the image promises came
  Quiet,      // the line fell silent
  Signal,     // the simulator was told to end
  TimeLimit,  // the simulator's time ran out
};

// One run as it came over the line: from its first byte to its end.
struct RunReport {
  int number = 0;
  std::uint32_t baud = 0;
  int bitsPerByte = 0;
  std::string framing;  // "8N2"
  bool speedChanged = false;
  std::int64_t originNs = 0;  // CLOCK_MONOTONIC of the run's first byte
  Stretch pattern;  // 5A FF 5A FF ..., the bytes not kept
  std::vector<Purge> purges;
  // Pattern bytes that came after the purge later than its turn-around:
  // written after the purge, not overtaken by its report.
  std::size_t patternAfterPurge = 0;
  Stretch header;
  Stretch payload;
  std::optional<std::size_t> expectedPayload;  // from the image
  ImageChecks checks;
  RunEnd end = RunEnd::Quiet;

  bool Valid() const;
  // Why the run is not a valid image; "none" when it is.
  std::string Problem() const;
  // From the run's first purge (the one that ends the pattern) to the
  // header's first byte.
  std::optional<std::int64_t> PurgeToHeaderNs() const;
  // From the header's first byte to the payload's last.
  std::optional<std::int64_t> SpanNs() const;
};

// The short report for a person.
void WriteReadable(std::ostream& out, const RunReport& run);
// One record a line ("pattern bytes=262 start_us=0 ..."), for programs.
void WriteLines(std::ostream& out, const RunReport& run);
// The runs of a stream of such lines; other records are skipped.
std::vector<RunReport> ReadLines(std::istream& in);

}  // namespace adaptersim
