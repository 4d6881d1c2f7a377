#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/single_instance_channel.h"
#include "support/home_sandbox.h"
#include "support/run_as_nobody.h"
#include "support/temp_dir.h"
#include "support/unix_socket.h"
#include "support/wait_for.h"

namespace {

using platform::InstanceMessage;
using platform::SingleInstanceClient;
using platform::SingleInstanceServer;
using testsupport::ConnectWithoutWaiting;

class SingleInstanceTest : public testing::Test {
 protected:
  SingleInstanceTest() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) previous_ = old;
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  ~SingleInstanceTest() override {
    if (previous_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
  }

  // Runs the UI event loop until the future is ready (bounded).
  template <typename T>
  T Await(std::future<T>& future) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                        testsupport::kHangBoundMs));
    return future.get();
  }

  testsupport::TempDir runtime_;
  std::string previous_;
};

TEST_F(SingleInstanceTest, NoRunningInstanceMeansNoConnection) {
  EXPECT_FALSE(SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5)).has_value());
}

TEST_F(SingleInstanceTest, MessagesAreAnsweredInOrderAfterTheirHandlerFinished) {
  std::vector<std::uint32_t> seen;
  SingleInstanceServer server("TSendForm1", [&](const InstanceMessage& message) {
    seen.push_back(message.WParam);
    if (message.LParam == 2) QTest::qWait(300);  // a handler that runs the event loop, like a modal window
    return message.Message + message.WParam;
  });
  ASSERT_TRUE(server.IsListening());

  auto answers = std::async(std::launch::async, [] {
    std::vector<std::uint32_t> results;
    auto client = SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5));
    if (!client) return results;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 3; ++i) results.push_back(client->Send({0x0468, 'a' + i, 1}).value_or(0));
    results.push_back(client->Send({0x0468, 0, 2}).value_or(0));
    const auto waited = std::chrono::steady_clock::now() - start;
    results.push_back(
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    return results;
  });
  const auto results = Await(answers);
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(results.begin(), results.begin() + 4),
            (std::vector<std::uint32_t>{0x0468 + 'a', 0x0468 + 'b', 0x0468 + 'c', 0x0468}));
  EXPECT_GE(results[4], 290u);  // the last answer came only after its handler returned
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{'a', 'b', 'c', 0}));
}

TEST_F(SingleInstanceTest, AnotherStartIsServedInsideARunningHandler) {
  auto send = [](std::uint32_t operation) {
    auto client = SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5));
    return client ? client->Send({0x0468, 0, operation}).value_or(0) : 0u;
  };
  // The first start's message runs a long handler (a send in its modal
  // window); a second start comes meanwhile and is answered from inside it.
  std::future<std::uint32_t> second;
  bool secondAnsweredInside = false;
  SingleInstanceServer server("TSendForm1", [&](const InstanceMessage& message) {
    if (message.LParam == 2) {
      second = std::async(std::launch::async, send, 0u);
      secondAnsweredInside =
          QTest::qWaitFor([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                          testsupport::kHangBoundMs);
    }
    return message.LParam + 10;
  });
  auto first = std::async(std::launch::async, send, 2u);
  EXPECT_EQ(Await(first), 12u);
  EXPECT_TRUE(secondAnsweredInside);
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(second.get(), 10u);
}

TEST_F(SingleInstanceTest, StaleSocketIsReplacedAndALiveOneIsLeftAlone) {
  // A socket file left by an instance that ended without cleaning up.
  const auto path = platform::InstanceSocketPath("TSendForm1");
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);

  SingleInstanceServer running("TSendForm1", [](const InstanceMessage&) { return 42u; });
  EXPECT_TRUE(running.IsListening());
  SingleInstanceServer second("TSendForm1", [](const InstanceMessage&) { return 0u; });
  EXPECT_FALSE(second.IsListening());

  auto answer = std::async(std::launch::async, [] {
    auto client = SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5));
    return client ? client->Send({0x0467, 0, 0}).value_or(0) : 0u;
  });
  EXPECT_EQ(Await(answer), 42u);
}

TEST_F(SingleInstanceTest, ASilentInstanceGivesNoAnswerWithinTheTimeOut) {
  // Listening but never serving: an instance whose UI thread hangs.
  SingleInstanceServer server("TSendForm1", [](const InstanceMessage&) { return 1u; });
  auto client = SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5));
  ASSERT_TRUE(client.has_value());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Send({0x0467, 0, 0}, std::chrono::milliseconds(200)).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

// A listener of this process's own at `path`, taking no connection.
int ListenAt(const std::filesystem::path& path, int backlog) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd, backlog), 0);
  return fd;
}

