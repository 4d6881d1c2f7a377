/*
 * Encodes and decodes session messages carried as frame payloads: a header of kind, sender,
 * target, value and data length, each 32-bit little-endian, then the data.
 */
#include "net/net_msg.h"

#include <algorithm>

#include "net/frame.h"

namespace net {

std::vector<std::uint8_t> AllocMsg(std::size_t Size) { return std::vector<std::uint8_t>(Size, 0); }

std::vector<std::uint8_t> BuildNetMsg(const TNetMsg& Msg, std::size_t Size) {
  // The buffer is Size bytes when that exceeds header plus data; the extra bytes stay zero and
  // ReadNetMsg ignores them.
  std::vector<std::uint8_t> buffer = AllocMsg(std::max(Size, kNetMsgHeaderSize + Msg.Data.size()));
  WriteInt32(buffer, 0, static_cast<std::int32_t>(Msg.Kind));
  WriteInt32(buffer, 4, Msg.Sender);
  WriteInt32(buffer, 8, Msg.Target);
  WriteInt32(buffer, 12, Msg.Value);
  WriteInt32(buffer, 16, static_cast<std::int32_t>(Msg.Data.size()));
  std::copy(Msg.Data.begin(), Msg.Data.end(), buffer.begin() + kNetMsgHeaderSize);
  return buffer;
}

std::optional<TNetMsg> ReadNetMsg(std::span<const std::uint8_t> Payload) {
  if (Payload.size() < kNetMsgHeaderSize) return std::nullopt;
  const std::int32_t dataLen = ReadInt32(Payload, 16);
  if (dataLen < 0 || static_cast<std::size_t>(dataLen) > Payload.size() - kNetMsgHeaderSize) return std::nullopt;
  return TNetMsg{.Kind = static_cast<std::uint32_t>(ReadInt32(Payload, 0)),
                 .Sender = ReadInt32(Payload, 4),
                 .Target = ReadInt32(Payload, 8),
                 .Value = ReadInt32(Payload, 12),
                 .Data = Payload.subspan(kNetMsgHeaderSize, static_cast<std::size_t>(dataLen))};
}

std::optional<TNetMsg> ReceivedMessage(bool AsServer, std::span<const std::uint8_t> Payload, std::int32_t ConnId) {
  std::optional<TNetMsg> msg = ReadNetMsg(Payload);
  // A server drops a message whose Sender differs from the id of the connection that delivered it.
  if (msg && AsServer && msg->Sender != ConnId) return std::nullopt;
  return msg;
}

std::int32_t DataChecksum(std::span<const std::uint8_t> Data) {
  std::uint32_t sum = 0;
  // Each byte adds its index too, wrapping modulo 2^32: bytes 5,5 give 5+0 + 5+1 = 11.
  for (std::size_t i = 0; i < Data.size(); ++i) sum += Data[i] + static_cast<std::uint32_t>(i);
  return static_cast<std::int32_t>(sum);
}

}  // namespace net
