#pragma once

#include <string>

#include "platform/local_address.h"

namespace config {

// This computer's IPv4 address in network byte order; 0 when it has none.
platform::IPv4Address GetLocalIPAddr();

// The dotted text of GetLocalIPAddr; empty when there is no address.
std::string GetLocalIPText();

// The name of an address; empty when the address has none.
std::string HostNameOfAddr(platform::IPv4Address Addr);

}  // namespace config
