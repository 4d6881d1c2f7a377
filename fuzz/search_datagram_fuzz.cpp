// Any datagram handed to the search datagram check, as the responder and the
// search dialog receive it: it must never crash; what is taken is exactly
// 41 bytes of the right tag, family and operation, reads back byte for
// byte, and its answer changes nothing but the operation and the address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "net/search_packet.h"

namespace {

void Check(std::span<const std::uint8_t> datagram, char op) {
  const auto packet = net::AcceptSearchPacket(datagram, op);
  if (!packet) return;
  static const std::uint8_t kHead[] = {4, 'N', 'S', 'P', '1'};
  static const std::uint8_t kFamily[] = {6, 'K', 'O', 'R', 'V', 'E', 'L'};
  if (datagram.size() != net::kSearchPacketSize) std::abort();
  if (std::memcmp(datagram.data(), kHead, sizeof kHead) != 0) std::abort();
  if (std::memcmp(datagram.data() + 6, kFamily, sizeof kFamily) != 0) std::abort();
  if (datagram[5] != static_cast<std::uint8_t>(op)) std::abort();
  const auto bytes = net::SearchPacketBytes(*packet);
  if (std::memcmp(bytes.data(), datagram.data(), bytes.size()) != 0) std::abort();
  const auto answer = net::SearchPacketBytes(net::AnswerOf(*packet, 0x0100000Au));
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (i == 5 || i >= 37) continue;
    if (answer[i] != datagram[i]) std::abort();
  }
  if (answer[5] != net::kSearchAnswer || answer[37] != 10 || answer[40] != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  Check(datagram, net::kSearchRequest);
  Check(datagram, net::kSearchAnswer);
  return 0;
}
