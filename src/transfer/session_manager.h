#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "transfer/transfer_settings.h"
#include "transfer/status_codes.h"

namespace transfer {

// What the transfer engine relies on from the network session manager. The
// engine creates one through its session factory when a network mode is first
// applied and keeps it to the end; a build without the network session has
// no factory, so the network modes then have no session.
class SessionManager {
 public:
  virtual ~SessionManager() = default;

  // Takes the settings and opens the session as server or client (a client
  // connects only when it is not active already).
  virtual void Connect(bool AsServer, const TNetSettings& Settings) = 0;
  // Does nothing when the session is not active.
  virtual void CloseSession() = 0;
  // Copies the image and starts the client's request.
  virtual void SendImage(std::span<const std::uint8_t> Image) = 0;
  // For tsRequest: claims the hardware for the server's own user; False when
  // it is busy or held for another station. Other codes follow the own run.
  virtual bool LocalStatus(std::uint32_t Code) = 0;
  // Passes a remote run's status to its client.
  virtual void RelayStatus(std::uint32_t Code, std::int32_t Value) = 0;
  // Stops a client's network send.
  virtual void CancelSend() = 0;

  virtual bool IsActive() const = 0;       // the current endpoint is active
  virtual int GetStationCount() const = 0;  // of the current endpoint
  virtual void SetConnectTimeout(std::int32_t Milliseconds) = 0;
  virtual bool Sending() const = 0;
  virtual bool LocalTransfer() const = 0;
  virtual void SetLocalTransfer(bool Value) = 0;
  virtual std::string PeerName() const = 0;
  virtual std::string GetSessionName() const = 0;
  // What the settings dialog's status table shows: whether the session was
  // opened as server, a network transfer is under way, and the hardware is
  // held for the station that programmed it last.
  virtual bool IsServer() const = 0;
  virtual bool Receiving() const = 0;
  virtual bool HwHold() const = 0;

  // After it returns, no handler of OnStatus, OnData or HardwareRunning
  // runs any more: one under way on another thread has ended. The engine
  // calls it before it frees what those handlers reach.
  virtual void UnhookEvents() {
    OnStatus = nullptr;
    OnData = nullptr;
    HardwareRunning = nullptr;
  }

  // Statuses of the session, raised on whatever thread the session runs.
  TTransferStatusEvent OnStatus;
  // A complete image received from a client (server endpoint's thread).
  std::function<void(std::span<const std::uint8_t> Data)> OnData;
  // Whether the engine's transfer thread still has a run pending or going.
  // A server keeps the adapter claimed while it does, whatever its own
  // transfer state says (a step time-out may have reset that): no image and
  // no own send is taken until the run has reported tsDone.
  std::function<bool()> HardwareRunning;
};

}  // namespace transfer
