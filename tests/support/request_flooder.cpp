#include "support/request_flooder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/raw_peer.h"

namespace testsupport {

namespace {

constexpr std::int32_t kRequest = 0;
constexpr std::int32_t kHwBusy = 9;
constexpr std::size_t kHeaderSize = 19;
constexpr std::size_t kMessageHeaderSize = 20;
constexpr std::size_t kLargestPayload = 1 << 20;
constexpr std::size_t kRequestsPerSend = 64;
// Bounds of the threads' loops: far more than any flood of a test lasts.
constexpr long kMostSends = 100'000'000;
constexpr long kMostReads = 100'000'000;
constexpr int kWaitMs = 100;
constexpr std::chrono::milliseconds kPaceWait{1};
constexpr int kReceiveRoom = 4 << 20;

std::int32_t Int32In(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

bool WaitFor(int handle, short events, int ms) {
  pollfd polled{handle, events, 0};
  return ::poll(&polled, 1, ms) > 0;
}

}  // namespace

bool FloodPace::MaySend(long requests) const {
  long slowest = heard_.empty() ? 0 : heard_.front().load();
  for (const auto& heard : heard_) slowest = std::min(slowest, heard.load());
  return sent_ + requests - slowest <= window_;
}

RequestFlooder::RequestFlooder(std::uint16_t port, FloodPace* pace, int flooder)
    : handle_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), pace_(pace), flooder_(flooder) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Room for the refusals of a few seconds, in which a reader that waits for
  // a processor on a busy machine falls behind: the server drops a station
  // whose frames it cannot send whole.
  const int room = kReceiveRoom;
  ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  if (::connect(handle_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  // The first frame from the server brings the id.
  Bytes header(kHeaderSize);
  std::size_t have = 0;
  while (have < header.size() && WaitFor(handle_, POLLIN, 5000)) {
    const ssize_t got = ::recv(handle_, header.data() + have, header.size() - have, 0);
    if (got <= 0) return;
    have += static_cast<std::size_t>(got);
  }
  if (have == header.size() && Int32In(&header[15]) == 0) id_ = Int32In(&header[7]);
}

RequestFlooder::~RequestFlooder() {
  Stop();
  if (handle_ >= 0) ::close(handle_);
}

void RequestFlooder::Start() {
  if (!Connected() || flooding_.joinable()) return;
  reader_ = std::thread([this] { Read(); });
  flooding_ = std::thread([this] { Flood(); });
}

void RequestFlooder::Stop() {
  stopping_ = true;
  if (flooding_.joinable()) flooding_.join();
  if (reader_.joinable()) reader_.join();
}

void RequestFlooder::Flood() {
  Bytes chunk;
  const Bytes name = {'f', 'l', 'o', 'o', 'd'};
  for (std::size_t i = 0; i < kRequestsPerSend; ++i) {
    const Bytes frame = FrameBytes(id_, 0, MessageBytes(kRequest, id_, -1, 0, name));
    chunk.insert(chunk.end(), frame.begin(), frame.end());
  }
  // A send the server has no room for waits a while at most, so that a stop
  // is seen; what was left of the chunk goes first the next time.
  std::size_t at = 0;
  for (long sends = 0; sends < kMostSends && !stopping_ && !dropped_; ++sends) {
    if (at == 0 && pace_ != nullptr && !pace_->MaySend(kRequestsPerSend)) {
      std::this_thread::sleep_for(kPaceWait);
      continue;
    }
    if (!WaitFor(handle_, POLLOUT, kWaitMs)) continue;
    const ssize_t put = ::send(handle_, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put <= 0) continue;
    at += static_cast<std::size_t>(put);
    if (at < chunk.size()) continue;
    at = 0;
    sent_ += static_cast<long>(kRequestsPerSend);
    if (pace_ != nullptr) pace_->Sent(kRequestsPerSend);
  }
}

// Counts the refusals addressed to this station among everything it hears.
void RequestFlooder::Read() {
  std::vector<std::uint8_t> buffer(64 * 1024);
  Bytes stream;
  for (long reads = 0; reads < kMostReads && !stopping_; ++reads) {
    if (!WaitFor(handle_, POLLIN, kWaitMs)) continue;
    const ssize_t got = ::recv(handle_, buffer.data(), buffer.size(), 0);
    if (got <= 0) {
      dropped_ = true;
      return;
    }
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + got);
    std::size_t at = 0;
    long heard = 0;
    while (stream.size() - at >= kHeaderSize) {
      const auto len = static_cast<std::size_t>(static_cast<std::uint32_t>(Int32In(&stream[at + 15])));
      if (len > kLargestPayload) {  // no frame of an honest server: out of step
        dropped_ = true;
        return;
      }
      if (stream.size() - at < kHeaderSize + len) break;
      const std::uint8_t* message = &stream[at + kHeaderSize];
      const bool refusal = len >= kMessageHeaderSize && Int32In(message) == kHwBusy;
      heard += refusal ? 1 : 0;
      if (refusal && Int32In(message + 8) == id_) ++refused_;
      at += kHeaderSize + len;
    }
    if (pace_ != nullptr) pace_->Heard(flooder_, heard);
    stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

}  // namespace testsupport
