#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/base_socket.h"
#include "net/client_endpoint.h"
#include "net/event_gate.h"
#include "net/net_msg.h"
#include "net/net_search_server.h"
#include "net/server_endpoint.h"
#include "net/session_windows.h"
#include "net/timer_thread.h"
#include "transfer/session_manager.h"
#include "transfer/status_codes.h"
#include "transfer/transfer_settings.h"

namespace net {

// Called with an info code before its notice is shown.
using TInfoEvent = std::function<void(int Code)>;

// The session manager: the network side of the transfer engine. It owns a
// server and a client endpoint (one of them current per session, the idle
// endpoint before the first), the server-search responder and a timer
// thread with three timers; it opens, closes and names the session and
// speaks the session protocol, one message per frame, whose kinds are the
// transfer status codes.
//
// Threads: the user-interface thread opens and closes sessions and reads the
// state; the endpoints' threads handle received messages; the transfer,
// timer and endpoint threads send. Sending is serialised by SendLock; each
// step of the transfer flow runs whole under flowLock_ (flags the windows
// read are atomic besides). Worker threads reach the windows only through
// RunOnUiThread.
class TMyDxPlay final : public transfer::SessionManager {
 public:
  // Needs the session unit started (SendLock). Without windows the notices
  // go nowhere. A timer that is not started ticks only when Timer().Tick()
  // is called (tests drive the time-outs so).
  explicit TMyDxPlay(std::unique_ptr<SessionWindows> Windows = nullptr, bool TimerStarted = true);
  // Ends every thread of the session before anything they use is freed.
  ~TMyDxPlay() override;
  TMyDxPlay(const TMyDxPlay&) = delete;
  TMyDxPlay& operator=(const TMyDxPlay&) = delete;

  // Opening and closing (user-interface thread).
  void SetParams(const transfer::TNetSettings& Settings);
  void Connect(bool AsServer, const transfer::TNetSettings& Settings) override;
  void OpenSession(bool AsServer);
  void CloseSession() override;
  // CloseSession on the user-interface thread, from a worker thread; does not wait.
  void PostCloseSession();
  std::string GetSessionName() const override;
  // The login name of the process's user, cut to 255 bytes.
  static std::string GetLocalUserName();
  void EnableTimer(int Index, bool On);

  // Messages, through the current endpoint.
  void SendNetMsg(std::uint32_t Kind, std::int32_t Value) { SendNetMsg(Current(), Kind, Value); }
  void SendCmd(std::uint32_t Kind) { SendNetMsg(Kind, 0); }
  // Reports a built message as sent and sends it through the current
  // endpoint, under SendLock.
  void Transmit(std::span<const std::uint8_t> Msg) { Transmit(Current(), Msg); }
  // The same through a given endpoint, whose id is the sender. The flow
  // answers through the endpoint of its own role, which is the one that
  // delivered what it answers: a server takes requests from the moment it
  // listens, before the session has made it current.
  void SendNetMsg(TBaseSocket& Through, std::uint32_t Kind, std::int32_t Value);
  void Transmit(TBaseSocket& Through, std::span<const std::uint8_t> Msg);
  // The endpoints' OnReceive: one frame payload and the id of the
  // connection that delivered it.
  void SocketReceive(std::span<const std::uint8_t> Data, std::int32_t ConnId);
  // SocketReceive in a given role (SocketReceive takes the role of the
  // session last opened).
  void ReceiveAs(bool AsServer, std::span<const std::uint8_t> Data, std::int32_t ConnId);
  void DoStatus(std::uint32_t Code, std::int32_t Value);
  void DoMsgReceived(const TNetMsg& Msg);
  void DoMsgSent(const TNetMsg& Msg);
  // Raises OnData with a received image; whether a handler took it.
  bool DoData(std::span<const std::uint8_t> Image);

  // The info window's notices (shown by the session's windows).
  void ShowInfo(std::uint32_t Ms, const std::string& Text);
  void HideInfo();
  void ShowInfoCode(int Code);

  // The transfer flow.
  void SendImage(std::span<const std::uint8_t> Image) override;
  void CancelSend() override;
  void RelayStatus(std::uint32_t Code, std::int32_t Value) override;
  bool LocalStatus(std::uint32_t Code) override;
  void ResetTransfer();
  void TimerExpired(int Index);
  void ServerReceive(const TNetMsg& Msg);
  void ClientReceive(const TNetMsg& Msg);
  void SendNextPacket();
  // Image bytes per data packet: PackSize, but never more than a frame
  // that every station accepts can carry.
  std::int32_t PacketSize() const;

