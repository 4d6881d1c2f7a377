#include "platform/single_instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/folders.h"

namespace platform {

namespace {

constexpr std::size_t kMessageSize = 12;
constexpr std::size_t kAnswerSize = 4;

void PutU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

constexpr std::chrono::milliseconds kAcceptRetry{250};
// A start sends its next message as soon as the last one is answered: a
// connection that has sent no whole message for this long is not a start
// at work, and gives its place back.
constexpr std::chrono::milliseconds kRequestTimeout{3000};
// Starts served at once; more wait in the listener's queue. A few starts
// at a time is all a user makes.
constexpr std::size_t kMostPeers = 16;
// Descriptors left free for the program itself whatever connections come:
// a hand-over's send opens its file, the toolkit its plugins and wake-up
// pipes.
constexpr int kReservedDescriptors = 16;
// How long a start looks at a socket to tell a live instance from one that
// ended without cleaning up.
constexpr std::chrono::milliseconds kLivenessTimeout{1000};

// The places the channel may live, in the order both sides try them: the
// session's runtime folder, else a folder of this user in the temporary
// folder; then, for when that one is held by someone else, a folder in the
// user's cache folder, which nobody else can take.
std::vector<std::filesystem::path> RuntimeFolders() {
  std::vector<std::filesystem::path> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    folders.emplace_back(runtime);
  } else {
    const char* temporary = std::getenv("TMPDIR");
    const std::filesystem::path base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    folders.push_back(base / ("quillmote-" + std::to_string(getuid())));
  }
  const std::string cache = Folders::UserCache();
  if (!cache.empty()) folders.push_back(std::filesystem::path(cache) / "quillmote");
  return folders;
}

// Only a folder of this user that nobody else may enter can be relied on:
// no one else can have put a socket there, or take one away.
bool IsOwnClosedFolder(const std::filesystem::path& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 0077) == 0;
}

bool PrepareRuntimeFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnClosedFolder(folder);
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// A connection to the socket at `path`, or -1 with errno set. A listener
// whose queue is full keeps a connect waiting as long as the socket's send
// time-out allows, so that bounds it.
int ConnectTo(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // (A send time-out of zero would mean none at all.)
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::max(timeout, std::chrono::milliseconds(1)));
  const timeval limit{static_cast<time_t>(micros.count() / 1000000),
                      static_cast<suseconds_t>(micros.count() % 1000000)};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
}

