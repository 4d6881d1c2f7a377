/*
 * Runs a loopback UDP name server on a thread of its own. Serve sends the replies that are due,
 * polls the socket and an eventfd, then reads a batch of queries. Answer counts each query and,
 * for a PTR question whose reverse name maps to a host name, queues a reply with a due time. The
 * counters, reply queue, answer mode and end flag are shared under lock_. Release and the
 * destructor write to the eventfd so that a sleeping poll returns at once.
 */
#include "support/name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "support/dns_message.h"

namespace testsupport {

namespace {

constexpr std::uint16_t kNameServerPort = 53;
constexpr int kMostQueriesPerWake = 256;
// Once this many replies are pending, further queries are still counted but get no reply, so held
// replies cannot grow without bound.
constexpr std::size_t kMostReplies = 4096;
constexpr std::size_t kLargestQuery = 1500;

int BoundNameServerSocket() {
  const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kNameServerPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

}  // namespace

NameServer::NameServer(Answers answers, std::chrono::milliseconds delay)
    : handle_(BoundNameServerSocket()),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      answers_(answers),
      delay_(delay) {
  // Without both handles no thread starts, and handle_ is closed and reset so that Listening()
  // reports false.
  if (handle_ >= 0 && wake_ >= 0) {
    server_ = std::thread([this] { Serve(); });
  } else if (handle_ >= 0) {
    ::close(handle_);
    handle_ = -1;
  }
}

NameServer::~NameServer() {
  if (server_.joinable()) {
    {
      std::lock_guard guard(lock_);
      // The flag is set under the lock that Serve reads it under; Wake then ends a poll that may
      // be waiting with no timeout (-1).
      ending_ = true;
    }
    Wake();
    server_.join();
  }
  if (handle_ >= 0) ::close(handle_);
  if (wake_ >= 0) ::close(wake_);
}

std::map<std::string, int> NameServer::Asked() const {
  std::lock_guard guard(lock_);
  return asked_;
}

int NameServer::TimesAsked(const std::string& dotted) const {
  std::lock_guard guard(lock_);
  const auto found = asked_.find(ReverseName(dotted));
  return found == asked_.end() ? 0 : found->second;
}

void NameServer::Release() {
  {
    std::lock_guard guard(lock_);
    answers_ = Answers::AfterDelay;
    delay_ = std::chrono::milliseconds(0);
    const Clock::time_point now = Clock::now();
    // Held replies are due at the largest time point; moving each one to now makes the next
    // SendDueReplies send them all.
    for (Reply& reply : replies_) reply.due = std::min(reply.due, now);
  }
  Wake();
}

// Ends when the object goes: the destructor wakes it.
void NameServer::Serve() {
  for (;;) {
    const int wait = SendDueReplies();
    {
      std::lock_guard guard(lock_);
      if (ending_) return;
    }
    std::array<pollfd, 2> waits{{{handle_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    // An interrupted poll loops again; any other failure ends the thread.
    if (::poll(waits.data(), waits.size(), wait) < 0 && errno != EINTR) return;
    if (waits[1].revents != 0) {
      std::uint64_t wakes = 0;
      // Reading the eventfd resets its counter, so later polls do not return at once.
      [[maybe_unused]] const ssize_t read = ::read(wake_, &wakes, sizeof wakes);
    }
    ReadQueries();
  }
}

void NameServer::ReadQueries() {
  std::array<std::uint8_t, kLargestQuery> query{};
  for (int read = 0; read < kMostQueriesPerWake; ++read) {
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    const ssize_t size =
        ::recvfrom(handle_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size < 0) return;
    Answer(std::span(query.data(), static_cast<std::size_t>(size)), from, fromSize);
  }
}

void NameServer::Answer(std::span<const std::uint8_t> query, const sockaddr_storage& from, socklen_t fromSize) {
  const std::optional<DnsQuestion> question = ReadDnsQuestion(query);
  std::lock_guard guard(lock_);
  // A query that does not parse is counted under the empty name.
  ++asked_[question ? question->name : std::string()];
  if (answers_ == Answers::Never || !question || question->type != kDnsTypePtr) return;
  const std::string hostName = HostNameOfReverseName(question->name);
  if (hostName.empty() || replies_.size() >= kMostReplies) return;
  // With AfterDelay and a 200 ms delay, a query that arrives at t is due at t+200 ms; WhenReleased
  // uses the largest time point, so only Release makes it due.
  const Clock::time_point due = answers_ == Answers::WhenReleased ? Clock::time_point::max() : Clock::now() + delay_;
  replies_.push_back({due, DnsPtrAnswer(query, *question, hostName), from, fromSize});
}

int NameServer::SendDueReplies() {
  std::lock_guard guard(lock_);
  const Clock::time_point now = Clock::now();
  std::vector<Reply> later;
  Clock::time_point next = Clock::time_point::max();
  for (Reply& reply : replies_) {
    if (reply.due <= now) {
      ::sendto(handle_, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&reply.to),
               reply.toSize);
    } else {
      next = std::min(next, reply.due);
      later.push_back(std::move(reply));
    }
  }
  replies_ = std::move(later);
  if (next == Clock::time_point::max()) return -1;
  // The wait is rounded up so that poll does not wake just before the reply is due: 0.4 ms left
  // gives 1.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void NameServer::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

}  // namespace testsupport
