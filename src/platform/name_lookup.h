#pragma once

#include <functional>
#include <string>

#include "platform/local_address.h"

namespace platform {

// At most this many look-ups wait for a name service at once.
inline constexpr int kMostNameLookups = 32;

// Looks the name of `address` up on a thread of its own and hands it to
// `done` on that thread (empty when the address has none). The caller never
// waits for the name service: one that does not answer keeps only the
// look-up's thread, which ends when the service gives up. Whether the
// look-up started: with kMostNameLookups still waiting, or no thread to be
// had, it does not, and `done` is never called.
bool LookUpNameLater(IPv4Address address, std::function<void(const std::string& name)> done);

}  // namespace platform
