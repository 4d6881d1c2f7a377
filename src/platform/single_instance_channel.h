#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace platform {

// A message from a starting instance to the running one: a message number
// and two parameters, answered with one 32-bit result, as a window message
// sent synchronously between two programs would be.
struct InstanceMessage {
  std::uint32_t Message = 0;
  std::uint32_t WParam = 0;
  std::uint32_t LParam = 0;
};

// The per-user rendezvous of the running instance: a Unix-domain socket
// named after the window class, in $XDG_RUNTIME_DIR, else in a 0700 folder
// "quillmote-<uid>" of the temporary folder ($TMPDIR, else /tmp). When that
// folder is not this user's own and closed to others (someone else made it
// first), the socket lives in "quillmote" of the user's cache folder
// instead. Both sides use only such folders, and serve or speak only to
// peers of the same user. Empty when no folder can be used.
std::filesystem::path InstanceSocketPath(const std::string& className);

// The running instance's side. Lives on the UI thread: messages are handled
// in its event loop (modal loops included), a start's messages one at a
// time, each answered only after its handler has returned; another start's
// messages are handled inside a running handler's modal loop.
class SingleInstanceServer {
 public:
  using Handler = std::function<std::uint32_t(const InstanceMessage&)>;

  SingleInstanceServer(const std::string& className, Handler handler);
  ~SingleInstanceServer();
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  SingleInstanceServer& operator=(const SingleInstanceServer&) = delete;

  // False when the socket could not be set up (another live instance holds
  // it, or no folder is usable); the program then runs on its own.
  //
  // Connections of this user cannot take the program's descriptors: at most
  // 16 are served at a time, one is taken only while 16 more descriptors
  // would stay free (else it waits in the queue while the listener rests a
  // moment), and one that has sent no whole message within 3 seconds of its
  // start or its last answer is closed.
  bool IsListening() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The starting instance's side: a blocking connection to a running
// instance, if there is one.
class SingleInstanceClient {
 public:
  // Empty when no instance of this user listens. A listener that takes no
  // connection keeps this waiting no longer than `timeout`.
  static std::optional<SingleInstanceClient> Connect(const std::string& className, std::chrono::milliseconds timeout);

  SingleInstanceClient(SingleInstanceClient&& other) noexcept;
  SingleInstanceClient& operator=(SingleInstanceClient&& other) noexcept;
  ~SingleInstanceClient();

  // Sends one message and waits for its answer; empty when the running
  // instance went away or did not answer within `timeout` (none: no limit).
  std::optional<std::uint32_t> Send(const InstanceMessage& message,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  explicit SingleInstanceClient(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
