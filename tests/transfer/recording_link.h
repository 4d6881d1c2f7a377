#pragma once

// A link that records every call the transfer side makes, writes into
// memory, and charges each written byte to a fake clock, so that pacing can
// be checked exactly.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "links/base_link.h"
#include "transfer/transfer_clock.h"

namespace testsupport {

// Time in microseconds; Ticks reports whole milliseconds. Pauses advance it.
class FakeClock : public transfer::TransferClock {
 public:
  std::uint32_t Ticks() override {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(now_us_ / 1000);
  }
  void Pause(std::uint32_t ms) override {
    {
      std::lock_guard lock(mutex_);
      now_us_ += std::uint64_t{ms} * 1000;
      pauses_.push_back(ms);
    }
    if (onPause) onPause(ms);
  }
  // Called after each pause with its length (set it before the run).
  std::function<void(std::uint32_t ms)> onPause;
  void Advance(std::uint64_t us) {
    std::lock_guard lock(mutex_);
    now_us_ += us;
  }
  void SetNowMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    now_us_ = std::uint64_t{ms} * 1000;
  }
  std::vector<std::uint32_t> Pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  std::mutex mutex_;
  std::uint64_t now_us_ = 0;
  std::vector<std::uint32_t> pauses_;
};

class RecordingLink : public links::TBaseComm {
 public:
  explicit RecordingLink(FakeClock& clock, links::TLinkKind kind = links::TLinkKind::lkCOM)
      : clock_(clock), kind_(kind) {}

  // Each written byte costs this many microseconds of fake time.
  std::uint64_t usPerByte = 1000;
  // The first this many chunks cost no time (keeps the header block from
  // reaching a pacing point when a test looks at the program block).
  int freeChunks = 0;
  bool open = true;
  // Whether the one-byte writes of the wake-up pattern take nothing.
  bool failWakeUp = false;
  // Called before each Write with its 1-based number among the writes of
  // more than one byte (the chunks); returns how many bytes it takes.
  std::function<std::size_t(int chunk, std::size_t size)> chunkResult;
  // Called before every write.
  std::function<void()> beforeWrite;

  std::uint32_t Write(std::span<const std::uint8_t> Buffer) override {
    if (beforeWrite) beforeWrite();
    std::size_t taken = Buffer.size();
    std::lock_guard lock(mutex_);
    bool free = false;
    if (Buffer.size() > 1 || inBlocks_) {
      inBlocks_ = true;
      ++chunks_;
      if (chunkResult) taken = chunkResult(chunks_, Buffer.size());
      chunkSizes_.push_back(Buffer.size());
      free = chunks_ <= freeChunks;
    } else {
      ++wakeUpBytes_;
      if (failWakeUp) taken = 0;
    }
    written_.insert(written_.end(), Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(taken));
    calls_.push_back("Write " + std::to_string(Buffer.size()));
    if (!free) clock_.Advance(usPerByte * Buffer.size());
    return static_cast<std::uint32_t>(taken);
  }
  bool IsOpen() override { return open; }
  links::TLinkKind GetKind() override { return kind_; }
  void SetFlowControl(links::TFlowControl value) override {
    Record(value == links::TFlowControl::fcNone ? "Flow none" : "Flow dtrdsr");
    links::TBaseComm::SetFlowControl(value);
  }
  void Purge(bool rx, bool tx) override { Record(std::string("Purge ") + (rx ? "rx" : "") + (tx ? "tx" : "")); }
  void SetDTR(bool on) override { Record(on ? "DTR on" : "DTR off"); }
  void SetRTS(bool on) override { Record(on ? "RTS on" : "RTS off"); }

  // The calls other than writes, in order.
  std::vector<std::string> Controls() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> controls;
    for (const auto& call : calls_) {
      if (call.rfind("Write", 0) != 0) controls.push_back(call);
    }
    return controls;
  }
  std::vector<std::uint8_t> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<std::size_t> ChunkSizes() {
    std::lock_guard lock(mutex_);
    return chunkSizes_;
  }
  int WakeUpBytes() {
    std::lock_guard lock(mutex_);
    return wakeUpBytes_;
  }

 private:
  void Record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  FakeClock& clock_;
  links::TLinkKind kind_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::uint8_t> written_;
  std::vector<std::size_t> chunkSizes_;
  int chunks_ = 0;
  int wakeUpBytes_ = 0;
  bool inBlocks_ = false;
};

}  // namespace testsupport
