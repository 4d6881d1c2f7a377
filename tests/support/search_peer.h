#pragma once

// The other side of a server search, played by a test: search datagrams
// written out independently of the program's layout, sent from a socket of
// their own, and what /proc says of a UDP port.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// An IPv4 address in network byte order from its dotted text.
std::uint32_t IPv4(const std::string& dotted);

// A 41-byte search datagram: tag, operation ('d' request, 'e' answer),
// family, reserved bytes 13 to 36 set to their offsets, and `address`.
Bytes SearchDatagram(char op, const std::string& address, const std::string& family = "KORVEL",
                     const std::string& tag = "NSP1");

// A UDP port of this namespace that no socket holds at the moment of asking.
std::uint16_t FreeUdpPort();

// Sends one datagram from a fresh socket at a port of the system's choice;
// whether it left.
bool SendDatagram(const Bytes& datagram, const std::string& address, std::uint16_t port);

// How many bytes wait in the receive queue of the socket bound to the UDP
// port; none when no socket of this namespace holds the port.
std::optional<unsigned long> UdpReceiveQueue(std::uint16_t port);

}  // namespace testsupport
