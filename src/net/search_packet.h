#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/local_address.h"

namespace net {

// The server-search datagram of both directions: 41 bytes, no padding.
//   0  Tag length     4
//   1  Tag            "NSP1"
//   5  Op             'd' request, 'e' answer
//   6  Family length  6
//   7  Family         "KORVEL"
//  13  Reserved       24 bytes: zero in a request, echoed in an answer
//  37  Address        IPv4, network byte order: the sender's own address
struct TSearchPacket {
  std::uint8_t TagLength = 0;
  std::array<char, 4> Tag{};
  char Op = 0;
  std::uint8_t FamilyLength = 0;
  std::array<char, 6> Family{};
  std::array<std::uint8_t, 24> Reserved{};
  std::array<std::uint8_t, 4> Address{};

  platform::IPv4Address AddressValue() const;
  void SetAddress(platform::IPv4Address Value);
};

inline constexpr std::size_t kSearchPacketSize = 41;
static_assert(sizeof(TSearchPacket) == kSearchPacketSize, "the search datagram has no padding");

inline constexpr char kSearchRequest = 'd';
inline constexpr char kSearchAnswer = 'e';

// A receive takes one byte more than a packet, so that a longer datagram
// shows as too long instead of passing for a whole one.
inline constexpr std::size_t kSearchReceiveSize = kSearchPacketSize + 1;

// A request from a station whose address is `Own` (0: none).
TSearchPacket NewSearchRequest(platform::IPv4Address Own);

// The request turned into its answer in place: the answering operation and
// the responder's address `Own`; every other byte as received.
TSearchPacket AnswerOf(const TSearchPacket& Request, platform::IPv4Address Own);

// The packet a received datagram holds, when it is exactly 41 bytes, its
// tag is "NSP1", its family "KORVEL" (each with its length) and its
// operation `Op`; none otherwise.
std::optional<TSearchPacket> AcceptSearchPacket(std::span<const std::uint8_t> Datagram, char Op);

// The packet's 41 bytes as they go on the wire.
std::array<std::uint8_t, kSearchPacketSize> SearchPacketBytes(const TSearchPacket& Packet);

}  // namespace net
