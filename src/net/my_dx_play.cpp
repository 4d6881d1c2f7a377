#include "net/my_dx_play.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "config/local_address.h"
#include "net/frame.h"
#include "net/info_codes.h"
#include "net/session_unit.h"
#include "platform/user_name.h"
#include "platform/utf8_text.h"
#include "platform/windows1250.h"

namespace net {

using namespace transfer;

namespace {

// A cancel sent as the session closes gets this long to leave.
constexpr auto kAbortLeadTime = std::chrono::milliseconds(100);

// Hides the notice however the steps after it end.
class HideInfoAtEnd {
 public:
  explicit HideInfoAtEnd(TMyDxPlay& session) : session_(session) {}
  ~HideInfoAtEnd() { session_.HideInfo(); }
  HideInfoAtEnd(const HideInfoAtEnd&) = delete;
  HideInfoAtEnd& operator=(const HideInfoAtEnd&) = delete;

 private:
  TMyDxPlay& session_;
};

}  // namespace

TMyDxPlay::TMyDxPlay(std::unique_ptr<SessionWindows> Windows, bool TimerStarted)
    : Windows_(Windows ? std::move(Windows) : NoSessionWindows()) {
  if (!SendLock) throw std::logic_error("the session unit has not been started");
  Timer_ = std::make_unique<TTimerThread>(false);
  Timer_->OnTimer = [this](int index) { TimerExpired(index); };
  if (TimerStarted) Timer_->Start();
  Server_ = std::make_unique<TServer>();
  Client_ = std::make_unique<TClient>();
  IdleEndpoint = std::make_unique<TBaseSocket>();
  Current_ = IdleEndpoint.get();
  // The responder answers at the session's port, the one SetParams took last.
  SearchServer_ = std::make_unique<TNetSearchServer>([this] { return Port.load(); });
  ResetTransfer();  // its tsDone reaches nobody yet
}

TMyDxPlay::~TMyDxPlay() {
  // Every thread ends before anything that one of them reaches is freed: the
  // timer's expiries send through the endpoints, the endpoints' handlers arm
  // the timers and call back into this session.
  Timer_->Stop();
  Client_->Close();
  Client_->Stop();
  Server_->Close();
  Server_->Stop();
  Timer_.reset();
  Client_.reset();
  Server_.reset();
  IdleEndpoint.reset();
  SearchServer_.reset();
}

void TMyDxPlay::SetParams(const TNetSettings& Settings) {
  Port = Settings.PortTCPIP;
  NetOutTime = Settings.NetOutTime;
  TestTime = Settings.TestTime;
  SyncTime = Settings.SyncTime;
  SyncOutTime = Settings.SyncOutTime;
  PackSize = Settings.PackSize;
  std::lock_guard lock(settingsLock_);
  HostName_ = Settings.HostName;
}

void TMyDxPlay::Connect(bool AsServer, const TNetSettings& Settings) {
  SetParams(Settings);
  OpenSession(AsServer);
}

void TMyDxPlay::OpenSession(bool AsServer) {
  if (AsServer) {
    Client_->Close();
    OpenEndpoint(*Server_, icSessionCreated, icInitError);
    Current_ = Server_.get();
    SearchServer_->SetActive(true);  // whether or not the server listens
  } else {
    SearchServer_->SetActive(false);
    Server_->Close();
    OpenEndpoint(*Client_, icConnected, icSessionNotFound);
    Current_ = Client_.get();
  }
  IsServer_ = AsServer;
  if (Current().IsActive()) EnableTimer(2, true);
}

// An endpoint that is already active is neither opened again nor given new
// settings, and shows no notice.
void TMyDxPlay::OpenEndpoint(TBaseSocket& Endpoint, int ActiveCode, int FailedCode) {
  if (Endpoint.IsActive()) return;
  // A keep-alive still counting belongs to a connection that is gone (a
  // client whose server went away, say). Left to run out during this open,
  // its close would end the session opened in its place; the new session
  // arms its own once it is active.
  EnableTimer(2, false);
  const HideInfoAtEnd hide(*this);
  ShowInfoCode(icCheckSessions);
  PrepareEndpoint(Endpoint);
  Endpoint.Open();  // a client waits here until it is active or its wait has run out
  ShowInfoCode(Endpoint.IsActive() ? ActiveCode : FailedCode);
}

// Each endpoint's messages go to the handler of its own role: what the
// server endpoint delivers comes from clients, whatever role the session
// was last opened in (before the first OpenSession has set it, say).
void TMyDxPlay::PrepareEndpoint(TBaseSocket& Endpoint) {
  Endpoint.SetUserName(GetLocalUserName());
  Endpoint.SetHost(HostName());
  Endpoint.SetPort(Port);
  const bool asServer = &Endpoint == Server_.get();
  Endpoint.SetOnReceive(
      [this, asServer](std::span<const std::uint8_t> data, std::int32_t connId) { ReceiveAs(asServer, data, connId); });
}

void TMyDxPlay::CloseSession() {
  TBaseSocket& current = Current();
  if (!current.IsActive()) return;
  const HideInfoAtEnd hide(*this);
  EnableTimer(2, false);
  if (Sending_ || Receiving_) {
    SendNetMsg(tsUserAbort, 0);
    std::this_thread::sleep_for(kAbortLeadTime);
  }
  ShowInfoCode(icClosing);
  current.Close();
  SearchServer_->SetActive(false);
}

void TMyDxPlay::PostCloseSession() {
  Windows_->RunOnUiThread([this] { CloseSession(); });
}

std::string TMyDxPlay::GetSessionName() const {
  std::string name = HostName();
  return name.empty() ? config::GetLocalIPText() : name;
}

std::string TMyDxPlay::GetLocalUserName() { return platform::CutUtf8(platform::LoginName(), kNameCapacity); }

void TMyDxPlay::EnableTimer(int Index, bool On) {
  switch (Index) {
    case 0:
      Timer_->SetTimer(0, On ? NetOutTime.load() : 0);
      break;
    case 1:
      Timer_->SetTimer(1, On ? TestTime.load() : 0);
      break;
    case 2:
      Timer_->SetTimer(2, On ? (IsServer_ ? SyncTime.load() : SyncOutTime.load()) : 0);
      break;
    default:
      break;
  }
}

void TMyDxPlay::SendNetMsg(TBaseSocket& Through, std::uint32_t Kind, std::int32_t Value) {
  if (Kind > tsNetSyncAnswer || Kind == tsNetData || Kind == tsDone) return;
  TNetMsg msg{.Kind = Kind, .Sender = Through.GetId(), .Target = -1, .Value = Value, .Data = {}};
  std::vector<std::uint8_t> name;
  switch (Kind) {
    case tsRequest:
      name = platform::Windows1250FromUtf8(Through.UserName(), kNameCapacity);
      break;
    case tsHwBusy:
      msg.Target = RefusedId();
      break;
    case tsNetSync:
    case tsNetSyncAnswer:
      break;
    case tsHwHolder:
      name = platform::Windows1250FromUtf8(PeerName(), kNameCapacity);
      break;
    default:
      msg.Target = Peer();
      break;
  }
  msg.Data = name;
  Transmit(Through, BuildNetMsg(msg));
}

void TMyDxPlay::Transmit(TBaseSocket& Through, std::span<const std::uint8_t> Msg) {
  const std::lock_guard lock(*SendLock);
  if (const std::optional<TNetMsg> msg = ReadNetMsg(Msg)) DoMsgSent(*msg);
  Through.Send(Msg);
}

void TMyDxPlay::SocketReceive(std::span<const std::uint8_t> Data, std::int32_t ConnId) {
  ReceiveAs(IsServer_, Data, ConnId);
}

void TMyDxPlay::ReceiveAs(bool AsServer, std::span<const std::uint8_t> Data, std::int32_t ConnId) {
  const std::optional<TNetMsg> msg = ReceivedMessage(AsServer, Data, ConnId);
  if (!msg) return;
  if (AsServer) {
    ServerReceive(*msg);
  } else {
    ClientReceive(*msg);
  }
}

void TMyDxPlay::DoStatus(std::uint32_t Code, std::int32_t Value) {
  const EventGate::Pass pass(hooks_);
  if (pass && OnStatus) OnStatus(this, Code, Value);
}

void TMyDxPlay::DoMsgReceived(const TNetMsg& Msg) {
  if (OnReceiveMsg) {
    TNetMsg copy = Msg;
    OnReceiveMsg(copy);
  }
  DoStatus(Msg.Kind, Msg.Value);
}

void TMyDxPlay::DoMsgSent(const TNetMsg& Msg) {
  if (OnSendMsg) {
    TNetMsg copy = Msg;
    OnSendMsg(copy);
  }
  DoStatus(Msg.Kind | StatusSentFlag, Msg.Value);
}

bool TMyDxPlay::DoData(std::span<const std::uint8_t> Image) {
  const EventGate::Pass pass(hooks_);
  if (!pass || !OnData) return false;
  OnData(Image);
  return true;
}

bool TMyDxPlay::EngineRunGoing() {
  const EventGate::Pass pass(hooks_);
  return pass && SessionManager::HardwareRunning && SessionManager::HardwareRunning();
}

void TMyDxPlay::UnhookEvents() {
  hooks_.Close();
  OnStatus = nullptr;
  OnData = nullptr;
  SessionManager::HardwareRunning = nullptr;
}

void TMyDxPlay::ShowInfo(std::uint32_t Ms, const std::string& Text) { Windows_->ShowInfo(Ms, Text); }

void TMyDxPlay::HideInfo() { Windows_->HideInfo(); }

void TMyDxPlay::ShowInfoCode(int Code) {
  if (OnInfo) OnInfo(Code);
  const std::optional<std::uint32_t> minimum = InfoMinimumMs(Code);
  if (minimum) ShowInfo(*minimum, GetText(Code, GetSessionName()));
}

std::int32_t TMyDxPlay::PacketSize() const { return std::clamp<std::int32_t>(PackSize, 1, kLargestImage); }

void TMyDxPlay::SetConnectTimeout(std::int32_t Milliseconds) {
  Current().ConnectTimeout = static_cast<std::uint32_t>(Milliseconds);
}

std::string TMyDxPlay::PeerName() const {
  std::lock_guard lock(nameLock_);
  return PeerName_;
}

void TMyDxPlay::SetPeerName(std::string Name) {
  std::lock_guard lock(nameLock_);
  PeerName_ = std::move(Name);
}

std::string TMyDxPlay::HostName() const {
  std::lock_guard lock(settingsLock_);
  return HostName_;
}

std::int32_t TMyDxPlay::Peer() const {
  std::lock_guard lock(flowLock_);
  return Peer_;
}

std::int32_t TMyDxPlay::LastStation() const {
  std::lock_guard lock(flowLock_);
  return LastStation_;
}

std::int32_t TMyDxPlay::RefusedId() const {
  std::lock_guard lock(flowLock_);
  return RefusedId_;
}

}  // namespace net
