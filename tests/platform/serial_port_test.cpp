// The exclusive hold of a serial port, on pseudo-terminals.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pseudo_terminal.h"

namespace {

using platform::PseudoTerminal;
using platform::SerialPort;

// Opens read-write as another program would, without taking the terminal as controlling terminal
// and without blocking.
int OpenDevice(const std::filesystem::path& device) {
  return ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Whether the device refuses other programs: an open that is refused as busy,
// or (for root, whom the refusal spares) the mode read back.
bool RefusesOthers(const std::filesystem::path& device) {
  const int fd = OpenDevice(device);
  // A busy refusal is what exclusive mode gives a non-root opener; any other failure counts as not
  // refusing.
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  // Root's open succeeds even in exclusive mode, so TIOCGEXCL reads the mode back; a failed ioctl
  // counts as not exclusive.
  const bool read = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  ::close(fd);
  return read && exclusive != 0;
}

TEST(SerialPortHold, LettingGoOfADeviceEndsItsExclusiveMode) {
  PseudoTerminal first;
  PseudoTerminal second;
  ASSERT_TRUE(first.IsValid() && second.IsValid());
  SerialPort port;
  ASSERT_TRUE(port.Open(first.DevicePath()));
  EXPECT_TRUE(RefusesOthers(first.DevicePath()));

  // The second Open must give up the first device, with no Close in between.
  ASSERT_TRUE(port.Open(second.DevicePath())) << "an open lets go of the device held before";
  EXPECT_FALSE(RefusesOthers(first.DevicePath()));
  EXPECT_TRUE(RefusesOthers(second.DevicePath()));

  port.Close();
  EXPECT_FALSE(RefusesOthers(second.DevicePath()));
}

TEST(SerialPortHold, AnOpenRefusedByAnotherHolderLeavesTheDeviceAsItWas) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.IsValid());
  const int holder = OpenDevice(pty.DevicePath());
  ASSERT_GE(holder, 0);
  // The holder's exclusive flock must make the port's Open fail. The test then checks that the
  // refused Open left exclusive mode off on the device.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  SerialPort port;
  EXPECT_FALSE(port.Open(pty.DevicePath()));
  EXPECT_FALSE(port.HoldsDevice());
  int exclusive = 1;
  ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the refused open did not leave the device refusing others";
  ::close(holder);
}

}  // namespace
