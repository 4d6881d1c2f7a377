/*
 * Reads the host name into a zero-filled buffer, and scans the interface list for one that is up
 * and not loopback.
 */
#include "platform/system_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "platform/utf8_text.h"

namespace platform {

namespace {

constexpr std::size_t kComputerNameCapacity = 255;

}  // namespace

std::string ComputerName() {
  std::array<char, kComputerNameCapacity + 1> name{};
  // Passing one byte less than the buffer keeps its last byte zero, so the name is terminated even
  // when gethostname cuts it without one.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return CutUtf8(name.data(), kComputerNameCapacity);
}

bool IsNetworkPresent() {
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return false;
  // The list is freed on every return, the early true included.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_LOOPBACK) == 0) return true;
  }
  return false;
}

}  // namespace platform