TEST_F(SingleInstanceTest, AStartWaitsForAnInstanceThatTakesNoConnectionOnlyUntilItsTimeOut) {
  // A listener whose queue is full: a connect would wait for room in it.
  const int listener = ListenAt(platform::InstanceSocketPath("TSendForm1"), 0);
  const int queued = ConnectWithoutWaiting(platform::InstanceSocketPath("TSendForm1"));
  ASSERT_GE(queued, 0);
  const auto start = std::chrono::steady_clock::now();
  auto connecting = std::async(std::launch::async, [] {
    return SingleInstanceClient::Connect("TSendForm1", std::chrono::milliseconds(500)).has_value();
  });
  // A connect that did not give up would wait until the listener goes.
  const bool ended = connecting.wait_for(testsupport::kHangBound) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - start;
  close(listener);  // frees a connect that would still wait
  close(queued);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(connecting.get());
  EXPECT_GE(waited, std::chrono::milliseconds(450));
}

double ProcessCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// How many more descriptors this process could open now.
int FreeDescriptors() {
  std::vector<int> opened;
  for (int fd; opened.size() < 4096 && (fd = dup(STDERR_FILENO)) >= 0;) opened.push_back(fd);
  for (int fd : opened) close(fd);
  return static_cast<int>(opened.size());
}

// Lowers this process's descriptor limit, while it lives, so that exactly
// `free` more descriptors can be opened.
class FewDescriptorsFree {
 public:
  explicit FewDescriptorsFree(int free) {
    getrlimit(RLIMIT_NOFILE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = std::min<rlim_t>(previous_.rlim_cur, OpenDescriptors() + static_cast<rlim_t>(free));
    setrlimit(RLIMIT_NOFILE, &lowered);
    // Descriptors numbered above the limit stay open and free none below
    // it: lower it further, one at a time, to the count wanted.
    while (FreeDescriptors() > free && lowered.rlim_cur > 0) {
      --lowered.rlim_cur;
      setrlimit(RLIMIT_NOFILE, &lowered);
    }
  }
  ~FewDescriptorsFree() { setrlimit(RLIMIT_NOFILE, &previous_); }
  FewDescriptorsFree(const FewDescriptorsFree&) = delete;
  FewDescriptorsFree& operator=(const FewDescriptorsFree&) = delete;

 private:
  static rlim_t OpenDescriptors() {
    rlim_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  }

  rlimit previous_{};
};

// Sends a probe on `fd` and waits for the handler's answer (bounded).
std::uint32_t Probe(int fd) {
  const std::uint8_t probe[12] = {0x67, 0x04};
  if (send(fd, probe, sizeof probe, MSG_NOSIGNAL) != 12) return 0;
  std::uint32_t answer = 0;
  const bool answered =
      QTest::qWaitFor([&] { return recv(fd, &answer, sizeof answer, MSG_DONTWAIT) == 4; }, testsupport::kHangBoundMs);
  return answered ? answer : 0;
}

TEST_F(SingleInstanceTest, AnInstanceOutOfDescriptorsRestsAndServesOnceItHasThemAgain) {
  SingleInstanceServer server("TSendForm1", [](const InstanceMessage&) { return 42u; });
  ASSERT_TRUE(server.IsListening());
  const int waiting = ConnectWithoutWaiting(platform::InstanceSocketPath("TSendForm1"));
  ASSERT_GE(waiting, 0);
  {
    const FewDescriptorsFree none(0);
    ASSERT_EQ(FreeDescriptors(), 0);
    // The connection cannot be taken: the event loop must not spin on it.
    const double before = ProcessCpuSeconds();
    QTest::qWait(1000);
    EXPECT_LT(ProcessCpuSeconds() - before, 0.3);
  }
  // With descriptors again, the waiting start is taken and served.
  EXPECT_EQ(Probe(waiting), 42u);
  close(waiting);
}

// The program keeps descriptors for itself whatever connections come (a
// handed-over file is opened, the toolkit loads plugins): with fewer than
// sixteen free, the running instance takes no connection; they wait in the
// queue until it has descriptors again. The cap of sixteen connections
// alone would let four starts take four of the ten.
TEST_F(SingleInstanceTest, AnInstanceTakesNoConnectionThatWouldLeaveItFewerDescriptorsThanItKeeps) {
  SingleInstanceServer server("TSendForm1", [](const InstanceMessage&) { return 42u; });
  ASSERT_TRUE(server.IsListening());
  const auto path = platform::InstanceSocketPath("TSendForm1");
  std::vector<int> starts;
  for (int i = 0; i < 4; ++i) starts.push_back(ConnectWithoutWaiting(path));
  ASSERT_TRUE(std::all_of(starts.begin(), starts.end(), [](int fd) { return fd >= 0; }));
  {
    const FewDescriptorsFree limit(10);
    ASSERT_EQ(FreeDescriptors(), 10);
    QTest::qWait(600);  // the listener is woken for the waiting starts, and retries after resting
    EXPECT_EQ(FreeDescriptors(), 10) << "connections were taken";
  }
  for (int fd : starts) {
    EXPECT_EQ(Probe(fd), 42u);
    close(fd);
  }
}

// Whether the other end has closed the connection (nothing is waiting to be read).
bool ClosedByPeer(int fd) {
  char byte = 0;
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Connections that send no whole message (nothing, or half a message) hold
// the sixteen places a running instance serves at once: a start behind them
// waits in the queue and is served once they are closed for their silence.
TEST_F(SingleInstanceTest, SilentConnectionsGiveTheirPlacesBackToAStartBehindThem) {
  SingleInstanceServer server("TSendForm1", [](const InstanceMessage&) { return 42u; });
  ASSERT_TRUE(server.IsListening());
  const auto path = platform::InstanceSocketPath("TSendForm1");
  std::vector<int> silent;
  for (int i = 0; i < 16; ++i) {
    silent.push_back(ConnectWithoutWaiting(path));
    QTest::qWait(20);  // taken one by one, the queue never full
  }
  const std::uint8_t half[5] = {0x67, 0x04, 0, 0, 0};
  ASSERT_EQ(send(silent.front(), half, sizeof half, MSG_NOSIGNAL), 5);

  const int start = ConnectWithoutWaiting(path);
  EXPECT_EQ(Probe(start), 42u);
  // It was taken only once a place was given back.
  EXPECT_TRUE(std::any_of(silent.begin(), silent.end(), ClosedByPeer));
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(silent.begin(), silent.end(), ClosedByPeer); }, 30000));
  for (int fd : silent) close(fd);
  close(start);
}

