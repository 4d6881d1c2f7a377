#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>

namespace platform {

namespace {

bool IsLoopback(IPv4Address address) {
  // 127.0.0.0/8 in network byte order: the first byte in memory is 127.
  return (ntohl(address) >> 24) == 127;
}

// Up and running: an unplugged port, or a link whose other end is down,
// reaches nobody, and an address offered from it would be one that other
// stations cannot reach.
bool IsInUse(unsigned int flags) {
  constexpr unsigned int kUpAndRunning = IFF_UP | IFF_RUNNING;
  return (flags & kUpAndRunning) == kUpAndRunning && (flags & IFF_LOOPBACK) == 0;
}

IPv4Address FirstAddressOfInterfaces() {
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return 0;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!IsInUse(entry->ifa_flags)) continue;
    const auto address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    if (!IsLoopback(address)) return address;
  }
  return 0;
}

}  // namespace

// Taken from the interfaces alone, as the Windows resolver answers a
// computer's own name: no name server is asked, so nothing that needs this
// computer's address (a window, a start, the search responder) ever waits
// on one. The interfaces come in the order the system lists them (their
// index), not by their addresses, and an interface's primary address before
// its secondary ones.
IPv4Address LocalIPv4Address() { return FirstAddressOfInterfaces(); }

std::string DottedText(IPv4Address address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  in_addr in{};
  in.s_addr = address;
  return inet_ntop(AF_INET, &in, text.data(), text.size()) != nullptr ? std::string(text.data()) : std::string();
}

std::string NameOfIPv4Address(IPv4Address address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = address;
  std::array<char, NI_MAXHOST> name{};
  const int status = getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, name.data(), name.size(),
                                 nullptr, 0, NI_NAMEREQD);
  return status == 0 ? std::string(name.data()) : std::string();
}

}  // namespace platform
