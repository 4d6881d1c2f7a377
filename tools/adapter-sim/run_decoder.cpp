/*
 * Decodes runs byte by byte in phases: a byte while Idle calls Begin, OnByte routes each byte to
 * the pattern, header or payload stretch through Add, which times it relative to the run's first
 * byte, OnPurge records flushes, and Finish moves the report out, fills its checks through Check
 * and returns to Idle.
 */
#include "run_decoder.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

#include "bpr/bpr_image.h"

namespace adaptersim {

namespace {

constexpr std::uint8_t kPatternFirst = 0x5A;
constexpr std::uint8_t kPatternSecond = 0xFF;
constexpr std::uint8_t kSignature[] = {'A', 'V', 'R', '0', '1'};
constexpr std::size_t kTrailerAt = 0;
constexpr std::size_t kSignatureAt = 3;
constexpr std::size_t kRunFlagsAt = 8;
constexpr std::uint8_t kRunFlagsForm = 0x7C;   // bits 2-6, always clear
constexpr std::size_t kSpeedSpiAt = 9;
constexpr std::size_t kBprHeaderAt = 10;
constexpr std::int64_t kDefaultCharacterNs = 1'000'000;  // a line whose speed is not known

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  // Accumulates in unsigned and truncates, so the sum is taken modulo 256: bytes FF and 02 sum to
  // 01.
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

}  // namespace

RunDecoder::RunDecoder(Options options) : options_(std::move(options)) {}

void RunDecoder::Begin(const TimedByte& byte, const LineFormat& format) {
  run_ = RunReport{};
  run_.number = ++runs_;
  run_.baud = format.baud;
  run_.bitsPerByte = format.BitsPerByte();
  run_.framing = format.Framing();
  run_.originNs = byte.startNs;
  format_ = format;
  // One character time from the run's framing: 10 bits at 9600 baud gives 1,041,666 ns, hence a
  // default gap threshold of 2,083,332 ns and a purge turn-around of 4,083,332 ns.
  const std::int64_t characterNs =
      format.baud > 0 ? format.BitsPerByte() * std::int64_t{1'000'000'000} / format.baud : kDefaultCharacterNs;
  gapThresholdNs_ = options_.gapThresholdNs.value_or(2 * characterNs);
  purgeTurnAroundNs_ = 2 * characterNs + kHandOverNs;
  // The frame part of the image is not sent as payload; an image of exactly kBprFrameSize bytes
  // expects none.
  if (options_.image) run_.expectedPayload = options_.image->size() - bpr::kBprFrameSize;
  purgedInPattern_ = false;
  patternTurn_ = 0;
  lastEndNs_ = 0;
  // Only a first byte of 5A starts a pattern; any other first byte begins the header at once.
  phase_ = byte.value == kPatternFirst ? Phase::Pattern : Phase::Header;
}

void RunDecoder::OnByte(const TimedByte& byte, const LineFormat& format) {
  if (phase_ == Phase::Idle) {
    Begin(byte, format);
  } else if (format != format_) {
    run_.speedChanged = true;
  }
  lastActivityNs_ = byte.endNs;
  if (phase_ == Phase::Pattern) {
    const std::uint8_t expected = patternTurn_ % 2 == 0 ? kPatternFirst : kPatternSecond;
    // Once a purge has come during the pattern, any 5A or FF is a late pattern byte whatever its
    // turn, since the purge may have broken the alternation; the first other byte begins the
    // header.
    if (purgedInPattern_ && (byte.value == kPatternFirst || byte.value == kPatternSecond)) {
      AddLatePatternByte(byte);
      return;
    }
    if (byte.value == expected && !purgedInPattern_) {
      Add(run_.pattern, byte, false);
      ++patternTurn_;
      return;
    }
    // The byte that broke the alternation falls through and becomes the header's first byte.
    phase_ = Phase::Header;
  }
  if (phase_ == Phase::Header) {
    Add(run_.header, byte, true);
    if (run_.header.count == kDeviceHeaderSize) phase_ = Phase::Payload;
    return;
  }
  Add(run_.payload, byte, true);
}

// Written before the purge, but reported after it: packet mode reports a
// purge ahead of bytes not yet read, and the kernel may still be handing
// over bytes written just before it. The purge may also have dropped some of
// them, so the alternation can break here. They are counted with the purge
// that ended the pattern, and the silence before the header counts from the
// last of them. One that comes later than the purge's turn-around was
// written after the purge.
void RunDecoder::AddLatePatternByte(const TimedByte& byte) {
  // The front purge is the one that set purgedInPattern_: purges are recorded only inside a run,
  // and the flag is set only while the run is still in its pattern.
  Purge& purge = run_.purges.front();
  ++purge.cut;
  // How long after the purge this byte began, both in the run's time.
  const std::int64_t late = byte.startNs - run_.originNs - purge.atNs;
  purge.lateNs = std::max(purge.lateNs, late);
  if (late > purgeTurnAroundNs_) ++run_.patternAfterPurge;
  lastEndNs_ = std::max(lastEndNs_, byte.endNs - run_.originNs);
}

void RunDecoder::OnPurge(std::int64_t atNs, std::uint8_t flags, std::size_t cut) {
  // Purges outside a run are dropped; inside one the time is stored relative to the run's first
  // byte, while LastActivityNs stays absolute.
  if (phase_ == Phase::Idle) return;
  run_.purges.push_back({atNs - run_.originNs, flags, cut});
  lastActivityNs_ = std::max(lastActivityNs_, atNs);
  if (phase_ == Phase::Pattern) purgedInPattern_ = true;
}

bool RunDecoder::Complete() const {
  // Without an image there is no expected payload, so a run is never complete and only silence
  // ends it.
  return phase_ == Phase::Payload && run_.expectedPayload && run_.payload.count >= *run_.expectedPayload;
}

void RunDecoder::Add(Stretch& stretch, const TimedByte& byte, bool keepBytes) {
  const std::int64_t start = byte.startNs - run_.originNs;
  const std::int64_t silence = start - lastEndNs_;
  if (stretch.count == 0) {
    stretch.startNs = start;
    const bool first = run_.pattern.count + run_.header.count + run_.payload.count == 0;
    // The run's very first byte has no silence before it, recorded as -1; the first byte of a
    // later stretch records the silence since the stretch before, and gaps are looked for only
    // inside a stretch.
    stretch.silenceBeforeNs = first ? -1 : silence;
  } else {
    stretch.longestSilenceNs = std::max(stretch.longestSilenceNs, silence);
    // A gap records the index of the byte after it, where the silence began and how long it
    // lasted.
    if (silence > gapThresholdNs_) stretch.gaps.push_back({stretch.count, lastEndNs_, silence});
  }
  lastEndNs_ = byte.endNs - run_.originNs;
  stretch.endNs = lastEndNs_;
  ++stretch.count;
  if (keepBytes) stretch.bytes.push_back(byte.value);
}

void RunDecoder::Check(RunReport& run) const {
  ImageChecks& c = run.checks;
  const auto& header = run.header.bytes;
  const auto& payload = run.payload.bytes;
  c.headerComplete = header.size() == kDeviceHeaderSize;
  // Header fields are read at fixed offsets, so a short header is checked no further.
  if (!c.headerComplete) return;
  const bpr::TBprTrailer trailer;
  c.trailer = std::equal(trailer.Bytes.begin(), trailer.Bytes.end(), header.begin() + kTrailerAt);
  c.signature = std::equal(std::begin(kSignature), std::end(kSignature), header.begin() + kSignatureAt);
  c.runFlags = (header[kRunFlagsAt] & 0x80) != 0 && (header[kRunFlagsAt] & kRunFlagsForm) == 0;
  if (options_.runFlags) c.runFlagsAsExpected = header[kRunFlagsAt] == *options_.runFlags;
  if (options_.speedSpi) c.speedSpiAsExpected = header[kSpeedSpiAt] == *options_.speedSpi;
  const auto bpr = bpr::TBprHeader::FromBytes(std::span(header).subspan<kBprHeaderAt, bpr::kBprHeaderSize>());
  c.headerSum = bpr.HeaderSum == bpr.ComputeHeaderSum();
  c.wordCount = bpr.WordCount;
  const std::size_t counted = 2 * std::size_t{bpr.WordCount};
  // An odd last byte is not covered by WordCount: for WordCount 4 a payload of 8 or 9 bytes has
  // the right length, and DataSum covers the first 8.
  c.length = payload.size() == counted || payload.size() == counted + 1;
  c.dataSum = payload.size() >= counted && Sum(std::span(payload).first(counted)) == bpr.DataSum;
  if (!options_.image) return;
  const std::vector<std::uint8_t>& image = *options_.image;
  const auto program = std::span(image).subspan(bpr::kBprHeaderSize, image.size() - bpr::kBprFrameSize);
  // The image's last three bytes are compared with the header's first three and the image's start
  // with the BPR header inside it; a failed signature fails the match as well.
  c.headerMatchesImage = c.signature && std::equal(image.end() - 3, image.end(), header.begin() + kTrailerAt) &&
                         std::equal(image.begin(), image.begin() + bpr::kBprHeaderSize, header.begin() + kBprHeaderAt);
  const auto [differs, _] = std::mismatch(program.begin(), program.end(), payload.begin(), payload.end());
  // A shorter payload that matches as far as it goes gives its own length as the first mismatch, a
  // longer one the program's length; a full match gives -1.
  const auto firstMismatch = static_cast<std::int64_t>(differs - program.begin());
  c.payloadMatchesImage = payload.size() == program.size() && differs == program.end();
  c.firstMismatch = *c.payloadMatchesImage ? -1 : firstMismatch;
}

RunReport RunDecoder::Finish(RunEnd end) {
  RunReport run = std::move(run_);
  run.end = end;
  Check(run);
  // Going Idle makes the next OnByte call Begin, while the run number keeps counting across runs.
  phase_ = Phase::Idle;
  run_ = RunReport{};
  return run;
}

}  // namespace adaptersim
