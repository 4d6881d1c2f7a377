#include "simulator.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "platform/serial_line.h"

namespace adaptersim {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMsNs = 1'000'000;
// The longest the loop sleeps in one wait: a run's end by silence and the
// time limit are noticed no later than this.
constexpr std::int64_t kLongestWaitNs = 50 * kMsNs;
constexpr std::size_t kReadSize = 4096;
// With the write log, bytes settle this long after they began: a flush is
// logged once the program's call has returned, a little after the moment it
// names, and may still cut bytes that began after that moment.
constexpr std::int64_t kLogSettleNs = 20 * kMsNs;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Simulator::Simulator(platform::PseudoTerminal& pty, const SimOptions& options, RunDecoder::Options decoding,
                     RunSink& sink)
    : pty_(pty), options_(options), sink_(sink), decoder_(std::move(decoding)) {
  speed_ = LineSpeed();
  if (options.writeLog) writeLog_.emplace(*options.writeLog);
}

Simulator::Speed Simulator::LineSpeed() const {
  const auto line = pty_.Line();
  if (!line) return speed_;
  platform::LineSettings settings;
  settings.baudRate = line->baudRate;
  settings.dataBits = line->dataBits;
  settings.parity = line->parity;
  // Two stop bits with five data bits are one and a half.
  settings.stopBits = !line->twoStopBits    ? platform::StopBits::One
                      : line->dataBits == 5 ? platform::StopBits::OneAndHalf
                                            : platform::StopBits::Two;
  static constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
  const LineFormat format{line->baudRate, line->dataBits, kParityLetters[static_cast<int>(line->parity)],
                          line->twoStopBits ? 2 : 1};
  return {format, platform::CharacterTimeNs(settings)};
}

void Simulator::Run(const volatile std::sig_atomic_t& stop) {
  std::array<std::uint8_t, kReadSize> buffer{};
  const std::int64_t startNs = NowNs();
  if (options_.timeLimitSeconds) endAtNs_ = startNs + static_cast<std::int64_t>(*options_.timeLimitSeconds * 1e9);
  while (stop == 0 && !Done()) {
    std::int64_t now = NowNs();
    if (endAtNs_ && now >= *endAtNs_) {
      FeedAll();
      if (decoder_.InRun()) Emit(RunEnd::TimeLimit);
      break;
    }
    if (decoder_.InRun() && !clock_.LastPendingStart() &&
        now - decoder_.LastActivityNs() >= std::int64_t{options_.quietMs} * kMsNs) {
      Emit(RunEnd::Quiet);
      continue;
    }
    const auto packet = pty_.ReadPacket(buffer, std::chrono::milliseconds(WaitMs(now)));
    now = NowNs();
    using Kind = platform::PseudoTerminal::PacketKind;
    switch (packet.kind) {
      case Kind::Data:
        if (writeLog_) break;  // the log says what was written, and when
        speed_ = LineSpeed();
        clock_.Take(std::span(buffer).first(packet.count), now, speed_.characterNs);
        break;
      case Kind::Control:
        if (!writeLog_) TakeFlush(packet.control, now);
        break;
      case Kind::Hangup:
        // The simulator holds the device side itself, so this is a line in
        // trouble; look again a little later rather than at once.
        std::this_thread::sleep_for(10ms);
        break;
      case Kind::Nothing:
        break;
    }
    if (writeLog_) {
      TakeLog();
      Feed(now - kLogSettleNs);
    } else {
      Feed(now);
    }
  }
  if (stop != 0 && decoder_.InRun()) {
    FeedAll();
    Emit(RunEnd::Signal);
  }
}

// At the end: everything the program has written, whenever it began.
void Simulator::FeedAll() {
  if (writeLog_) TakeLog();
  Feed(std::numeric_limits<std::int64_t>::max());
}

// The writes and flushes the program has logged since the last look.
void Simulator::TakeLog() {
  writeLog_->Refresh();
  bool speedRead = false;  // the line as it is now serves every write of this look
  while (auto record = writeLog_->Next()) {
    if (record->look) continue;  // the queue the program saw, not the line
    if (record->flush) {
      TakeFlush(record->flags, record->atNs);
    } else {
      if (!std::exchange(speedRead, true)) speed_ = LineSpeed();
      clock_.Take(record->bytes, record->atNs, speed_.characterNs);
    }
  }
}

// A flush of what the program received or had not yet sent. Bytes the line
// clock holds back that had not begun by then never reach the line.
void Simulator::TakeFlush(std::uint8_t flags, std::int64_t nowNs) {
  if ((flags & (kFlushRead | kFlushWrite)) == 0) return;
  Feed(nowNs);
  const std::size_t cut = (flags & kFlushWrite) != 0 ? clock_.Flush(nowNs) : 0;
  decoder_.OnPurge(nowNs, flags, cut);
}

void Simulator::Feed(std::int64_t beforeNs) {
  for (const TimedByte& byte : clock_.Settle(beforeNs)) {
    if (Done()) return;  // bytes after the last run asked for are of no interest
    decoder_.OnByte(byte, speed_.format);
    if (decoder_.Complete()) Emit(RunEnd::Complete);
  }
}

void Simulator::Emit(RunEnd end) { sink_.Take(decoder_.Finish(end)); }

bool Simulator::Done() const { return options_.runs && sink_.Runs() >= *options_.runs; }

int Simulator::WaitMs(std::int64_t nowNs) const {
  std::int64_t wait = kLongestWaitNs;
  if (const auto pending = clock_.LastPendingStart()) {
    // Wake once the bytes held back have all begun, so that they settle.
    wait = std::min(wait, *pending - nowNs + kMsNs + (writeLog_ ? kLogSettleNs : 0));
  } else if (decoder_.InRun()) {
    wait = std::min(wait, decoder_.LastActivityNs() + std::int64_t{options_.quietMs} * kMsNs - nowNs);
  }
  if (endAtNs_) wait = std::min(wait, *endAtNs_ - nowNs);
  return static_cast<int>(std::clamp<std::int64_t>((wait + kMsNs - 1) / kMsNs, 0, kLongestWaitNs / kMsNs));
}

}  // namespace adaptersim
