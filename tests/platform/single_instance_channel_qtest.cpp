#include "platform/single_instance_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using platform::InstanceMessage;
using platform::SingleInstanceClient;
using platform::SingleInstanceServer;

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
    if (previous_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
  }

  // Runs the UI event loop until the future is ready (bounded).
  template <typename T>
  T Await(std::future<T>& future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                10000));
    return future.get();
  }

  testsupport::TempDir runtime_;
  std::string previous_;
};

TEST_F(SingleInstanceTest, NoRunningInstanceMeansNoConnection) {
  EXPECT_FALSE(SingleInstanceClient::Connect("TSendForm1").has_value());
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
    auto client = SingleInstanceClient::Connect("TSendForm1");
    if (!client) return results;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < 3; ++i) results.push_back(client->Send({0x0468, 'a' + i, 1}).value_or(0));
    results.push_back(client->Send({0x0468, 0, 2}).value_or(0));
    const auto waited = std::chrono::steady_clock::now() - start;
    results.push_back(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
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
    auto client = SingleInstanceClient::Connect("TSendForm1");
    return client ? client->Send({0x0468, 0, operation}).value_or(0) : 0u;
  };
  // The first start's message runs a long handler (a send in its modal
  // window); a second start comes meanwhile and is answered from inside it.
  std::future<std::uint32_t> second;
  bool secondAnsweredInside = false;
  SingleInstanceServer server("TSendForm1", [&](const InstanceMessage& message) {
    if (message.LParam == 2) {
      second = std::async(std::launch::async, send, 0u);
      secondAnsweredInside = QTest::qWaitFor(
          [&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 5000);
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
    auto client = SingleInstanceClient::Connect("TSendForm1");
    return client ? client->Send({0x0467, 0, 0}).value_or(0) : 0u;
  });
  EXPECT_EQ(Await(answer), 42u);
}

TEST_F(SingleInstanceTest, ASilentInstanceGivesNoAnswerWithinTheTimeOut) {
  // Listening but never serving: an instance whose UI thread hangs.
  SingleInstanceServer server("TSendForm1", [](const InstanceMessage&) { return 1u; });
  auto client = SingleInstanceClient::Connect("TSendForm1");
  ASSERT_TRUE(client.has_value());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->Send({0x0467, 0, 0}, std::chrono::milliseconds(200)).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

}  // namespace
