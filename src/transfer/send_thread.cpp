#include "transfer/send_thread.h"

#include <algorithm>

#include "bpr/bpr_image.h"
#include "platform/thread_priority.h"

namespace transfer {

namespace {

constexpr std::uint32_t kWakeUpMs = 150;
constexpr std::uint32_t kAfterPurgeMs = 10;
constexpr std::uint32_t kAfterBlockMs = 20;
constexpr std::uint8_t kWakeUpPattern[] = {0x5A, 0xFF};

}  // namespace

TSendThread::TSendThread(std::shared_ptr<TransferClock> Clock)
    : Clock_(std::move(Clock)), IdleLink(std::make_unique<links::TBaseComm>()), Link_(IdleLink.get()) {
  settingsRead_ = LoadSettings(Settings_);
  worker_ = std::thread([this] { Execute(); });
}

TSendThread::~TSendThread() {
  Terminate();
  if (worker_.joinable()) worker_.join();
}

void TSendThread::Terminate() {
  {
    std::lock_guard lock(lock_);
    Terminated = true;
  }
  stop_.request_stop();
  wake_.notify_all();
}

bool TSendThread::WaitUntilIdle(std::chrono::milliseconds within) {
  std::unique_lock lock(lock_);
  return idle_.wait_for(lock, within, [this] { return !wakePending_ && !running_; });
}

SendThreadSettings TSendThread::Settings() const {
  std::lock_guard lock(lock_);
  return Settings_;
}

void TSendThread::SetSettings(const SendThreadSettings& Settings) {
  std::lock_guard lock(lock_);
  Settings_ = Settings;
}

bool TSendThread::Prepare(std::span<const std::uint8_t> Image) {
  if (Image.size() < bpr::kBprFrameSize) {
    DoProgress(tsHwError, 0);
    DoProgress(tsDone, 0);
    return false;
  }
  {
    std::unique_lock lock(lock_);
    if (Terminated) return false;
    if (wakePending_ || running_) {
      // A run is still going (its window may have closed by its count-down):
      // the new image is not taken, and its sender is told so.
      lock.unlock();
      DoProgress(tsHwBusy, 0);
      DoProgress(tsDone, 0);
      return false;
    }
    Header = TDeviceHeader::FromImage(Image, Settings_.RunAfterSend, Settings_.SpeedSPI);
    const auto program = Image.subspan(bpr::kBprHeaderSize, Image.size() - bpr::kBprFrameSize);
    Payload.assign(program.begin(), program.end());
    PayloadLen = static_cast<std::int32_t>(Payload.size());
    wakePending_ = true;
  }
  wake_.notify_one();
  return true;
}

bool TSendThread::Running() const {
  std::lock_guard lock(lock_);
  return wakePending_ || running_;
}

void TSendThread::Abort() { Aborted = true; }

void TSendThread::SetLink(links::TBaseComm* Link) {
  links::TBaseComm* next = Link != nullptr ? Link : IdleLink.get();
  links::TBaseComm* previous = Link_.load();
  if (next == previous) return;
  previous->SetOnReceive({});
  Link_ = next;
}

void TSendThread::DoProgress(std::uint32_t Code, std::int32_t Value) {
  if (OnProgress) OnProgress(this, Code, Value);
}

void TSendThread::Execute() {
  platform::AskHighestPriorityForThisThread();
  for (;;) {
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return wakePending_ || Terminated; });
      if (Terminated) return;
      wakePending_ = false;
      running_ = true;
    }
    Run();
    // tsDone means "ready": whoever has seen it may Prepare the next image at
    // once, so the thread is free before it is reported.
    {
      std::lock_guard lock(lock_);
      running_ = false;
    }
    idle_.notify_all();
    DoProgress(tsDone, 0);
  }
}

// One run up to, but not including, its closing tsDone.
void TSendThread::Run() {
  links::TBaseComm& link = Link();
  Aborted = false;
  if (!link.IsOpen()) {
    DoProgress(tsNoPort, 0);
    Aborted = true;
  }
  if (Going()) WakeUpAdapter(link);
  link.Purge(true, true);
  Pause(kAfterPurgeMs);
  link.SetFlowControl(links::TFlowControl::fcDtrDsr);
  RaiseLines(link);
  if (Going()) {
    const auto header = Header.Bytes();
    SendBlock(link, header, tsReset, PayloadLen);
    Pause(kAfterBlockMs);
  }
  if (Going()) {
    SendBlock(link, Payload, tsData, 0);
    if (Going()) {
      DoProgress(tsData, PayloadLen);
      DoProgress(tsRunning, PayloadLen);
    }
    Pause(kAfterBlockMs);
  }
  Aborted = false;
}

void TSendThread::Pause(std::uint32_t Milliseconds) { Clock_->PauseUnlessStopped(Milliseconds, stop_.get_token()); }

void TSendThread::RaiseLines(links::TBaseComm& link) {
  if (link.GetKind() != links::TLinkKind::lkCOM) return;
  link.SetDTR(true);
  link.SetRTS(true);
}

// 0x5A, 0xFF, each its own write, for 150 ms without flow control; the test
// comes before each pair, so the last pair starts within the 150 ms.
void TSendThread::WakeUpAdapter(links::TBaseComm& link) {
  link.SetFlowControl(links::TFlowControl::fcNone);
  RaiseLines(link);
  const std::uint32_t start = Clock_->Ticks();
  while (Clock_->Ticks() - start < kWakeUpMs) {
    for (const std::uint8_t byte : kWakeUpPattern) link.WriteByte(byte);
  }
}

// One block in chunks of BufferLen bytes. After each chunk that began more
// than ReplyTime ms after the last pacing point: a status and a pause.
void TSendThread::SendBlock(links::TBaseComm& link, std::span<const std::uint8_t> Data, TTransferStatus Code,
                            std::int32_t Value) {
  const SendThreadSettings settings = Settings();
  const auto chunk = static_cast<std::size_t>(std::max(settings.BufferLen, 1));
  DoProgress(Code, Value);
  std::uint32_t T0 = Clock_->Ticks();
  std::size_t Offset = 0;
  link.ClearError();
  while (Going() && Offset < Data.size()) {
    const std::uint32_t Now = Clock_->Ticks();
    const std::size_t n = std::min(Data.size() - Offset, chunk);
    link.WriteBuffer(Data.subspan(Offset, n));
    Offset += n;
    const auto reached = static_cast<std::int32_t>(Offset + 1);
    if (link.TakeError()) {
      DoProgress(tsHwError, reached);
      Aborted = true;
      break;
    }
    if (Now - T0 > static_cast<std::uint32_t>(settings.ReplyTime)) {
      DoProgress(Code, Code == tsReset ? Value : reached);
      if (settings.SleepTime != 0) Pause(static_cast<std::uint32_t>(settings.SleepTime));
      T0 = Clock_->Ticks();
    }
  }
}

}  // namespace transfer
