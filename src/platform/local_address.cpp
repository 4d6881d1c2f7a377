#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace platform {

namespace {

bool IsLoopback(IPv4Address address) {
  // 127.0.0.0/8 in network byte order: the first byte in memory is 127.
  return (ntohl(address) >> 24) == 127;
}

IPv4Address FirstAddressOfHostName() {
  std::array<char, 1024> name{};
  if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0) return 0;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (!IsLoopback(in->sin_addr.s_addr)) return in->sin_addr.s_addr;
  }
  return 0;
}

IPv4Address FirstAddressOfInterfaces() {
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return 0;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(found, &freeifaddrs);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    if (!IsLoopback(address)) return address;
  }
  return 0;
}

}  // namespace

IPv4Address LocalIPv4Address() {
  const IPv4Address byName = FirstAddressOfHostName();
  return byName != 0 ? byName : FirstAddressOfInterfaces();
}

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
