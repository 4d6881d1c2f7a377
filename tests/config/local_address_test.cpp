// This computer's address and the names of addresses, each case in a network,
// host-name and mount namespace of its own: its own interfaces, host name,
// hosts file and an empty resolv.conf, so no name service outside is asked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using testsupport::RunShell;

// A veth `device` with `addresses` whose other end is up, so that it has a
// carrier once it is up itself.
std::string Link(const std::string& device, const std::string& peer, std::initializer_list<const char*> addresses) {
  std::string script = "ip link add " + device + " type veth peer name " + peer + "; ";
  for (const char* address : addresses) script += "ip addr add " + std::string(address) + "/24 dev " + device + "; ";
  return script + "ip link set " + peer + " up; ";
}
// Brings `device` up and waits for its carrier, which the kernel sets a while
// later; a link that never gets one fails the case with a message naming it.
std::string Up(const std::string& device) {
  return "ip link set " + device + " up; " QUILL_SOURCE_DIR "/tests/support/await-carrier.sh " + device + "; ";
}

// The interfaces a case makes.
const std::string kOneInterface = Link("qa0", "qa1", {"10.77.0.5"}) + Up("qa0");
// qa0, made first, with the higher address; qb0 after it with two, the
// higher one added first. qa0 is left down.
const std::string kTwoInterfacesFirstDown =
    Link("qa0", "qa1", {"10.77.0.5"}) + Link("qb0", "qb1", {"10.66.0.9", "10.66.0.3"}) + Up("qb0");
const std::string kTwoInterfaces = kTwoInterfacesFirstDown + Up("qa0");
// qa0, made first, with the lower address.
const std::string kTwoInterfacesFirstLower =
    Link("qa0", "qa1", {"10.66.0.5"}) + Link("qb0", "qb1", {"10.77.0.9"}) + Up("qa0") + Up("qb0");
// qa0, made first, is up but its other end is down: no carrier.
const std::string kFirstWithoutCarrier =
    "ip link add qa0 type veth peer name qa1; ip addr add 10.66.0.5/24 dev qa0; ip link set qa0 up; " +
    Link("qb0", "qb1", {"10.77.0.9"}) + Up("qb0");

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
      {"host name unknown: the interface's address", "quill-alone", "127.0.0.1 localhost\n", kOneInterface, "10.77.0.5",
       "10.77.0.5|"},
      {"host name resolves to its station", "quill-station", "127.0.0.1 localhost\n10.77.0.5 quill-station\n",
       kOneInterface, "10.77.0.5", "10.77.0.5|quill-station"},
      {"a loopback host name is passed over", "quill-loop", "127.0.1.1 quill-loop\n", kOneInterface, "127.0.1.1",
       "10.77.0.5|quill-loop"},
      // The interfaces decide, whatever a name service says of the host name.
      {"a host name that names another address", "quill-moved", "127.0.0.1 localhost\n10.77.0.9 quill-moved\n",
       kOneInterface, "10.77.0.9", "10.77.0.5|quill-moved"},
      {"the interface made first, not the lowest address", "quill-two", "127.0.0.1 localhost\n", kTwoInterfaces,
       "10.66.0.3", "10.77.0.5|"},
      {"the interface made first, not the highest address", "quill-two", "127.0.0.1 localhost\n",
       kTwoInterfacesFirstLower, "10.66.0.5", "10.66.0.5|"},
      {"an interface that is down is passed over; the primary address first", "quill-two", "127.0.0.1 localhost\n",
       kTwoInterfacesFirstDown, "10.66.0.3", "10.66.0.9|"},
      {"an interface that is up without a carrier is passed over", "quill-two", "127.0.0.1 localhost\n",
       kFirstWithoutCarrier, "10.66.0.5", "10.77.0.9|"},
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
