// This computer's address and the names of addresses, each case in a network,
// host-name and mount namespace of its own: its own interfaces, host name,
// hosts file and an empty resolv.conf, so no name service outside is asked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunShell;

struct AddressCase {
  const char* what;
  const char* hostname;
  const char* hosts;      // the namespace's /etc/hosts
  bool withInterface;     // a veth with 10.77.0.5/24, up
  const char* asked;      // address given to HostNameOfAddr
  const char* expected;   // "<local text>|<name>"
};

TEST(LocalAddress, TheAddressAndNamesAsTheNamespaceSees) {
  if (!testsupport::NamespacesAvailable("--net --uts --mount")) GTEST_SKIP() << "cannot create namespaces here";
  const char* probe = std::getenv("QUILL_ADDRESS_PROBE");
  ASSERT_NE(probe, nullptr);
  const AddressCase cases[] = {
      {"no network address", "quill-alone", "127.0.0.1 localhost\n", false, "10.77.0.5", "|"},
      {"host name unknown: the interface's address", "quill-alone", "127.0.0.1 localhost\n", true, "10.77.0.5",
       "10.77.0.5|"},
      {"host name resolves to its station", "quill-station", "127.0.0.1 localhost\n10.77.0.5 quill-station\n",
       true, "10.77.0.5", "10.77.0.5|quill-station"},
      {"a loopback host name is passed over", "quill-loop", "127.0.1.1 quill-loop\n", true, "127.0.1.1",
       "10.77.0.5|quill-loop"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto hosts = dir.Write("hosts", c.hosts);
    const auto resolv = dir.Write("resolv.conf", "");
    std::string script = "set -e; ip link set lo up; hostname " + std::string(c.hostname) + "; mount --bind " +
                         hosts.string() + " /etc/hosts; mount --bind " + resolv.string() + " /etc/resolv.conf; ";
    if (c.withInterface) {
      script += "ip link add qa0 type veth peer name qa1; ip addr add 10.77.0.5/24 dev qa0; ip link set qa1 up; "
                "ip link set qa0 up; ";
    }
    script += "exec " + std::string(probe) + " " + c.asked;
    int status = -1;
    const std::string output = RunShell("unshare --net --uts --mount sh -c '" + script + "' 2>&1", status);
    EXPECT_EQ(status, 0) << c.what << ": " << output;
    EXPECT_EQ(output, c.expected) << c.what;
  }
}

}  // namespace
