/*
 * Each call the engine makes is added to a mutex-guarded list or count, which tests read back as
 * copies. The public fields decide what the queries answer and are read without taking the mutex.
 * SendImage, CancelSend and SetConnectTimeout record nothing. Sending always reports false.
 */
#pragma once

// A stand-in for the network session manager as the engine and the main
// window see it: it records what they call and answers from its fields.
// Header-only, so the tests that use it need no network code.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transfer/session_manager.h"

namespace testsupport {

class FakeSession : public transfer::SessionManager {
 public:
  bool active = false;
  int stations = 0;
  bool grantsHardware = true;  // LocalStatus(tsRequest)
  std::string peerName;
  std::string sessionName;
  bool isServer = false;
  bool receiving = false;
  bool hwHold = false;

  void Connect(bool AsServer, const transfer::TNetSettings& Settings) override {
    std::lock_guard lock(mutex_);
    connects_.push_back({AsServer, Settings});
  }
  void CloseSession() override {
    std::lock_guard lock(mutex_);
    ++closes_;
  }
  void SendImage(std::span<const std::uint8_t>) override {}
  bool LocalStatus(std::uint32_t Code) override {
    Record(local_, Code, 0);
    // Every code is recorded with value 0. Only tsRequest can be refused, and only when
    // grantsHardware is false.
    return Code != transfer::tsRequest || grantsHardware;
  }
  void RelayStatus(std::uint32_t Code, std::int32_t Value) override { Record(relayed_, Code, Value); }
  void CancelSend() override {}
  bool IsActive() const override { return active; }
  int GetStationCount() const override { return stations; }
  void SetConnectTimeout(std::int32_t) override {}
  bool Sending() const override { return false; }
  bool LocalTransfer() const override { return localTransfer_; }
  // Unlike the other queries, LocalTransfer answers with what the program last set rather than
  // with a test field.
  void SetLocalTransfer(bool Value) override { localTransfer_ = Value; }
  std::string PeerName() const override { return peerName; }
  std::string GetSessionName() const override { return sessionName; }
  bool IsServer() const override { return isServer; }
  bool Receiving() const override { return receiving; }
  bool HwHold() const override { return hwHold; }

  using Calls = std::vector<std::pair<std::uint32_t, std::int32_t>>;
  // Copies taken under the lock, so a test can read while another thread is still recording.
  Calls Local() const { return Copy(local_); }
  Calls Relayed() const { return Copy(relayed_); }

  struct ConnectCall {
    bool AsServer;
    transfer::TNetSettings Settings;
  };
  std::vector<ConnectCall> Connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }
  int Closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

 private:
  // Shared by LocalStatus and RelayStatus so both lists fill under the one mutex.
  void Record(Calls& calls, std::uint32_t code, std::int32_t value) {
    std::lock_guard lock(mutex_);
    calls.emplace_back(code, value);
  }
  Calls Copy(const Calls& calls) const {
    std::lock_guard lock(mutex_);
    return calls;
  }

  mutable std::mutex mutex_;
  Calls local_;
  Calls relayed_;
  std::vector<ConnectCall> connects_;
  int closes_ = 0;
  bool localTransfer_ = false;
};

}  // namespace testsupport
