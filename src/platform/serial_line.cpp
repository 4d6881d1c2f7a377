// The line settings go through termios2 (TCGETS2/TCSETS2) so that speeds
// without a B constant (14400, 56000) work too; <asm/termbits.h> cannot share
// a file with <termios.h>, so this file keeps to the kernel's own structures.
#include "platform/serial_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace platform {

namespace {

constexpr std::array<std::pair<std::uint32_t, tcflag_t>, 18> kStandardSpeeds = {{
    {50, B50},       {75, B75},         {110, B110},     {134, B134},     {150, B150},     {200, B200},
    {300, B300},     {600, B600},       {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200},   {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
}};

// Standard rates keep their B constant, which every driver understands; the
// others are given as a number of bits per second.
void SetSpeed(termios2& line, std::uint32_t baudRate) {
  line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tcflag_t code = BOTHER;
  for (const auto& [rate, constant] : kStandardSpeeds) {
    if (rate == baudRate) code = constant;
  }
  line.c_cflag |= code;
  line.c_ispeed = baudRate;
  line.c_ospeed = baudRate;
}

std::uint32_t SpeedOf(const termios2& line) {
  const tcflag_t code = line.c_cflag & CBAUD;
  if (code == BOTHER) return line.c_ospeed;
  for (const auto& [rate, constant] : kStandardSpeeds) {
    if (constant == code) return rate;
  }
  return 0;
}

tcflag_t SizeFlag(std::uint8_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

std::uint8_t DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

tcflag_t ParityFlags(Parity parity) {
  switch (parity) {
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Even: return PARENB;
    case Parity::Mark: return PARENB | PARODD | CMSPAR;
    case Parity::Space: return PARENB | CMSPAR;
    case Parity::None: break;
  }
  return 0;
}

Parity ParityOf(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return Parity::None;
  const bool odd = (cflag & PARODD) != 0;
  if ((cflag & CMSPAR) != 0) return odd ? Parity::Mark : Parity::Space;
  return odd ? Parity::Odd : Parity::Even;
}

}  // namespace

bool ApplyLineSettings(int fd, const LineSettings& settings) {
  termios2 line{};
  if (ioctl(fd, TCGETS2, &line) != 0) return false;
  line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY |
                    INPCK | IMAXBEL);
  line.c_oflag &= ~OPOST;
  line.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  line.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  line.c_cflag |= CREAD | CLOCAL | SizeFlag(settings.dataBits) | ParityFlags(settings.parity);
  // One and a half stop bits exist only with five data bits, where CSTOPB means them.
  if (settings.stopBits != StopBits::One) line.c_cflag |= CSTOPB;
  if (settings.handshake == Handshake::RtsCts) line.c_cflag |= CRTSCTS;
  if (settings.handshake == Handshake::XonXoff) line.c_iflag |= IXON | IXOFF;
  line.c_cc[VSTART] = settings.xonChar;
  line.c_cc[VSTOP] = settings.xoffChar;
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  SetSpeed(line, settings.baudRate);
  return ioctl(fd, TCSETS2, &line) == 0;
}

std::optional<LineView> ReadLineSettings(int fd) {
  termios2 line{};
  if (ioctl(fd, TCGETS2, &line) != 0) return std::nullopt;
  LineView view;
  view.baudRate = SpeedOf(line);
  view.dataBits = DataBitsOf(line.c_cflag);
  view.parity = ParityOf(line.c_cflag);
  view.twoStopBits = (line.c_cflag & CSTOPB) != 0;
  view.rtsCts = (line.c_cflag & CRTSCTS) != 0;
  view.xonXoff = (line.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF);
  view.xonChar = line.c_cc[VSTART];
  view.xoffChar = line.c_cc[VSTOP];
  view.raw = (line.c_oflag & OPOST) == 0 && (line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
             (line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) == 0 && line.c_cc[VMIN] == 0 &&
             line.c_cc[VTIME] == 0;
  return view;
}

std::int64_t CharacterTimeNs(const LineSettings& settings) {
  if (settings.baudRate == 0) return 0;
  // In half bits, so that one and a half stop bits count exactly.
  std::int64_t halfBits = 2 * (1 + settings.dataBits) + (settings.parity != Parity::None ? 2 : 0);
  switch (settings.stopBits) {
    case StopBits::One: halfBits += 2; break;
    case StopBits::OneAndHalf: halfBits += 3; break;
    case StopBits::Two: halfBits += 4; break;
  }
  return halfBits * 500'000'000LL / settings.baudRate;
}

}  // namespace platform
