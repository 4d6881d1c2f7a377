// Sessions on a computer that has an address of its own: in namespaces of
// the test's own (tests/support/own-namespace.sh), whose host name names the
// address of its one link. An empty server name is this computer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "config/local_address.h"
#include "flow_stations.h"
#include "platform/tcp_socket.h"

namespace {

using namespace std::chrono_literals;

TEST(OwnAddress, AnEmptyServerNameReachesAServerOnThisComputer) {
  if (std::getenv("QUILL_IN_OWN_NAMESPACE") == nullptr) GTEST_SKIP() << "needs an address of its own";
  net::InitSessionUnit();
  ASSERT_EQ(config::GetLocalIPText(), "10.250.9.1");  // the namespace's own address
  EXPECT_EQ(platform::ResolveIPv4(""), config::GetLocalIPAddr());

  transfer::TNetSettings settings = flowtest::FlowSettings(testsupport::FreeTcpPort());
  settings.HostName = "";
  net::TMyDxPlay server(nullptr, false);
  server.Connect(true, settings);
  ASSERT_TRUE(server.IsActive());
  net::TMyDxPlay client(nullptr, false);
  std::vector<int> notices;
  client.OnInfo = [&](int code) { notices.push_back(code); };
  client.Connect(false, settings);
  EXPECT_TRUE(client.IsActive());
  EXPECT_EQ(notices, (std::vector<int>{0x29, 0x23}));  // "připojeno k relaci " + the address
  EXPECT_EQ(client.GetSessionName(), config::GetLocalIPText());
  EXPECT_TRUE(testsupport::WaitFor([&] { return server.GetStationCount() == 2; }, 5s));
}

}  // namespace
