#pragma once

#include <functional>
#include <string>

#include "platform/local_address.h"

namespace platform {

// At most this many look-ups wait for a name service at once, each on a
// thread of its own.
inline constexpr int kMostNameLookups = 32;
// At most this many look-ups wait for a free place: as many as the distinct
// addresses of one search listing.
inline constexpr int kMostQueuedNameLookups = 4096;

// Whether a look-up's name is still wanted: asked on the look-up's thread
// just before it starts, and of the waiting look-ups when the queue is full.
// Thread-safe and quick; it is asked under the look-ups' lock, so it must
// not call the functions of this file.
using NameWanted = std::function<bool()>;
// Takes the name on the look-up's thread (empty when the address has none).
using NameDone = std::function<void(const std::string& name)>;

// Looks the name of `address` up off the caller's thread and hands it to
// `done`. The caller never waits for the name service: one that does not
// answer keeps only the look-up's thread, which takes the next waiting
// look-up once the service gives up. With kMostNameLookups under way the
// look-up waits for a free place; when it gets one, it starts only if
// `wanted` still says so, else `done` is never called. Whether the look-up
// was taken: with kMostQueuedNameLookups still wanted and waiting, or no
// thread to be had, it is not, and `done` is never called.
bool LookUpNameLater(IPv4Address address, NameWanted wanted, NameDone done);

// The look-ups taken and not yet done: waiting for a place, asking the name
// service or handing their names on.
int NameLookupsUnderWay();

}  // namespace platform
