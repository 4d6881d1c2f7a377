#include "platform/name_lookup.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace platform {

namespace {

std::atomic<int> lookupsWaiting{0};

}  // namespace

bool LookUpNameLater(IPv4Address address, std::function<void(const std::string& name)> done) {
  if (++lookupsWaiting > kMostNameLookups) {
    --lookupsWaiting;
    return false;
  }
  try {
    // Not joined: nobody may have to wait for a name service that does not
    // answer. The thread keeps everything it uses.
    std::thread([address, done = std::move(done)] {
      const std::string name = NameOfIPv4Address(address);
      --lookupsWaiting;
      done(name);
    }).detach();
  } catch (const std::system_error&) {
    --lookupsWaiting;
    return false;
  }
  return true;
}

}  // namespace platform
