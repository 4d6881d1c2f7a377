/*
 * Plays the test's side of a server search: dotted addresses become network-order integers,
 * SearchDatagram lays out a search datagram field by field, SendDatagram and FreeUdpPort use
 * throwaway UdpSocket objects, and UdpReceiveQueue reads the kernel's UDP table to see what waits
 * on a port.
 */
#include "support/search_peer.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "platform/udp_socket.h"

namespace testsupport {

std::uint32_t IPv4(const std::string& dotted) {
  in_addr in{};
  // When the text does not parse, `in` stays zeroed, so the result is 0.
  inet_pton(AF_INET, dotted.c_str(), &in);
  return in.s_addr;
}

Bytes SearchDatagram(char op, const std::string& address, const std::string& family, const std::string& tag) {
  Bytes bytes;
  bytes.push_back(static_cast<std::uint8_t>(tag.size()));
  bytes.insert(bytes.end(), tag.begin(), tag.end());
  bytes.push_back(static_cast<std::uint8_t>(op));
  bytes.push_back(static_cast<std::uint8_t>(family.size()));
  bytes.insert(bytes.end(), family.begin(), family.end());
  // With the default tag and family, the length bytes and fields fill exactly offsets 0 to 12;
  // padding to 37 then leaves the reserved range, which is numbered.
  bytes.resize(37, 0);
  for (std::size_t i = 13; i < 37; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::uint32_t in = IPv4(address);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&in);
  // The address is appended in memory order, which is network byte order.
  bytes.insert(bytes.end(), raw, raw + 4);
  return bytes;
}

std::uint16_t FreeUdpPort() { return platform::UdpSocket::BindBroadcast(0).LocalPort(); }

bool SendDatagram(const Bytes& datagram, const std::string& address, std::uint16_t port) {
  const auto socket = platform::UdpSocket::BindBroadcast(0);
  return socket.SendTo(datagram, IPv4(address), port);
}

std::optional<unsigned long> UdpReceiveQueue(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    // Fields are hex: local is "ADDR:PORT" and queues is "tx:rx", so "…:0035" is port 53, and the
    // part after the colon of queues is the receive queue.
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != port) continue;
    return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

}  // namespace testsupport
