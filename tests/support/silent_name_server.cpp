/*
 * Binds a non-blocking UDP socket on loopback port 53. Each call to Asked drains the queries
 * waiting there and tallies the first question name of each in a map that persists across calls.
 * ReverseName builds the name a reverse look-up asks for, to compare against that map.
 */
#include "support/silent_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <sstream>
#include <vector>

namespace testsupport {

namespace {

constexpr std::uint16_t kNameServerPort = 53;
constexpr std::size_t kHeaderSize = 12;
constexpr int kMostQueriesPerRead = 10000;

// The first question's name of a query; empty when it cannot be read.
std::string QuestionName(const std::uint8_t* bytes, std::size_t size) {
  std::string name;
  for (std::size_t at = kHeaderSize; at < size;) {
    const std::size_t length = bytes[at++];
    if (length == 0) return name;
    if (length > 63 || at + length > size) return {};
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; ++i) {
      name += static_cast<char>(std::tolower(bytes[at + i]));
    }
    at += length;
  }
  return {};
}

}  // namespace

SilentNameServer::SilentNameServer() : handle_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  if (handle_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kNameServerPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(handle_);
    // Marking the handle -1 makes Listening false and makes Asked read nothing.
    handle_ = -1;
  }
}

SilentNameServer::~SilentNameServer() {
  if (handle_ >= 0) ::close(handle_);
}

const std::map<std::string, int>& SilentNameServer::Asked() {
  std::array<std::uint8_t, 1500> query{};
  // Because the socket is non-blocking, recv fails once the queue is empty, which ends the loop;
  // the cap bounds a single call.
  for (int read = 0; handle_ >= 0 && read < kMostQueriesPerRead; ++read) {
    const ssize_t size = ::recv(handle_, query.data(), query.size(), 0);
    if (size < 0) break;
    // An unreadable query is counted under the empty name.
    ++asked_[QuestionName(query.data(), static_cast<std::size_t>(size))];
  }
  return asked_;
}

std::string SilentNameServer::ReverseName(const std::string& dotted) {
  std::vector<std::string> parts;
  std::istringstream in(dotted);
  for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) name += *part + ".";
  return name + "in-addr.arpa";
}

}  // namespace testsupport
