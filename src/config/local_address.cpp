/*
 * Wraps the platform's local-address lookups; the text form turns a missing address, 0, into an
 * empty string.
 */
#include "config/local_address.h"

namespace config {

platform::IPv4Address GetLocalIPAddr() { return platform::LocalIPv4Address(); }

std::string GetLocalIPText() {
  const platform::IPv4Address address = GetLocalIPAddr();
  return address == 0 ? std::string() : platform::DottedText(address);
}

std::string HostNameOfAddr(platform::IPv4Address Addr) { return platform::NameOfIPv4Address(Addr); }

}  // namespace config
