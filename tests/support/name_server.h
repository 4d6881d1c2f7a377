#pragma once

// A name server for a test in a network namespace of its own: a UDP socket
// on 127.0.0.1:53, where the resolver asks when the namespace's resolv.conf
// names no server. A thread of its own reads every query until the object
// goes, and answers the reverse look-ups of IPv4 addresses with the names of
// HostNameOfReverseName ("host-10-250-0-7") as the test chooses: never, after
// a set delay (none: at once), or held until the test releases them. Nothing
// outside the namespace is asked.

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class NameServer {
 public:
  enum class Answers { Never, AfterDelay, WhenReleased };

  explicit NameServer(Answers answers, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  bool Listening() const { return handle_ >= 0; }
  // How often each name has been asked so far (lower-case, without the
  // final dot).
  std::map<std::string, int> Asked() const;
  // How often `dotted`'s reverse name has been asked so far.
  int TimesAsked(const std::string& dotted) const;
  // Sends the held answers, and every later one at once.
  void Release();

 private:
  using Clock = std::chrono::steady_clock;
  struct Reply {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    sockaddr_storage to;
    socklen_t toSize;
  };

  void Serve();
  void ReadQueries();
  void Answer(std::span<const std::uint8_t> query, const sockaddr_storage& from, socklen_t fromSize);
  // Sends the replies that are due; how long until the next one is (-1:
  // none is waiting), as poll takes it.
  int SendDueReplies();
  void Wake();

  int handle_ = -1;
  int wake_ = -1;
  mutable std::mutex lock_;
  Answers answers_;
  std::chrono::milliseconds delay_;
  bool ending_ = false;
  std::map<std::string, int> asked_;
  std::vector<Reply> replies_;
  std::thread server_;
};

}  // namespace testsupport
