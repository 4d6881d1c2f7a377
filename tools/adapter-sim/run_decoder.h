#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "line_clock.h"
#include "run_report.h"

namespace adaptersim {

// Splits what comes over the line into runs and each run into the wake-up
// pattern (5A FF alternating), the purges, the 23-byte device header and the
// payload, and checks the header and payload: against their own WordCount
// and DataSum, and against the BPR image the run should carry when one is
// given.
//
// A run begins with the first byte after the last run. The first byte that
// does not continue the pattern's alternation begins the header; pattern
// bytes that come after the purge are counted with it (see OnByte), and the
// silence before the header counts from the last of them. A header that went on with the alternation would lose its first
// bytes to the pattern - a BPR image's begins with its trailer, 00 00 03. With an image the
// run is complete once its last payload byte has come; otherwise the caller
// ends it when the line falls silent (an odd last byte is not counted in
// WordCount, so only silence tells that no more follows).
class RunDecoder {
 public:
  struct Options {
    std::optional<std::vector<std::uint8_t>> image;  // a BPR image of at least 16 bytes
    // Silences inside a block longer than this are gaps; by default two
    // character times of the run's line.
    std::optional<std::int64_t> gapThresholdNs{};
    // The RunFlags and SpeedSPI bytes each run's header must carry, when known.
    std::optional<std::uint8_t> runFlags{};
    std::optional<std::uint8_t> speedSpi{};
  };

  // How long after a purge pattern bytes written before it may still come:
  // the byte on the line and the one handed over ahead of it (two character
  // times), and the kernel's hand-over of bytes that the purge report
  // overtook (kHandOverNs).
  static constexpr std::int64_t kHandOverNs = 2'000'000;

  explicit RunDecoder(Options options);

  // The next byte on the line and the line's speed and framing for it.
  void OnByte(const TimedByte& byte, const LineFormat& format);
  // A flush by the far end; `cut` bytes it had written never reached the line.
  // Outside a run it is of no interest.
  void OnPurge(std::int64_t atNs, std::uint8_t flags, std::size_t cut);

  bool InRun() const { return phase_ != Phase::Idle; }
  // Every byte the image promises has come.
  bool Complete() const;
  // The last byte's end or purge of the run in progress (CLOCK_MONOTONIC).
  std::int64_t LastActivityNs() const { return lastActivityNs_; }

  // Ends the run in progress and returns its report; the next byte begins
  // the next run.
  RunReport Finish(RunEnd end);

 private:
  enum class Phase : std::uint8_t { Idle, Pattern, Header, Payload };

  void Begin(const TimedByte& byte, const LineFormat& format);
  // A pattern byte that came after the run's first purge.
  void AddLatePatternByte(const TimedByte& byte);
  void Add(Stretch& stretch, const TimedByte& byte, bool keepBytes);
  void Check(RunReport& run) const;

  Options options_;
  LineFormat format_;
  std::int64_t gapThresholdNs_ = 0;      // of the run in progress
  std::int64_t purgeTurnAroundNs_ = 0;   // of the run in progress
  int runs_ = 0;
  Phase phase_ = Phase::Idle;
  bool purgedInPattern_ = false;
  std::size_t patternTurn_ = 0;  // pattern bytes so far, timed or not
  std::int64_t lastEndNs_ = 0;       // relative to the run's first byte
  std::int64_t lastActivityNs_ = 0;  // absolute
  RunReport run_;
};

}  // namespace adaptersim
