// The session's transfer flow: a client sends its image in acknowledged
// packets, the server accepts or refuses the request, checks the image,
// hands it to its engine and relays the engine's run back; the server's own
// user claims the adapter through LocalStatus, and the adapter stays held
// for the station that programmed it last for TestTime.
#include <algorithm>

#include "net/frame.h"
#include "net/my_dx_play.h"
#include "platform/windows1250.h"

namespace net {

using namespace transfer;

namespace {

// The name a message carries: at most 255 bytes of it, read as Windows-1250.
std::string NameOf(const TNetMsg& Msg) {
  return platform::Utf8FromWindows1250(Msg.Data.first(std::min(Msg.Data.size(), kNameCapacity)));
}

}  // namespace

// --- client ---------------------------------------------------------------

void TMyDxPlay::SendImage(std::span<const std::uint8_t> Image) {
  const std::lock_guard lock(flowLock_);
  if (RequestPending_ || Sending_) return;
  TxPos = 0;
  TxBuf.assign(Image.begin(), Image.end());
  TxSize = static_cast<std::int32_t>(std::min<std::size_t>(TxBuf.size(), INT32_MAX));
  if (TxBuf.empty()) return;
  RequestPending_ = true;
  EnableTimer(0, true);
  SendNetMsg(Client(), tsRequest, TxSize);
}

// One packet at a time (stop and wait): the next PackSize bytes at most, in
// a message that is always PackSize + 20 bytes long; once every byte has
// been acknowledged, tsNetSent with the checksum, and the copy goes.
void TMyDxPlay::SendNextPacket() {
  const std::lock_guard lock(flowLock_);
  const auto packSize = static_cast<std::size_t>(PacketSize());
  const std::size_t count = std::min(TxBuf.size() - std::min(TxPos, TxBuf.size()), packSize);
  if (count > 0) {
    const TNetMsg msg{.Kind = tsNetData,
                      .Sender = Client().GetId(),
                      .Target = Peer_,
                      .Value = static_cast<std::int32_t>(TxPos + count),
                      .Data = std::span<const std::uint8_t>(TxBuf).subspan(TxPos, count)};
    TxPos += count;
    Transmit(Client(), BuildNetMsg(msg, kNetMsgHeaderSize + packSize));
    return;
  }
  SendNetMsg(Client(), tsNetSent, DataChecksum(TxBuf));
  TxBuf.clear();
  TxBuf.shrink_to_fit();
}

void TMyDxPlay::CancelSend() {
  const std::lock_guard lock(flowLock_);
  if (!Sending_) return;  // a request still unanswered stays pending
  SendNetMsg(Client(), tsUserAbort, 0);
  EndTransfer();
}

void TMyDxPlay::ClientReceive(const TNetMsg& Msg) {
  const std::lock_guard lock(flowLock_);
  const std::int32_t ownId = Client().GetId();
  const bool toMe = Msg.Target == ownId;
  switch (Msg.Kind) {
    case tsAck:
      if (!toMe) return;
      if (RequestPending_) {
        RequestPending_ = false;
        Peer_ = Msg.Sender;
      }
      // After tsNetSent no copy is left to send from: a late ack is dropped.
      if (Msg.Sender != Peer_ || TxBuf.empty()) return;
      Sending_ = true;
      DoMsgReceived(Msg);
      SendNextPacket();
      EnableTimer(0, true);
      return;
    case tsReset:
    case tsData:
      if (!toMe || Msg.Sender != Peer_) return;
      DoMsgReceived(Msg);
      EnableTimer(0, true);
      return;
    case tsHwError:
    case tsRunning:
    case tsNoPort:
    case tsNetError:
      if (!toMe || Msg.Sender != Peer_) return;
      EndTransfer();  // tsDone first, so that the window shows the final code last
      DoMsgReceived(Msg);
      return;
    case tsHwBusy:
      if (!toMe) return;  // no Peer is known yet to compare the sender with
      EndTransfer();
      DoMsgReceived(Msg);
      return;
    case tsNetSync:
      EnableTimer(2, true);
      SendNetMsg(Client(), tsNetSyncAnswer, 0);
      return;
    case tsHwHolder:
      SetPeerName(NameOf(Msg));
      DoMsgReceived(Msg);
      return;
    default:
      return;
  }
}

// --- server ---------------------------------------------------------------

void TMyDxPlay::ServerReceive(const TNetMsg& Msg) {
  const std::lock_guard lock(flowLock_);
  switch (Msg.Kind) {
    case tsRequest:
      AcceptRequest(Msg);
      return;
    case tsNetData:
      if (FromPeer(Msg)) TakeNetData(Msg);
      return;
    case tsNetSent:
      if (FromPeer(Msg)) TakeNetSent(Msg);
      return;
    case tsUserAbort:
      if (!FromPeer(Msg)) return;
      DoMsgReceived(Msg);  // the engine aborts its run
      EndTransfer();
      return;
    default:
      return;  // tsNetSyncAnswer included
  }
}

void TMyDxPlay::AcceptRequest(const TNetMsg& Msg) {
  // A size outside what an image can be is refused before anything is
  // allocated or any hold is touched.
  if (Msg.Value < kSmallestImage || Msg.Value > kLargestImage) return Refuse(Msg.Sender);
  if (Receiving_ || LocalTransfer_ || EngineRunGoing()) return Refuse(Msg.Sender);
  if (HwHold_ && Msg.Sender == LastStation_) EndHold();
  if (HwHold_) return Refuse(Msg.Sender);
  Receiving_ = true;
  Peer_ = Msg.Sender;
  RxCount = 0;
  SetPeerName(NameOf(Msg));
  RxBuf.resize(static_cast<std::size_t>(Msg.Value));
  DoMsgReceived(Msg);
  SendNetMsg(Server(), tsAck, 0);
  EnableTimer(0, true);
}

void TMyDxPlay::Refuse(std::int32_t Station) {
  RefusedId_ = Station;
  SendNetMsg(Server(), tsHwBusy, 0);
}

bool TMyDxPlay::FromPeer(const TNetMsg& Msg) const {
  return Receiving_ && Msg.Target == Server().GetId() && Msg.Sender == Peer_;
}

// A packet that would run past the announced size ends the transfer as a
// bad checksum would: nothing is written past the buffer.
void TMyDxPlay::TakeNetData(const TNetMsg& Msg) {
  if (Msg.Data.size() > RxBuf.size() - RxCount) return FailTransfer();
  std::copy(Msg.Data.begin(), Msg.Data.end(), RxBuf.begin() + static_cast<std::ptrdiff_t>(RxCount));
  RxCount += Msg.Data.size();
  DoMsgReceived(Msg);
  SendNetMsg(Server(), tsAck, 0);
  EnableTimer(0, true);
}

// The checksum alone decides; Receiving stays set until the run ends.
void TMyDxPlay::TakeNetSent(const TNetMsg& Msg) {
  LastStation_ = Msg.Sender;
  const auto image = std::span<const std::uint8_t>(RxBuf).first(RxCount);
  if (DataChecksum(image) != Msg.Value) return FailTransfer();
  DoData(image);
  DoMsgReceived(Msg);
  EnableTimer(0, true);
}

void TMyDxPlay::FailTransfer() {
  SendNetMsg(Server(), tsNetError, 0);
  EndTransfer();
}

void TMyDxPlay::RelayStatus(std::uint32_t Code, std::int32_t Value) {
  const std::lock_guard lock(flowLock_);
  if (!Receiving_ && !Sending_) return;  // reset meanwhile: the run's statuses go nowhere
  SendNetMsg(Server(), Code, Value);     // tsDone, which ends every run, is not sent
  switch (Code) {
    case tsReset:
    case tsData:
      EnableTimer(0, true);
      break;
    case tsHwError:
    case tsNoPort:
      EndTransfer();
      break;
    case tsRunning:
      EndTransfer();
      StartHold();  // for LastStation, set when the image arrived
      break;
    default:
      break;
  }
}

bool TMyDxPlay::LocalStatus(std::uint32_t Code) {
  const std::lock_guard lock(flowLock_);
  switch (Code) {
    case tsRequest:
      if (Receiving_ || EngineRunGoing()) return false;
      if (HwHold_ && LastStation_ == Server().GetId()) EndHold();
      if (HwHold_) return false;
      Receiving_ = true;
      EnableTimer(0, true);
      SetPeerName(Server().UserName());
      return true;
    case tsData:
      EnableTimer(0, true);
      return true;
    case tsHwError:
    case tsNoPort:
      EnableTimer(1, false);
      EndTransfer();
      return true;
    case tsRunning:
      LastStation_ = Server().GetId();
      EndTransfer();
      StartHold();
      return true;
    default:
      return false;
  }
}

// The adapter is held for LastStation; every client learns who holds it.
void TMyDxPlay::StartHold() {
  HwHold_ = true;
  EnableTimer(1, true);
  SendNetMsg(Server(), tsHwHolder, 0);
}

void TMyDxPlay::EndHold() {
  HwHold_ = false;
  EnableTimer(1, false);
}

// --- both -----------------------------------------------------------------

// The step time-out stops with the transfer it watched.
void TMyDxPlay::EndTransfer() {
  EnableTimer(0, false);
  ResetTransfer();
}

void TMyDxPlay::ResetTransfer() {
  const std::lock_guard lock(flowLock_);
  Receiving_ = false;
  Sending_ = false;
  RequestPending_ = false;
  HwHold_ = false;
  Peer_ = -1;
  DoStatus(tsDone, 0);
}

void TMyDxPlay::TimerExpired(int Index) {
  bool closeSession = false;
  {
    const std::lock_guard lock(flowLock_);
    switch (Index) {
      case 0: {  // the step time-out; the other side is not told
        const bool lost = !IsServer_ && ClientTransferUnderWay();
        EndTransfer();
        ReportLostTransfer(lost);
        break;
      }
      case 1:  // the end of the hold; clients keep the last holder's name
        EndHold();
        break;
      case 2:
        if (IsServer_) {
          SendNetMsg(Server(), tsNetSync, 0);
          EnableTimer(2, true);
        } else {  // no keep-alive from the server for SyncOutTime
          const bool lost = ClientTransferUnderWay();
          for (int timer = 0; timer < TTimerThread::kTimers; ++timer) EnableTimer(timer, false);
          ResetTransfer();
          ReportLostTransfer(lost);
          closeSession = true;
        }
        break;
      default:
        break;
    }
  }
  // Closing shows notices and closes the endpoint: on the user-interface
  // thread, with no lock of the flow held.
  if (closeSession) PostCloseSession();
}

// A client whose transfer ends by a time-out has not seen the run end: after
// the reset's tsDone it reports an error of the network transfer (to its own
// window only), so that the window does not close as after a success.
void TMyDxPlay::ReportLostTransfer(bool WasUnderWay) {
  if (WasUnderWay) DoStatus(tsNetError, 0);
}

}  // namespace net
