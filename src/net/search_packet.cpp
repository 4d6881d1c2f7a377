/*
 * Builds, checks and writes the 41-byte search datagram as raw copies of the packed struct, with
 * no per-field encoding. A received datagram is copied whole into a struct and accepted only when
 * its length, its tag and family with their lengths, and its operation all match; packets to send
 * are copied straight back out.
 */
#include "net/search_packet.h"

#include <cstring>
#include <type_traits>

namespace net {

namespace {

// Both memcpy directions need this, since they fill and read the struct as raw bytes.
static_assert(std::is_trivially_copyable_v<TSearchPacket>);

constexpr std::array<char, 4> kTag = {'N', 'S', 'P', '1'};
constexpr std::array<char, 6> kFamily = {'K', 'O', 'R', 'V', 'E', 'L'};

}  // namespace

platform::IPv4Address TSearchPacket::AddressValue() const {
  platform::IPv4Address value = 0;
  // The bytes are copied as they are, with no byte-order conversion.
  std::memcpy(&value, Address.data(), Address.size());
  return value;
}

void TSearchPacket::SetAddress(platform::IPv4Address Value) { std::memcpy(Address.data(), &Value, Address.size()); }

TSearchPacket NewSearchRequest(platform::IPv4Address Own) {
  TSearchPacket request;
  request.TagLength = kTag.size();
  request.Tag = kTag;
  request.Op = kSearchRequest;
  request.FamilyLength = kFamily.size();
  request.Family = kFamily;
  request.SetAddress(Own);
  return request;
}

TSearchPacket AnswerOf(const TSearchPacket& Request, platform::IPv4Address Own) {
  // Copying the request keeps its Reserved bytes for the echo.
  TSearchPacket answer = Request;
  answer.Op = kSearchAnswer;
  answer.SetAddress(Own);
  return answer;
}

std::optional<TSearchPacket> AcceptSearchPacket(std::span<const std::uint8_t> Datagram, char Op) {
  // A shorter datagram would leave fields unknown (its address above all),
  // a longer one is no search datagram.
  if (Datagram.size() != kSearchPacketSize) return std::nullopt;
  TSearchPacket packet;
  std::memcpy(&packet, Datagram.data(), kSearchPacketSize);
  if (packet.TagLength != kTag.size() || packet.Tag != kTag) return std::nullopt;
  if (packet.FamilyLength != kFamily.size() || packet.Family != kFamily) return std::nullopt;
  if (packet.Op != Op) return std::nullopt;
  return packet;
}

std::array<std::uint8_t, kSearchPacketSize> SearchPacketBytes(const TSearchPacket& Packet) {
  std::array<std::uint8_t, kSearchPacketSize> bytes{};
  std::memcpy(bytes.data(), &Packet, kSearchPacketSize);
  return bytes;
}

}  // namespace net
