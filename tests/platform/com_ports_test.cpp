/*
 * Checks how a COM port number becomes a device path: a symbolic link named after the port in the
 * link folder under the configuration home wins, and otherwise the default table is used.
 */
#include "platform/com_ports.h"

#include <gtest/gtest.h>

#include "support/port_sandbox.h"

namespace {

using platform::ComPortDevice;
using platform::ComPortLinkFolder;
using platform::DefaultComDevice;

// The cases mark where each range starts and ends: 0–15 map to ttyUSB, 16–31 to ttyACM from 0, and
// 32 onward to ttyS from 0, so 255 gives 255 − 32 = 223. The message counts COM names from one.
TEST(ComPorts, DefaultTable) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "/dev/ttyUSB0"},  {15, "/dev/ttyUSB15"}, {16, "/dev/ttyACM0"},
      {31, "/dev/ttyACM15"}, {32, "/dev/ttyS0"},    {255, "/dev/ttyS223"},
  };
  for (const auto& [port, device] : cases) EXPECT_EQ(DefaultComDevice(port), device) << "COM" << port + 1;
}

TEST(ComPorts, ALinkInTheFolderNamesThePortsDevice) {
  testsupport::PortSandbox sandbox;
  EXPECT_EQ(ComPortLinkFolder(), sandbox.configHome() / "Korvel" / "ports");

  // Port 9 is named COM10, and its device is the link's own path rather than the path it points
  // to.
  sandbox.LinkPort(9, "/dev/pts/nothing");
  EXPECT_EQ(ComPortDevice(9), ComPortLinkFolder() / "COM10") << "a link is used even when it leads nowhere";
  EXPECT_EQ(ComPortDevice(8), "/dev/ttyUSB8") << "no link: the default table";
  // COM9 is port 8; a regular file by that name is passed over.
  sandbox.root().Write("config/Korvel/ports/COM9", "not a link");
  EXPECT_EQ(ComPortDevice(8), "/dev/ttyUSB8") << "only links count";

  sandbox.SetEnv("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(ComPortLinkFolder(), sandbox.home() / ".config" / "Korvel" / "ports")
      << "a relative XDG_CONFIG_HOME is ignored";
}

}  // namespace
