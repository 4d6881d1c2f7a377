#pragma once

// A name server that never answers, for a test in a network namespace of its
// own: a UDP socket on 127.0.0.1:53, where the resolver asks when the
// namespace's resolv.conf names no server, that reads every query and
// answers none. Nothing outside the namespace is asked.

#include <map>
#include <string>

namespace testsupport {

class SilentNameServer {
 public:
  SilentNameServer();
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool Listening() const { return handle_ >= 0; }
  // How often each name has been asked so far (lower-case, without the
  // final dot); reads the queries that have come since the last call.
  const std::map<std::string, int>& Asked();

  // The name a reverse look-up of a dotted IPv4 address asks for
  // ("7.0.250.10.in-addr.arpa").
  static std::string ReverseName(const std::string& dotted);

 private:
  int handle_ = -1;
  std::map<std::string, int> asked_;
};

}  // namespace testsupport
