#pragma once

// A hostile station for the session server on loopback: it floods the
// server with requests that the server must refuse (an image size of 0),
// as fast as the server takes them, and reads everything it is sent, each
// on a thread of its own, until it is stopped. The frames are written out
// independently of the program's code.

#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

class RequestFlooder {
 public:
  // Connects and waits (a while at most) for the id the server gives it;
  // the flood starts with Start.
  explicit RequestFlooder(std::uint16_t port);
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
  std::atomic<bool> stopping_{false};
  std::atomic<long> sent_{0};
  std::atomic<long> refused_{0};
  std::atomic<bool> dropped_{false};
  std::thread flooder_;
  std::thread reader_;
};

}  // namespace testsupport
