#pragma once

// The few DNS messages a test's name server reads and writes: a query's
// first question, and the answer to a reverse look-up of an IPv4 address.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr std::uint16_t kDnsTypePtr = 12;

struct DnsQuestion {
  // Lower-case, dot-separated, without the final dot.
  std::string name;
  std::uint16_t type = 0;
  // Where the question ends in the query.
  std::size_t end = 0;
};

// The first question of a query; none when the query cannot be read.
std::optional<DnsQuestion> ReadDnsQuestion(std::span<const std::uint8_t> query);

// The answer to `query`, whose first question is `question`: the same id, a
// response (QR, AA, RA, RD as asked), the question echoed and one PTR record
// that names it by a pointer and gives `hostName` (a single label).
std::vector<std::uint8_t> DnsPtrAnswer(std::span<const std::uint8_t> query, const DnsQuestion& question,
                                       const std::string& hostName);

// The name a reverse look-up of a dotted IPv4 address asks for
// ("7.0.250.10.in-addr.arpa").
std::string ReverseName(const std::string& dotted);

// The host name a test's name server gives a reverse name:
// "host-10-250-0-7" for "7.0.250.10.in-addr.arpa"; empty when the name is
// not the reverse name of an IPv4 address.
std::string HostNameOfReverseName(const std::string& reverseName);

}  // namespace testsupport
