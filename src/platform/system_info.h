#pragma once

#include <string>

namespace platform {

// This computer's name as the system gives it (the host name), at most 255
// bytes and cut at a character boundary; empty when it cannot be read.
std::string ComputerName();

// True when some network interface other than loopback is up: the computer
// has a network to take part in.
bool IsNetworkPresent();

}  // namespace platform
