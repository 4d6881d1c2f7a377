#pragma once

// A hostile station for the session server on loopback: it floods the
// server with requests that the server must refuse (an image size of 0),
// as fast as the server takes them (or its pace allows), and reads
// everything it is sent, each on a thread of its own, until it is stopped.
// The frames are written out independently of the program's code.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

// The server sends every refusal to every station, and drops a station it
// cannot send a frame to whole. Flooders that share a pace send no more
// requests than `window` (give or take a send each) beyond the refusals the
// slowest of them has read: however long a busy machine keeps a reader
// waiting, what it has to catch up on stays far within its receive room.
class FloodPace {
 public:
  FloodPace(int flooders, long window) : window_(window), heard_(static_cast<std::size_t>(flooders)) {}

  bool MaySend(long requests) const;
  void Sent(long requests) { sent_ += requests; }
  void Heard(int flooder, long refusals) { heard_[static_cast<std::size_t>(flooder)] += refusals; }

 private:
  const long window_;
  std::atomic<long> sent_{0};
  std::vector<std::atomic<long>> heard_;  // refusals to anyone, per flooder
};

class RequestFlooder {
 public:
  // Connects and waits (a while at most) for the id the server gives it;
  // the flood starts with Start. A flooder given a pace (which must outlive
  // it) keeps to it as flooder number `flooder`; one without floods as fast
  // as the server takes its requests.
  explicit RequestFlooder(std::uint16_t port, FloodPace* pace = nullptr, int flooder = 0);
  // Stops.
  ~RequestFlooder();
  RequestFlooder(const RequestFlooder&) = delete;
  RequestFlooder& operator=(const RequestFlooder&) = delete;

  bool Connected() const { return id_ > 0; }
  std::int32_t Id() const { return id_; }
  void Start();
  // Ends the flood and the reading, and waits for both threads.
  void Stop();

  // Requests sent whole so far, and refusals addressed to this station.
  long Sent() const { return sent_; }
  long Refused() const { return refused_; }
  // The server closed the connection.
  bool Dropped() const { return dropped_; }

 private:
  void Flood();
  void Read();

  int handle_ = -1;
  std::int32_t id_ = 0;
  FloodPace* pace_;
  int flooder_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<long> sent_{0};
  std::atomic<long> refused_{0};
  std::atomic<bool> dropped_{false};
  std::thread flooding_;
  std::thread reader_;
};

}  // namespace testsupport
