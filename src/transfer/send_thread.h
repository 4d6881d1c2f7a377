#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "links/base_link.h"
#include "transfer/device_header.h"
#include "transfer/transfer_clock.h"
#include "transfer/transfer_settings.h"
#include "transfer/transfer_status.h"

namespace transfer {

// The worker that writes one BPR image to the programming adapter: a wake-up
// pattern, the 23-byte device header and the program bytes in paced chunks,
// each step reported through OnProgress. One Prepare is exactly one run; the
// thread sleeps between runs.
class TSendThread {
 public:
  // Reads its nine [ConnectHW] keys from the computer INI file. The worker
  // starts at once but runs nothing until the first Prepare (it is always
  // "created suspended").
  explicit TSendThread(std::shared_ptr<TransferClock> Clock = SystemTransferClock());
  // Ends the worker: a run in progress finishes first.
  ~TSendThread();
  TSendThread(const TSendThread&) = delete;
  TSendThread& operator=(const TSendThread&) = delete;

  // Copies what the run needs from the image and wakes the worker for one
  // run. An image shorter than 16 bytes has no header and trailer: it is
  // refused with tsHwError (value 0) and tsDone, and nothing is written. A
  // Prepare while a run is pending or going is refused with tsHwBusy and
  // tsDone. Returns whether a run was started.
  bool Prepare(std::span<const std::uint8_t> Image);
  // Whether a run is pending or going: until it has ended, a Prepare is
  // refused (its tsDone is reported only once this is false again).
  bool Running() const;
  // Stops the current run before its next chunk or step.
  void Abort();
  // The link runs write to; none gives the idle link. The link left loses
  // its receive handler.
  void SetLink(links::TBaseComm* Link);
  links::TBaseComm& Link() const { return *Link_.load(); }
  // Sets Terminated and wakes the worker, which ends without another run.
  // A run in progress is then over: its pause ends at once, and it stops
  // before its next chunk or step and reports tsDone.
  void Terminate();
  // Waits at most `within` for a run that is pending or going to end; True
  // when the thread is idle.
  bool WaitUntilIdle(std::chrono::milliseconds within);

  SendThreadSettings Settings() const;
  void SetSettings(const SendThreadSettings& Settings);
  // Whether its keys were read at its creation (else they are the defaults).
  bool SettingsRead() const { return settingsRead_; }

  // Called on the worker thread (and, for a refused image, on the caller's);
  // set it before the first Prepare.
  TTransferStatusEvent OnProgress;

 private:
  void Execute();
  void Run();
  void WakeUpAdapter(links::TBaseComm& link);
  void RaiseLines(links::TBaseComm& link);
  void SendBlock(links::TBaseComm& link, std::span<const std::uint8_t> Data, TTransferStatus Code, std::int32_t Value);
  void DoProgress(std::uint32_t Code, std::int32_t Value);
  // The run goes on: neither aborted nor told to terminate.
  bool Going() const { return !Aborted && !stop_.stop_requested(); }
  void Pause(std::uint32_t Milliseconds);

  std::shared_ptr<TransferClock> Clock_;
  std::unique_ptr<links::TBaseComm> IdleLink;
  std::atomic<links::TBaseComm*> Link_;
  std::atomic<bool> Aborted{false};
  std::stop_source stop_;  // requested with Terminate: ends pauses and the run

  mutable std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool wakePending_ = false;
  bool running_ = false;
  bool Terminated = false;
  SendThreadSettings Settings_;
  bool settingsRead_ = false;
  // Written by Prepare only while no run is pending or going.
  TDeviceHeader Header;
  std::vector<std::uint8_t> Payload;
  std::int32_t PayloadLen = 0;

  std::thread worker_;  // last: starts once everything above exists
};

}  // namespace transfer