// Another user's process in the places a start looks.
class OtherUsersInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::CanRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to act as another user";
    sandbox.SetEnv("XDG_CACHE_HOME", (sandbox.root() / "cache").string());
    // Open to the other user, as /tmp is.
    std::filesystem::permissions(shared.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
                                 std::filesystem::perm_options::replace);
  }

  // Starts the other user's listener at `socket` (making its folder, open to
  // all, when missing).
  void Squat(const std::filesystem::path& socket) {
    const auto ready = socket.parent_path() / "ready";
    log_ = socket.parent_path() / "log";
    squatter = testsupport::StartAsNobody({INSTANCE_SQUATTER, socket.string(), log_.string(), ready.string(), "60"},
                                          testsupport::EnvironmentWithout({}));
    ASSERT_TRUE(testsupport::WaitForFile(ready, std::chrono::seconds(10), squatter.get()));
  }
  // What the other user's listener was given.
  std::string Logged() const { return testsupport::ReadFileBytes(log_); }

  testsupport::HomeSandbox sandbox;
  testsupport::TempDir shared;
  std::unique_ptr<testsupport::ChildProcess> squatter;
  std::filesystem::path log_;
};

TEST_F(OtherUsersInstanceTest, AFolderHeldByAnotherUserGetsNothingAndTheUsersInstanceServesFromItsCache) {
  const auto held = shared / "quillmote-held";
  sandbox.SetEnv("XDG_RUNTIME_DIR", held.string());
  Squat(held / "TSendForm1");
  EXPECT_FALSE(SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(1)).has_value());

  SingleInstanceServer own("TSendForm1", [](const InstanceMessage&) { return 42u; });
  ASSERT_TRUE(own.IsListening());
  EXPECT_EQ(platform::InstanceSocketPath("TSendForm1"), sandbox.root() / "cache" / "quillmote" / "TSendForm1");
  EXPECT_TRUE(std::filesystem::exists(sandbox.root() / "cache" / "quillmote" / "TSendForm1"));
  auto answer = std::async(std::launch::async, [] {
    auto client = SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(5));
    return client ? client->Send({0x0467, 0, 0}, std::chrono::seconds(5)).value_or(0) : 0u;
  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(answer.get(), 42u);
  EXPECT_EQ(Logged(), "");  // not even a connection reached the other user
}

TEST_F(OtherUsersInstanceTest, AListenerOfAnotherUserInTheUsersOwnFolderIsToldNothing) {
  // The other user's socket, moved into this user's closed folder.
  const auto mine = shared / "mine";
  std::filesystem::create_directory(mine);
  std::filesystem::permissions(mine, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  Squat(shared / "open" / "TSendForm1");
  std::filesystem::rename(shared / "open" / "TSendForm1", mine / "TSendForm1");
  sandbox.SetEnv("XDG_RUNTIME_DIR", mine.string());
  EXPECT_FALSE(SingleInstanceClient::Connect("TSendForm1", std::chrono::seconds(1)).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string logged = Logged();
  EXPECT_TRUE(logged.empty() || logged == "connected\n") << logged;  // no message
}

}  // namespace
