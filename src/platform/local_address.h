#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An IPv4 address in network byte order: the first byte in memory is the
// first number of the dotted form. 0 means no address.
using IPv4Address = std::uint32_t;

// This computer's IPv4 address: the first non-loopback IPv4 address of an
// interface that is up and running (has a carrier), else 0. Never asks a
// name service; safe to call from any thread.
IPv4Address LocalIPv4Address();

// Dotted decimal text ("10.0.0.1"), as inet_ntoa writes it.
std::string DottedText(IPv4Address address);

// The name of an address by a reverse look-up; empty when it has none.
// Thread-safe; blocks while the name service answers.
std::string NameOfIPv4Address(IPv4Address address);

}  // namespace platform
