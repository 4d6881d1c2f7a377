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

// The interfaces a case makes: veths with addresses, their peers up.
const std::string kOneInterface =
    "ip link add qa0 type veth peer name qa1; ip addr add 10.77.0.5/24 dev qa0; ip link set qa1 up; "
    "ip link set qa0 up; ";
// qa0, made first, with the higher address; qb0 after it with two, the
// higher one added last. qa0 is left down.
const std::string kTwoInterfacesFirstDown =
    "ip link add qa0 type veth peer name qa1; ip addr add 10.77.0.5/24 dev qa0; ip link set qa1 up; "
    "ip link add qb0 type veth peer name qb1; ip addr add 10.66.0.9/24 dev qb0; ip addr add 10.66.0.3/24 dev qb0; "
    "ip link set qb1 up; ip link set qb0 up; ";
const std::string kTwoInterfaces = kTwoInterfacesFirstDown + "ip link set qa0 up; ";

struct AddressCase {
  const char* what;
  const char* hostname;
  const char* hosts;       // the namespace's /etc/hosts
  std::string interfaces;  // the script that makes them
  const char* asked;       // address given to HostNameOfAddr
  const char* expected;    // "<local text>|<name>"
};

TEST(LocalAddress, TheAddressAndNamesAsTheNamespaceSees) {
  if (!testsupport::NamespacesAvailable("--net --uts --mount")) GTEST_SKIP() << "cannot create namespaces here";
  const char* probe = std::getenv("QUILL_ADDRESS_PROBE");
  ASSERT_NE(probe, nullptr);
  const AddressCase cases[] = {
      {"no network address", "quill-alone", "127.0.0.1 localhost\n", "", "10.77.0.5", "|"},
      {"host name unknown: the interface's address", "quill-alone", "127.0.0.1 localhost\n", kOneInterface,
       "10.77.0.5", "10.77.0.5|"},
      {"host name resolves to its station", "quill-station", "127.0.0.1 localhost\n10.77.0.5 quill-station\n",
       kOneInterface, "10.77.0.5", "10.77.0.5|quill-station"},
      {"a loopback host name is passed over", "quill-loop", "127.0.1.1 quill-loop\n", kOneInterface, "127.0.1.1",
       "10.77.0.5|quill-loop"},
      // The interfaces decide, whatever a name service says of the host name.
      {"a host name that names another address", "quill-moved", "127.0.0.1 localhost\n10.77.0.9 quill-moved\n",
       kOneInterface, "10.77.0.9", "10.77.0.5|quill-moved"},
      {"the interface made first, not the lowest address", "quill-two", "127.0.0.1 localhost\n", kTwoInterfaces,
       "10.66.0.3", "10.77.0.5|"},
      {"an interface that is down is passed over; the primary address first", "quill-two",
       "127.0.0.1 localhost\n", kTwoInterfacesFirstDown, "10.66.0.3", "10.66.0.9|"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto hosts = dir.Write("hosts", c.hosts);
    const auto resolv = dir.Write("resolv.conf", "");
    std::string script = "set -e; ip link set lo up; hostname " + std::string(c.hostname) + "; mount --bind " +
                         hosts.string() + " /etc/hosts; mount --bind " + resolv.string() + " /etc/resolv.conf; ";
    script += c.interfaces;
    script += "exec " + std::string(probe) + " " + c.asked;
    int status = -1;
    const std::string output = RunShell("unshare --net --uts --mount sh -c '" + script + "' 2>&1", status);
    EXPECT_EQ(status, 0) << c.what << ": " << output;
    EXPECT_EQ(output, c.expected) << c.what;
  }
}

}  // namespace
