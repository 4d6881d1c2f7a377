#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace net {

// The session message, the payload of one frame. Integers are 32-bit
// signed little-endian.
//   0  Kind     a transfer status code, 0 to 15
//   4  Sender   station id of the sender (0 for the server)
//   8  Target   station id of the addressed station, -1 for none in particular
//  12  Value    meaning by Kind
//  16  DataLen  valid bytes in Data
//  20  Data
inline constexpr std::size_t kNetMsgHeaderSize = 20;
// A user name in Data: its Windows-1250 bytes, at most this many.
inline constexpr std::size_t kNameCapacity = 255;

struct TNetMsg {
  std::uint32_t Kind = 0;
  std::int32_t Sender = 0;
  std::int32_t Target = -1;
  std::int32_t Value = 0;
  std::span<const std::uint8_t> Data;  // its DataLen valid bytes
};

// Called with a message just before it is reported as received or sent; a
// handler may change the copy it gets, the report uses the message as it was.
using TNetMsgEvent = std::function<void(TNetMsg& Msg)>;

// `Size` bytes, all zero.
std::vector<std::uint8_t> AllocMsg(std::size_t Size);

// A message of `Size` bytes (at least 20 + the data) in a zero-filled
// buffer, every header field set.
std::vector<std::uint8_t> BuildNetMsg(const TNetMsg& Msg, std::size_t Size);
inline std::vector<std::uint8_t> BuildNetMsg(const TNetMsg& Msg) {
  return BuildNetMsg(Msg, kNetMsgHeaderSize + Msg.Data.size());
}

// The message a frame payload holds, its Data viewing the payload. None for
// a payload shorter than the header, and for a DataLen that is negative or
// runs past the payload.
std::optional<TNetMsg> ReadNetMsg(std::span<const std::uint8_t> Payload);

// The message a station takes from a frame payload: as ReadNetMsg, and on a
// server only from the station named in its Sender (the id of the
// connection `ConnId` that delivered it), so that no station speaks for
// another.
std::optional<TNetMsg> ReceivedMessage(bool AsServer, std::span<const std::uint8_t> Payload, std::int32_t ConnId);

// The sum of every byte (unsigned) plus its index, in 32 bits that wrap.
std::int32_t DataChecksum(std::span<const std::uint8_t> Data);

}  // namespace net
