// The computer name and whether a network is present, each case in a network,
// host-name namespace of its own with the interfaces it sets up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/shell.h"

namespace {

using testsupport::RunShell;

struct NetworkCase {
  const char* what;
  const char* setUp;     // shell commands run in the namespace first
  const char* expected;  // "<computer name>|<network present>"
};

TEST(SystemInfo, ComputerNameAndNetworkPresenceAsTheNamespaceSees) {
  if (!testsupport::NamespacesAvailable("--net --uts")) GTEST_SKIP() << "cannot create namespaces here";
  const char* probe = std::getenv("QUILL_SYSTEM_INFO_PROBE");
  ASSERT_NE(probe, nullptr);
  const NetworkCase cases[] = {
      {"loopback alone is no network", "ip link set lo up; hostname quill-pc", "quill-pc|0"},
      {"nothing up at all", "hostname quill-dark", "quill-dark|0"},
      {"an interface that is up", "ip link add qs0 type veth peer name qs1; ip link set qs0 up; hostname pc-7",
       "pc-7|1"},
      {"an interface that is down", "ip link add qs0 type veth peer name qs1; hostname pc-8", "pc-8|0"},
      {"the longest host name the system keeps",
       "ip link set lo up; hostname quill-0123456789-0123456789-0123456789-0123456789-0123456789-01",
       "quill-0123456789-0123456789-0123456789-0123456789-0123456789-01|0"},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string script = "set -e; " + std::string(c.setUp) + "; exec " + probe;
    const std::string output = RunShell("unshare --net --uts sh -c '" + script + "' 2>&1", status);
    EXPECT_EQ(status, 0) << c.what << ": " << output;
    EXPECT_EQ(output, c.expected) << c.what;
  }
}

}  // namespace