  // State that the engine and the windows read.
  TBaseSocket& Current() const { return *Current_.load(); }
  bool IsActive() const override { return Current().IsActive(); }
  int GetStationCount() const override { return Current().GetStationCount(); }
  void SetConnectTimeout(std::int32_t Milliseconds) override;
  bool Sending() const override { return Sending_; }
  bool LocalTransfer() const override { return LocalTransfer_; }
  void SetLocalTransfer(bool Value) override { LocalTransfer_ = Value; }
  std::string PeerName() const override;
  bool IsServer() const override { return IsServer_; }
  bool Receiving() const override { return Receiving_; }
  bool HwHold() const override { return HwHold_; }
  bool RequestPending() const { return RequestPending_; }
  std::int32_t Peer() const;
  std::int32_t LastStation() const;
  void UnhookEvents() override;

  TServer& Server() const { return *Server_; }
  TClient& Client() const { return *Client_; }
  TTimerThread& Timer() const { return *Timer_; }
  TNetSearchServer& SearchServer() const { return *SearchServer_; }

  // Hooks that nothing in the program sets (tests observe through them).
  TInfoEvent OnInfo;
  TNetMsgEvent OnReceiveMsg;
  TNetMsgEvent OnSendMsg;

 private:
  void PrepareEndpoint(TBaseSocket& Endpoint);
  void OpenEndpoint(TBaseSocket& Endpoint, int ActiveCode, int FailedCode);
  std::string HostName() const;
  std::int32_t RefusedId() const;
  // The flow's steps (called under flowLock_).
  void Refuse(std::int32_t Station);
  bool FromPeer(const TNetMsg& Msg) const;
  void AcceptRequest(const TNetMsg& Msg);
  void TakeNetData(const TNetMsg& Msg);
  void TakeNetSent(const TNetMsg& Msg);
  void FailTransfer();
  void EndTransfer();
  void StartHold();
  void EndHold();
  bool ClientTransferUnderWay() const { return RequestPending_ || Sending_; }
  void ReportLostTransfer(bool WasUnderWay);
  // Whether the engine's transfer thread still has a run pending or going.
  bool EngineRunGoing();
  void SetPeerName(std::string Name);

  std::unique_ptr<SessionWindows> Windows_;  // the info window and the way to the UI thread
  std::unique_ptr<TBaseSocket> IdleEndpoint;
  std::unique_ptr<TClient> Client_;
  std::unique_ptr<TServer> Server_;
  std::unique_ptr<TNetSearchServer> SearchServer_;
  std::unique_ptr<TTimerThread> Timer_;
  std::atomic<TBaseSocket*> Current_{nullptr};
  EventGate hooks_;  // OnStatus and OnData, until UnhookEvents

  // Settings (SetParams); a running timer keeps its period until armed again.
  mutable std::mutex settingsLock_;
  std::string HostName_;
  std::atomic<std::uint16_t> Port{0};
  std::atomic<std::int32_t> NetOutTime{1000};
  std::atomic<std::int32_t> TestTime{5000};
  std::atomic<std::int32_t> SyncTime{1000};
  std::atomic<std::int32_t> SyncOutTime{5000};
  std::atomic<std::int32_t> PackSize{1000};

  // Role and transfer state.
  std::atomic<bool> IsServer_{false};
  std::atomic<bool> LocalTransfer_{false};
  std::atomic<bool> Receiving_{false};
  std::atomic<bool> Sending_{false};
  std::atomic<bool> RequestPending_{false};
  std::atomic<bool> HwHold_{false};
  // The transfer flow's state. A step of the flow may report, send and hand
  // over an image, and the engine's handlers may come back with a status on
  // the same thread, hence a recursive lock. Order: flowLock_, then SendLock.
  mutable std::recursive_mutex flowLock_;  // guards everything below but PeerName_
  std::vector<std::uint8_t> RxBuf;         // server: exactly the announced image size
  std::size_t RxCount = 0;
  std::vector<std::uint8_t> TxBuf;  // client: the copy being sent, empty once tsNetSent is out
  std::int32_t TxSize = 0;
  std::size_t TxPos = 0;
  std::int32_t RefusedId_ = 0;
  std::int32_t LastStation_ = -1;
  std::int32_t Peer_ = -1;
  mutable std::mutex nameLock_;
  std::string PeerName_;  // UTF-8, from at most 255 Windows-1250 bytes on the wire
};

}  // namespace net
