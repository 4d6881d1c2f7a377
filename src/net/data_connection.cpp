/*
 * Carries framed data over one socket. Each frame carries the connection id and, on a server, the
 * station count, and goes out in a single send. Incoming bytes are read in chunks into the
 * reassembler, which hands back complete frames. A short send, a closed peer or a malformed frame
 * only sets Broken, which the owning endpoint checks before tearing the connection down.
 */
#include "net/data_connection.h"

#include <algorithm>
#include <vector>

#include "net/server_endpoint.h"

namespace net {

namespace {

// One receive reads at most this much; the rest waits for the next pass.
constexpr int kReadLimit = 256 * 1024;

}  // namespace

void TDataConnection::SendBuffer(std::span<const std::uint8_t> Data) {
  if (Socket == nullptr || Socket->Send(Data) != static_cast<std::ptrdiff_t>(Data.size())) Broken = true;
}

void TDataConnection::SendFrame(std::span<const std::uint8_t> Data) {
  // A client owner fails the cast, so clients always send a count of 0.
  const auto* server = dynamic_cast<const TServer*>(Owner);
  const std::int32_t stations = server != nullptr ? server->GetStationCount() : 0;
  SendBuffer(BuildFrame(ConnId, stations, Data));
}

void TDataConnection::ReadWaiting() {
  if (Socket == nullptr) return;
  const int waiting = Socket->BytesWaiting();
  if (waiting <= 0) {
    Broken = true;
    return;
  }
  // With 300000 bytes waiting, 262144 are read now and the rest on the next ready wait.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(waiting, kReadLimit)));
  const std::ptrdiff_t received = Socket->Receive(buffer);
  if (received > 0) RxBuffer.AppendData(std::span(buffer).first(static_cast<std::size_t>(received)));
}

void TDataConnection::SetSocket(std::shared_ptr<platform::TcpSocket> S) {
  Socket = std::move(S);
  // Every frame goes out in one send, the largest included, on any link.
  if (Socket != nullptr) Socket->ReserveSendRoom(kFrameHeaderSize + kLargestMessage);
  Broken = false;
  // Clearing here keeps a partial frame from the previous socket out of the new stream.
  RxBuffer.Clear();
}

void TDataConnection::ReleaseSocket() {
  if (Socket != nullptr) Socket->Shutdown();
  Socket.reset();
  RxBuffer.Clear();
}

std::optional<ReceivedFrame> TDataConnection::NextFrame() {
  std::optional<ReceivedFrame> frame = RxBuffer.NextFrame();
  if (RxBuffer.Broken()) Broken = true;
  return frame;
}

}  // namespace net