// Whether `count` more descriptors could be opened now: as many copies of
// `fd` are made and closed again at once.
bool DescriptorsToSpare(int fd, int count) {
  std::array<int, kReservedDescriptors> tried{};
  int made = 0;
  while (made < count && made < kReservedDescriptors && (tried[made] = fcntl(fd, F_DUPFD_CLOEXEC, 0)) >= 0) ++made;
  for (int i = 0; i < made; ++i) close(tried[i]);
  return made == count;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

std::filesystem::path InstanceSocketPath(const std::string& className) {
  for (const auto& folder : RuntimeFolders()) {
    if (PrepareRuntimeFolder(folder)) return folder / className;
  }
  return {};
}

// One connection of a starting instance: collects bytes until a whole
// message is there, within its time.
struct PeerConnection {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  std::unique_ptr<QTimer> timeout;
  std::array<std::uint8_t, kMessageSize> pending{};
  std::size_t filled = 0;
};

class SingleInstanceServer::Impl {
 public:
  Impl(const std::string& className, Handler handler) : handler_(std::move(handler)) {
    for (const auto& folder : RuntimeFolders()) {
      if (!PrepareRuntimeFolder(folder)) continue;  // held by someone else: the next place
      path_ = folder / className;
      const Binding binding = BindListener();
      if (binding != Binding::Failed) break;
    }
    if (listener_ < 0) return;
    acceptor_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(acceptor_.get(), &QSocketNotifier::activated, [this] { AcceptPeers(); });
  }

  ~Impl() {
    for (auto& [fd, peer] : peers_) close(fd);
    if (listener_ >= 0) {
      close(listener_);
      unlink(path_.c_str());
    }
  }

  bool IsListening() const { return listener_ >= 0; }

 private:
  enum class Binding { Listening, Taken, Failed };

  Binding BindListener() {
    // A socket file that nobody answers on is left from an instance that
    // ended without cleaning up: take its place. A live one is not ours.
    const int probe = ConnectTo(path_, kLivenessTimeout);
    if (probe >= 0 || (errno != ECONNREFUSED && errno != ENOENT)) {
      if (probe >= 0) close(probe);
      return Binding::Taken;
    }
    unlink(path_.c_str());
    sockaddr_un address{};
    if (!FillAddress(path_, address)) return Binding::Failed;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Binding::Failed;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
      close(fd);
      return Binding::Failed;
    }
    chmod(path_.c_str(), 0600);
    listener_ = fd;
    return Binding::Listening;
  }

  // Takes connections while there is a place for them and descriptors to
  // spare; the others wait in the listener's queue, which the listener
  // stops looking at until a place is free (a connection dropped) or, short
  // of descriptors, for a while.
  void AcceptPeers() {
    while (peers_.size() < kMostPeers) {
      if (!DescriptorsToSpare(listener_, kReservedDescriptors)) return BackOff();
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
      if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) BackOff();
        return;
      }
      if (!PeerIsSameUser(fd)) {
        close(fd);
        continue;
      }
      AddPeer(fd);
    }
    acceptor_->setEnabled(false);
  }

  void AddPeer(int fd) {
    auto& peer = peers_[fd];
    peer.fd = fd;
    peer.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(peer.notifier.get(), &QSocketNotifier::activated, [this, fd] { ReadFrom(fd); });
    peer.timeout = std::make_unique<QTimer>();
    peer.timeout->setSingleShot(true);
    QObject::connect(peer.timeout.get(), &QTimer::timeout, [this, fd] { Drop(fd); });
    peer.timeout->start(kRequestTimeout);
  }

  // Out of descriptors or memory: the connection waits in the queue, and the
  // listener rests a while instead of being woken for it again at once.
  void BackOff() {
    acceptor_->setEnabled(false);
    QTimer::singleShot(kAcceptRetry, acceptor_.get(), [this] { acceptor_->setEnabled(true); });
  }

  void ReadFrom(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    PeerConnection& peer = it->second;
    const ssize_t got = recv(fd, peer.pending.data() + peer.filled, kMessageSize - peer.filled, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return Drop(fd);
    if (got < 0) return;
    peer.filled += static_cast<std::size_t>(got);
    if (peer.filled < kMessageSize) return;
    peer.filled = 0;
    peer.timeout->stop();
    const InstanceMessage message{GetU32(peer.pending.data()), GetU32(peer.pending.data() + 4),
                                  GetU32(peer.pending.data() + 8)};
    const std::uint32_t result = Handle(fd, message);
    std::array<std::uint8_t, kAnswerSize> answer{};
    PutU32(answer.data(), result);
    // The peer may have gone while the handler ran (its notifier was off).
    it = peers_.find(fd);
    if (it == peers_.end()) return;
    if (!WriteAll(fd, answer.data(), answer.size())) return Drop(fd);
    it->second.timeout->start(kRequestTimeout);
  }

  // A start's next message can only come after this answer, so its
  // connection rests while the handler runs. Other starts are served inside
  // the handler's modal loops, as a running window would handle them.
  std::uint32_t Handle(int fd, const InstanceMessage& message) {
    SetReading(fd, false);
    struct Resume {
      Impl* self;
      int fd;
      ~Resume() { self->SetReading(fd, true); }
    } resume{this, fd};
    return handler_ ? handler_(message) : 0;
  }

  void SetReading(int fd, bool on) {
    if (auto it = peers_.find(fd); it != peers_.end()) it->second.notifier->setEnabled(on);
  }

  // Called from the connection's own notifier or timer: both go later.
  void Drop(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    it->second.notifier->setEnabled(false);
    it->second.notifier.release()->deleteLater();
    it->second.timeout->stop();
    it->second.timeout.release()->deleteLater();
    close(fd);
    peers_.erase(it);
    acceptor_->setEnabled(true);  // a place is free for a connection that waits
  }

  std::filesystem::path path_;
  Handler handler_;
  int listener_ = -1;
  std::unique_ptr<QSocketNotifier> acceptor_;
  std::map<int, PeerConnection> peers_;
};

SingleInstanceServer::SingleInstanceServer(const std::string& className, Handler handler)
    : impl_(std::make_unique<Impl>(className, std::move(handler))) {}

SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::IsListening() const { return impl_->IsListening(); }

std::optional<SingleInstanceClient> SingleInstanceClient::Connect(const std::string& className,
                                                                  std::chrono::milliseconds timeout) {
  for (const auto& folder : RuntimeFolders()) {
    // Nothing is sent, not even a connection made, to a place that someone
    // else could have set up, nor to a peer of another user.
    if (!IsOwnClosedFolder(folder)) continue;
    const int fd = ConnectTo(folder / className, timeout);
    if (fd < 0) continue;
    if (PeerIsSameUser(fd)) return SingleInstanceClient(fd);
    close(fd);
  }
  return std::nullopt;
}

SingleInstanceClient::SingleInstanceClient(SingleInstanceClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SingleInstanceClient& SingleInstanceClient::operator=(SingleInstanceClient&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SingleInstanceClient::~SingleInstanceClient() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::uint32_t> SingleInstanceClient::Send(const InstanceMessage& message,
                                                        std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) return std::nullopt;
  std::array<std::uint8_t, kMessageSize> request{};
  PutU32(request.data(), message.Message);
  PutU32(request.data() + 4, message.WParam);
  PutU32(request.data() + 8, message.LParam);
  if (!WriteAll(fd_, request.data(), request.size())) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  std::array<std::uint8_t, kAnswerSize> answer{};
  std::size_t filled = 0;
  while (filled < answer.size()) {
    int wait = -1;
    if (timeout) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait = static_cast<int>(left.count());
    }
    pollfd entry{fd_, POLLIN, 0};
    const int ready = poll(&entry, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t got = recv(fd_, answer.data() + filled, answer.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return GetU32(answer.data());
}

}  // namespace platform
